// The count file, vokar.sav, as a value: the whole ballot in text that a
// person can read (code page 866, a line end stored as CR LF), then the
// ballot's fingerprint, the log's head and, with a machine key, the key and
// a signature; closed by a CRC-32 of the rest. Nothing per ballot and no
// times: only what a machine's memory holds.
#pragma once

#include "digests.h"
#include "election.h"

namespace record {

enum class signature_check : short { unsigned_file, holds, fails };

// What a count file holds.
struct count_record {
  int format;                 // 1 or 2; a file of format 1 has none of the four below
  char fingerprint[65];       // the ballot's, as the file states it (checked against its definition)
  char log_head[65];          // "" for none
  char public_key[65];        // "" for a file that is not signed
  signature_check signature;  // against the file's own public key
  machine_state state;
  int wrong_codes;
  bool trial;                 // a trial election's count (format 2 only), never a real one
  record::ballot ballot;      // its titles, unused ones too, start as a fresh program's
};

// Why a file is not a count file, and the line (from 1) where the fault
// was found; 0 when the fault has no line of its own.
enum class count_fault {
  none,
  unreadable,   // not there, not a regular file, or a read error (errno)
  too_large,
  checksum,     // the CRC-32 line missing or not that of the bytes before it
  head,         // not a count file of this format
  form,         // a line not as the program writes it
  negative,     // a count with a minus sign
  over_voters,  // a candidate with more marks than there were voters
  fingerprint,  // the fingerprint stated is not that of the definition held
};
struct count_error {
  count_fault fault;
  int line;
};

// The most text a count file holds (line ends as one byte), and the most
// bytes it takes on the disk.
constexpr int count_text_size = 32768;
constexpr int count_stored_size = 2 * count_text_size;

// The text of a count file (line ends as '\n'), format 2: the ballot, the
// state, the wrong codes, the fingerprint and the log's head of r; signed
// with secret_key, r's public key beside it, unless secret_key is nullptr.
// Its length, or -1 when it does not fit in size bytes.
int compose_count(const count_record& r, const unsigned char (*secret_key)[secret_key_size], char* text, int size);

// A count file's text (line ends as '\n', as a text file is read) into r;
// false with the fault in e. The fingerprint must be that of the
// definition held, and a signature is checked against the file's own key.
bool parse_count(const char* text, int length, count_record& r, count_error& e);
// The same from the bytes as they are on the disk.
bool parse_stored_count(const char* bytes, int length, count_record& r, count_error& e);

// Where a signed count file's bytes, as stored, keep the signature: the
// length of the bytes it covers, the signature and the key as bytes; false
// for a file that does not end as a signed one does. Only a guess ahead of
// the parse (which alone decides), safe on any thread.
bool stored_signature(const char* bytes, int length, int& signed_length, unsigned char (&signature)[64],
                      unsigned char (&public_key)[public_key_size]);

}  // namespace record
