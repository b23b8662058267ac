// What the program records for the commission: digests, the ballot's
// fingerprint, the machine key and the event log.
#pragma once

#include <cstddef>

#include "vokar.h"

namespace app {

// ---- Digests (SHA-256, libsodium) -------------------------------------------

constexpr int digest_size = 32;
constexpr int digest_hex_size = 2 * digest_size + 1;  // 64 lowercase hex digits and the NUL
using digest_hex = char[digest_hex_size];

// SHA-256 of the bytes, as 64 lowercase hex digits.
void sha256_hex(const void* bytes, std::size_t length, digest_hex& hex);
// Bytes as lowercase hex digits, NUL-terminated (2 * length + 1 bytes).
void to_hex(const unsigned char* bytes, std::size_t length, char* hex);
// 2 * length hex digits (either case) back to bytes; false unless every one is.
bool from_hex(const char* hex, unsigned char* bytes, std::size_t length);
// Makes libsodium ready; false when it cannot start. Called before any use.
bool crypto_ready();

// ---- The ballot's fingerprint ----------------------------------------------

// SHA-256 of a definition in its canonical form (vokar(5): "THE
// BALLOT'S FINGERPRINT"): in UTF-8, topic by topic, each title and name with its
// length. Titles and names as the store holds them, in code page 866.
void fingerprint_of(const ballot_definition& d, digest_hex& hex);
// Of the ballot in the store.
void ballot_fingerprint(digest_hex& hex);

// The form shown to people: the first 16 hex digits, capitals, in four
// groups ("3F2A 91C0 77DE 0B15").
constexpr int shown_size = 20;
void shown_form(const char* hex, char (&shown)[shown_size]);

}  // namespace app

namespace app {

// ---- The machine key (Ed25519, libsodium) -----------------------------------

constexpr int public_key_hex_size = 65;  // 64 hex digits and the NUL
constexpr int signature_hex_size = 129;  // 128 hex digits and the NUL
// Reads the secret key from the credential vokar.key or VOKAR_KEY_FILE;
// false, with a message on standard error, for a key file that is not right.
bool read_key_setting();
// vokar --new-key DIR: a new key pair in DIR/vokar.key and DIR/vokar.pub;
// the exit status.
int new_key(const char* dir);
// The public key's fingerprint as shown to people (from its 64 hex digits).
void key_fingerprint(const char* public_key, char (&shown)[shown_size]);
// Whether a secret key was read at start; its public key in hex ("" without).
bool have_machine_key();
const char* machine_public_key();
// The detached signature of the bytes, with the machine key, in hex.
void sign_with_machine_key(const unsigned char* bytes, std::size_t length, char (&signature)[signature_hex_size]);
// Whether the signature (hex) of the bytes holds for the public key (hex).
bool signature_holds(const unsigned char* bytes, std::size_t length, const char* signature, const char* public_key);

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

// What the chain of a log holds (log_check.cpp).
struct log_check {
  bool found;              // the file is there and was read whole
  long long lines;         // its lines, a part of a line at its end counted
  long long first_break;   // the first line that breaks the chain, 0 for none
  const char* why;         // why it breaks: "prev", "format", "seq", "cut"
  long long breaks;        // the lines that break it
  long long head_line;     // the line whose hash the count file records; 0 none
  long long uncounted[4];  // ballot_cast lines after that line (at most 4 kept)
  int uncounted_count;
  digest_hex last_hash;    // of the last line, "" for none
  long long last_seq;      // of the last line that has one
  bool ends_in_part;       // the file does not end in a line feed
};
// Checks the chain of the log file; recorded_head is the hash the count
// file records ("" for "no line"), or nullptr when none is known.
void check_log_file(const char* name, const char* recorded_head, log_check& into);
// The same for the log's first `bytes` bytes: the log as a start found it.
void check_log_start(const char* name, const char* recorded_head, long long bytes, log_check& into);
// All a start needs before its first screen: the last line's hash and
// number and whether the log ends in a part of a line, from its last two
// lines; and its size. Nothing else in `into` is known.
void check_log_end(const char* name, log_check& into, long long& size);

// ---- The events of the start and the end (events.cpp) ------------------------

// Checks the log's last lines, then records the start and how the count was
// restored. Called once the count is restored.
void record_start(restore_outcome restored);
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
extern bool refused_for_signature;
// The ballot's fingerprint (hex) beside the menu, in the form shown to people.
void show_fingerprint(const char* hex);
// The name a damaged count file was kept under, nullptr when it could not be moved.
const char* damaged_count_kept_as();

}  // namespace app
