// The events of the program's start and end in the log: the start itself,
// what the log's chain holds, how the count came back; the exit.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sodium.h>

#include "cp866.h"
#include "journal.h"
#include "language.h"
#include "pc.h"
#include "record.h"

namespace app {

namespace {

constexpr const char* log_file = "vokar.log";
// Before its first screen a start reads only the log's last lines, to go on
// after them: hashing every line of a long day would hold the screen back
// by milliseconds. The log as it was then is checked once the screen is
// seen: its chain, the line the count file records, the casts after it.
// That check runs beside the keys (check_log_beside_keys), and so do the
// opening, or making, of the log and the sync of its directory: until then
// the start's lines are held in memory. A voter is let in only after both.
long long& log_bytes_at_start = power_on.log_bytes_at_start;
digest_hex& head_at_start = power_on.head_at_start;
bool& head_known_at_start = power_on.head_known_at_start;
bool& chain_recorded = power_on.chain_recorded;
bool& chain_checked = power_on.chain_checked;  // on the thread beside the keys, or here
log_check& whole_chain = power_on.whole_chain;
constexpr const char* state_names[3] = {"menu", "booth", "locked"};

const char* printer_kind() {
  const char* setting = std::getenv("VOKAR_PRINTER");
  if (setting == nullptr) return "cups_default";
  if (std::strncmp(setting, "cups:", 5) == 0) return "cups";
  if (setting[0] == '|') return "command";
  return "path";
}

// 32 random bytes a run, so that no two machines' logs begin with the same
// line: the first start tells a machine's files from another's.
void log_run_id() {
  unsigned char id[32];
  char hex[2 * sizeof id + 1];
  crypto_ready();
  randombytes_buf(id, sizeof id);
  to_hex(id, sizeof id, hex);
  log_text("run", hex);
}

void log_program_start() {
  log_begin("start");
  log_text("version", "1.0");
  log_run_id();
  log_text("printer", printer_kind());
  log_flag("default_code", unlock_code == default_unlock_code);
  if (have_machine_key()) {
    log_text("key", machine_public_key());
    char shown[shown_size];
    key_fingerprint(machine_public_key(), shown);
    log_text("key_fingerprint", shown);
  } else {
    log_null("key");
    log_null("key_fingerprint");
  }
  log_end();
}

void log_chain(const log_check& chain) {
  clear_note(note::log_break);
  if (chain.first_break == 0) return;
  char line[note_width + 1];
  std::snprintf(line, sizeof line, "в строке %lld"_866, chain.first_break);
  set_note(note::log_break, note_look::alarm, "Журнал: разрыв"_866, line);
  log_begin("log_break");
  log_number("line", chain.first_break);
  log_text("why", chain.why);
  log_number("breaks", chain.breaks);
  log_end();
}

void log_restore(restore_outcome restored) {
  if (restored == restore_outcome::taken) {
    log_begin("count_restored");
    log_number("voters", nvokar);
    log_text("state", state_names[static_cast<int>(state)]);
    digest_hex fingerprint;
    ballot_fingerprint(fingerprint);
    log_text("fingerprint", fingerprint);
    log_end();
    show_fingerprint(fingerprint);
    if (state == machine_state::booth) {
      log_begin("ballot_interrupted");
      log_end();
    }
    return;
  }
  const char* why = restored == restore_outcome::nothing ? "no_file"
                    : refused_for_signature           ? "signature"
                    : refused_for_mode                ? (trial_election ? "not_trial" : "trial")
                                                      : "damaged";
  if (restored == restore_outcome::damaged) {
    log_begin("count_damaged");
    log_text("why", why);
    const char* kept_as = damaged_count_kept_as();
    if (kept_as == nullptr) log_null("kept_as");
    else log_text("kept_as", kept_as);
    log_end();
  }
  log_begin("count_empty");
  log_text("why", why);
  log_end();
}

// The signal's own name as kill -l gives it (SIGUSR1; SIGRTMIN, SIGRTMIN+3,
// SIGRTMAX-2, SIGRTMAX), or "failure" for 0.
const char* signal_name(int signal) {
  static char name[24];
  if (signal == 0) return "failure";
  if (signal == SIGIO) return "SIGIO";  // not its other name, SIGPOLL
  if (signal >= SIGRTMIN && signal <= SIGRTMAX) {
    int above_min = signal - SIGRTMIN, below_max = SIGRTMAX - signal;
    if (above_min == 0) return "SIGRTMIN";
    if (below_max == 0) return "SIGRTMAX";
    if (above_min <= (SIGRTMAX - SIGRTMIN) / 2) std::snprintf(name, sizeof name, "SIGRTMIN+%d", above_min);
    else std::snprintf(name, sizeof name, "SIGRTMAX-%d", below_max);
    return name;
  }
  const char* abbreviation = sigabbrev_np(signal);
  if (abbreviation != nullptr) std::snprintf(name, sizeof name, "SIG%s", abbreviation);
  else std::snprintf(name, sizeof name, "signal %d", signal);
  return name;
}

void on_signal_end(int signal) { record_exit(signal_name(signal)); }

}  // namespace

void show_fingerprint(const char* hex) {
  char shown[shown_size];
  shown_form(hex, shown);
  set_note(note::fingerprint, note_look::plain, "Отпечаток бюллетеня:"_866, shown);
}

void record_start(restore_outcome restored, const char* trial_ended_as) {
  const char* head = restored == restore_outcome::taken ? restored_log_head() : nullptr;
  head_known_at_start = head != nullptr;
  std::snprintf(head_at_start, sizeof head_at_start, "%s", head_known_at_start ? head : "");
  chain_checked = chain_recorded = false;
  log_check end;
  check_log_end(log_file, nullptr, end, log_bytes_at_start);
  continue_log(end.last_hash, end.last_seq, end.ends_in_part);
  hold_log_lines();
  log_program_start();
  if (!trial_election && (end.last_trial || trial_ended_as[0] != 0)) {
    log_begin("trial_end");
    if (trial_ended_as[0] != 0) log_text("ended_as", trial_ended_as);
    else log_null("ended_as");
    log_end();
    // A trial ended through its own menu is already under its ended name.
    if (trial_ended_as[0] != 0)
      set_note(note::trial_closed, note_look::warning, "Проба закрыта как"_866, trial_ended_as, "Итоги - с нуля."_866);
    else set_note(note::trial_closed, note_look::warning, "Проба закрыта."_866, "Итоги - с нуля."_866);
  }
  if (have_machine_key()) clear_note(note::no_key);
  else set_note(note::no_key, note_look::warning, "Без ключа подписи"_866);
  log_restore(restored);
  pc::at_signal_end(on_signal_end);
}

namespace {
// The log's end as the look for a later save found it.
log_check later_look;
}  // namespace

bool log_shows_later_save(const char* recorded_head) {
  long long size = 0;
  check_log_end(log_file, recorded_head, later_look, size);
  return later_look.after_head.saved != 0;
}

void refuse_earlier_count(const char* name) {
  const record::save_trail& t = later_look.after_head;
  std::fprintf(stderr,
               lang::tr("vokar: %s is an earlier count: %s line %lld (%s) was saved after the line it records "
                        "(line %lld); not starting, nothing moved. Put back the count saved last, or move %s away "
                        "to begin from zero; keep both files for the commission.\n"),
               name, log_file, t.saved, t.saved_event, later_look.head_line, name);
  continue_log(later_look.last_hash, later_look.last_seq, later_look.ends_in_part);
  log_program_start();
  log_begin("count_refused");
  log_text("why", "earlier");
  log_number("saved_line", t.saved);
  log_number("count_line", later_look.head_line);
  log_end();
  log_sync();
  journal_flush();
}

void check_log_beside_keys() {
  if (chain_checked) return;
  check_log_start(log_file, head_known_at_start ? head_at_start : nullptr, log_bytes_at_start, whole_chain);
  open_log_beside_keys();
  chain_checked = true;
}

bool record_whole_log() {
  if (chain_recorded) return false;
  pc::finish_beside_keys();
  check_log_beside_keys();
  chain_recorded = true;
  release_log_lines();
  const log_check& chain = whole_chain;
  log_chain(chain);
  // A ballot cast into the log whose save never reached the disk.
  for (int i = 0; i < chain.uncounted_count; ++i) {
    log_begin("cast_not_counted");
    log_number("line", chain.uncounted[i]);
    log_end();
  }
  journal_start_done();
  return chain.first_break != 0 || log_failing();
}

void record_exit(const char* by) {
  record_whole_log();  // what it finds is in the log before the end is
  log_begin("exit");
  log_text("by", by);
  log_end();
  log_sync();
  journal_flush();
}

}  // namespace app
