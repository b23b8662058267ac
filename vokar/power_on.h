// What a new power-on finds: everything of the ballot application that
// outlives one routine and must start again with the machine, in one
// struct, so that a new power-on (fresh_program) sets it back whole and a
// variable added to it cannot be left out of that. The store keeps its
// names, and each file its own, as references into it. Not in it: the
// settings read at every start (the machine key), and buffers that every
// use writes before it reads them.
#pragma once

#include <cstdio>

#include "digests.h"
#include "log_chain.h"
#include "vokar.h"

namespace app {

struct note_line {
  char text[note_width + 1];
  note_look look;
  short alarm_from;  // -1: none
};
struct note_lines {
  note_line line[note_most_lines];
  short count;
};

struct power_on_state {
  // The store, and where the main menu box stands.
  short y = 10, x = 27;
  ballot store{};  // its titles blank (fresh_program)
  FILE* C = nullptr;
  FILE* C1 = nullptr;
  short unlock_code = default_unlock_code;
  bool trial_election = false;  // vokar --trial
  machine_state state = machine_state::menu;
  int wrong_codes = 0;
  bool save_failed = false;
  int voters_on_disk = 0;

  // The count on disk (count.cpp).
  count_fault count_fault_found = count_fault::none;
  int count_fault_line = 0;
  bool count_blocked = false;  // a vokar.sav that could not be moved away is never written over
  char damaged_kept_as[24] = "";
  int failed_saves = 0;
  bool failure_on_record = false;  // the log holds the save_failed of the failures in a row
  char restored_head[65] = "";
  bool head_restored = false;
  bool refused_for_signature = false;
  bool refused_for_mode = false;

  // The event log (event_log.cpp) and what the start found of it (events.cpp).
  int log_fd = -1;
  long long next_seq = 1;
  record::digest_hex log_head = "";
  bool needs_line_end = false;
  bool unsynced = false;
  int lost = 0;
  char lost_since[40] = "";
  bool log_failing = false;
  int log_unchecked = 0;
  char log_unchecked_since[40] = "";
  long long log_bytes_at_start = 0;
  record::digest_hex head_at_start = "";
  bool head_known_at_start = false;
  bool chain_recorded = false;
  // The start's lines held until the log is open, and the chain as it stood
  // before them; the log opened beside the keys, and what its check found.
  bool log_holding = false;
  int held_len = 0;
  int held_lines = 0;
  int log_opened_beside = -1;
  record::digest_hex head_before_held = "";
  long long seq_before_held = 1;
  bool line_end_before_held = false;
  bool chain_checked = false;
  record::log_check whole_chain{};

  // The notes beside the menu (notes.cpp).
  note_lines notes[static_cast<int>(note::kinds)] = {};
  short notes_kept_first = 0, notes_kept_last = -1;
};
extern power_on_state power_on;

// The store's names.
inline short& y = power_on.y;  // anchor row and column of the main menu box
inline short& x = power_on.x;
inline ballot& store = power_on.store;
inline short& nspiska = power_on.store.definition.nspiska;
inline short (&n)[max_topics] = power_on.store.definition.n;
inline char (&zag_spiska)[max_topics][title_size] = power_on.store.definition.zag_spiska;
inline char (&kand)[max_topics][max_candidates][name_size] = power_on.store.definition.kand;
inline int (&sumyes)[max_topics][max_candidates] = power_on.store.totals.sumyes;
inline int (&sumno)[max_topics][max_candidates] = power_on.store.totals.sumno;
inline int (&sumvozd)[max_topics][max_candidates] = power_on.store.totals.sumvozd;
inline int& nvokar = power_on.store.totals.nvokar;
inline FILE*& C = power_on.C;    // the current stream of a job
inline FILE*& C1 = power_on.C1;  // the file a job is writing
// The operator's unlock code, from the setting VOKAR_UNLOCK.
inline short& unlock_code = power_on.unlock_code;
inline machine_state& state = power_on.state;
// A trial election (vokar --trial): its own files, marked on every screen.
inline bool& trial_election = power_on.trial_election;
inline int& wrong_codes = power_on.wrong_codes;  // wrong codes typed at the lock since it last opened
inline bool& save_failed = power_on.save_failed;  // the last change of the store is not on the disk
// The voters of the count the disk holds: the last save's, or the start's.
inline int& voters_on_disk = power_on.voters_on_disk;
// Why read_count last refused a file, and the line (from 1) where it found
// the fault; 0 when the fault has no line of its own.
inline count_fault& count_fault_found = power_on.count_fault_found;
inline int& count_fault_line = power_on.count_fault_line;

}  // namespace app
