// What the program records for the commission: digests, the ballot's
// fingerprint, the machine key and the event log.
#pragma once

#include <cstddef>

#include "digests.h"
#include "log_chain.h"
#include "vokar.h"

namespace app {

// ---- Digests, the ballot's fingerprint, keys (record/digests.h) -------------

using record::digest_size;
using record::digest_hex_size;
using record::digest_hex;
using record::sha256_hex;
using record::to_hex;
using record::from_hex;
using record::crypto_ready;
using record::fingerprint_of;
using record::shown_size;
using record::shown_form;
using record::key_fingerprint;
using record::signature_holds;
using record::public_key_hex_size;
using record::signature_hex_size;

// Of the ballot in the store.
void ballot_fingerprint(digest_hex& hex);

// ---- The machine key (Ed25519) ---------------------------------------------------

// Reads the secret key from the credential vokar.key or VOKAR_KEY_FILE;
// false, with a message on standard error, for a key file that is not right.
bool read_key_setting();
// Whether a secret key was read at start; its public key in hex ("" without).
bool have_machine_key();
const char* machine_public_key();
// The detached signature of the bytes, with the machine key, in hex.
void sign_with_machine_key(const unsigned char* bytes, std::size_t length, char (&signature)[signature_hex_size]);
// The machine's secret key, for the count file's signature; nullptr without one.
const unsigned char (*machine_secret_key())[record::secret_key_size];

// ---- The event log: vokar.log ---------------------------------------------

// One event: log_begin, its fields in order, log_end, which writes the line
// (and the journal's copy). Texts are UTF-8 unless said otherwise.
void log_begin(const char* event);
void log_number(const char* key, long long value);
void log_flag(const char* key, bool value);
void log_null(const char* key);
void log_text(const char* key, const char* utf8);
void log_text_866(const char* key, const char* cp866_text);
void log_numbers(const char* key, const short* values, int count);
void log_end();
// The lines written so far on the disk: before each save of the count.
bool log_sync();
// The last line or sync failed, and no line has been written since.
bool log_failing();
// SHA-256 of the log's last line, "" while the log has none.
const char* log_head();
// The log as found at start: the new lines follow that line.
void continue_log(const char* last_line_hash, long long last_seq, bool ends_in_part_of_a_line);
// Back to a program that has written nothing.
void reset_event_log();
// The lines that follow are kept in memory, not yet on the disk, until
// release_log_lines: a start's first screen waits for no file to be made.
void hold_log_lines();
// Opens the log, making it where there is none: the only part of the log
// that may run beside the keys, while its lines are held.
void open_log_beside_keys();
// The held lines written to the log, in order, before any other line.
void release_log_lines();

// What the chain of a log holds (record/log_chain.h), the log read from its file.
using record::log_check;
// Checks the chain of the log file; recorded_head is the hash the count
// file records ("" for "no line"), or nullptr when none is known.
void check_log_file(const char* name, const char* recorded_head, log_check& into);
// The same for the log's first `bytes` bytes: the log as a start found it.
void check_log_start(const char* name, const char* recorded_head, long long bytes, log_check& into);
// All a start needs before its first screen: the last line's hash and
// number and whether the log ends in a part of a line, from its last two
// lines; and its size. Nothing else in `into` is known.
// With a recorded head (not nullptr), the lines are read back from the end
// until that line is among them (the whole log when it is not there), so
// that after_head is known too. Its line numbers and head_line are the
// file's own when after_head shows a save; else they may count from where
// the reading began.
void check_log_end(const char* name, const char* recorded_head, log_check& into, long long& size);

// ---- The events of the start and the end (events.cpp) ------------------------

// Whether vokar.log shows a save after the one that wrote a count file
// recording this head ("" for no line): that file is an earlier count.
bool log_shows_later_save(const char* recorded_head);
// The start refused for that earlier count, named: said on standard error
// (the line saved since, what to do) and logged, the file left as it is.
void refuse_earlier_count(const char* name);

// Checks the log's last lines, then records the start and how the count was
// restored. Called once the count is restored.
// A real election's first start after a trial records the trial's end:
// trial_ended_as names the trial count it ended ("" for none).
void record_start(restore_outcome restored, const char* trial_ended_as = "");
// After record_start: the log as the start found it checked whole, and the
// log opened (made where there was none). Only what may run beside the keys:
// for pc::beside_keys, or called by record_whole_log.
void check_log_beside_keys();
// After record_start, before anyone can act: that check waited for (or done
// here), the held lines written, a break shown and recorded. Only the first
// call does it; true when it set a note (a break, a log that cannot be written).
bool record_whole_log();
// The end of the program: through the menu, or by a signal.
void record_exit(const char* by);
// The count file's head as the restored count file gave it ("" for none),
// or nullptr when no count was taken or its format has none.
const char* restored_log_head();
// A count file was kept aside because its signature does not hold for this
// machine's key (or it is unsigned on a machine with a key).
inline bool& refused_for_signature = power_on.refused_for_signature;
// A count file was kept aside because it is a trial's at a real election's
// start, or a real one's at a trial's.
inline bool& refused_for_mode = power_on.refused_for_mode;
// The ballot's fingerprint (hex) beside the menu, in the form shown to people.
void show_fingerprint(const char* hex);
// The name a damaged count file was kept under, nullptr when it could not be moved.
const char* damaged_count_kept_as();

}  // namespace app
