// The results report of a ballot, as vokar.rep holds it, to any stream.
#pragma once

#include <cstdio>

#include "election.h"

namespace record {

// Where the report on the screen waits for a key: after a screenful of a
// topic's candidates, more of them to come (the closing line written), and
// at a topic's end, after `candidates` rows.
struct report_pauses {
  void (*within_topic)(FILE* stream);
  void (*after_topic)(FILE* stream, int candidates);
};
constexpr int report_rows_per_screen = 16;

// The report of b on stream; pauses nullptr for a report that never waits.
// A trial election's report says so in its opening line, in place of the
// hyphens' first part, so that every screen of it keeps its rows.
void write_report(const ballot& b, FILE* stream, const report_pauses* pauses = nullptr, bool trial = false);
constexpr const char* trial_report_head = "ПРОБНОЕ ГОЛОСОВАНИЕ - НЕ ИТОГИ";  // UTF-8

}  // namespace record
