// The commission's protocol of an election: who held it, on which machines,
// how many were entitled and how many voted, every candidate's marks with
// their shares, the outcome by the rule the assembly adopted, and the lines
// for the signatures. Values in, a document out: the text here, the PDF in
// protocol_pdf.cpp; nothing here reads a file.
#pragma once

#include <cstddef>
#include <cstdio>

#include "election.h"

namespace protocol {

// ---- The outcome -------------------------------------------------------------

// Who passes, by the rule the assembly adopted.
enum class rule : short {
  voters,      // more than half of those who voted are for (the default)
  registered,  // more than half of those entitled are for
  two_thirds,  // at least two thirds of those who voted are for
  more_for,    // more for than against
};
enum class outcome : short { elected, not_elected, tie };

// What the assembly decided to count by, from the command line.
struct rules {
  rule by = rule::voters;
  int seats = 0;              // the most a topic elects; 0: every candidate who passes
  long long registered = -1;  // those entitled; -1: not given
  int quorum_tenths = -1;     // the least turnout, in tenths of a percent; -1: none
};

// Whether a candidate with these marks passes the rule.
bool passes(const rules& r, long long voters, int for_, int against);
// The quorum: met when no quorum is asked for, or when those who voted are
// at least that share of those entitled.
bool quorum_met(const rules& r, long long voters);
// Every candidate of topic t: passing the rule, then, with seats, those with
// the most ЗА while the seats last; a tie for the last seat stays a tie. No
// one is elected when the quorum is not met.
void decide(const record::ballot& b, int t, const rules& r, outcome (&of)[record::max_candidates]);

// A share to one decimal, rounded half up, with a decimal comma and a
// percent sign ("66,7 %"); "-" when whole is 0.
constexpr int share_size = 32;
void share_text(long long part, long long whole, char (&text)[share_size]);

// ---- The protocol as values ------------------------------------------------------

struct machine_row {
  const char* file;       // the count file, as the commission named it (bytes as given)
  char key_shown[20];     // the key's fingerprint as people compare it; "" unsigned
  int voters;
  char first_cast[24];    // "24.12.2026 09:14:03"; "" when the log has none
  char last_cast[24];
  const char* log_note;   // UTF-8: why there are no times; nullptr
  const char* state;      // UTF-8: where the count was left ("итоги закрыты")
};

struct election {
  const record::ballot* ballot;     // the sum of the machines
  const char* fingerprint;       // 64 hex digits
  const char* fingerprint_shown; // "84C6 F10A 4E3C A8A7"
  const machine_row* machines;
  int machine_count;
  rules counted_by;
  const char* title;             // UTF-8, the assembly's own words; nullptr or "" for none
  const char* made;              // UTF-8: when the protocol was made, "01.01.2027 12:00"
  int signers;                   // members' signature lines beside the chair's and the secretary's
  bool trial;                    // a trial election's counts: "ПРОБА" across every page
};

// Code page 866 text without its trailing blanks, in UTF-8 (3 bytes at most
// a character), NUL-terminated.
void utf8_of_866(const char* text866, char* out, std::size_t size);
// Bytes given on the command line (a path), as UTF-8 for the protocol: a
// byte that does not begin a character becomes U+FFFD, a control character
// a blank.
void utf8_of_bytes(const char* bytes, char* out, std::size_t size);

// The protocol as text in UTF-8, 80 columns, into the buffer; its length,
// or -1 when it does not fit. A trial's has trial_mark_line at the head and
// the foot of every block of trial_block_lines lines, so that any page
// printed of it (of that many lines or more) shows it.
long long compose_text(const election& e, char* into, std::size_t size);
constexpr const char* trial_mark_line =
    "==================== ПРОБА: ПРОБНОЕ ГОЛОСОВАНИЕ - НЕ ИТОГИ =====================";
constexpr int trial_block_lines = 60;

// The protocol as an A4 PDF, written through write (which returns false on
// a failure). libcairo and libpango are loaded on the first call. False,
// with why in UTF-8, when they cannot be, or the font is not there, or
// writing fails.
using pdf_writer = bool (*)(void* context, const unsigned char* bytes, std::size_t length);
bool write_pdf(const election& e, pdf_writer write, void* context, char* why, std::size_t why_size);
// The number of pages of the last PDF written.
int pdf_pages();

// The names of the libraries loaded for the PDF; a test can point one
// elsewhere.
extern const char* cairo_library;
extern const char* pango_library;
extern const char* pangocairo_library;
extern const char* gobject_library;

}  // namespace protocol
