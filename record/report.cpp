/*
 * Prints a ballot's totals as one framed table for each topic, between an opening and an end line.
 * The loops take their limits from topics and candidates, which keep them inside the arrays
 * whatever sizes the ballot holds.
 */
#include "report.h"

#include "cp866.h"

namespace record {

namespace {

// Has no line feed of its own: participation_line begins with one.
constexpr const char* opening_line = "--------------------------------------------------";
constexpr const char* trial_opening_line = "ПРОБНОЕ ГОЛОСОВАНИЕ - НЕ ИТОГИ -------------------"_866;
static_assert(cp866::length(trial_opening_line) == 50);
constexpr const char* participation_line =
    "\n В голосовании пpиняло участие %d человек.           \n"_866;
constexpr const char* topic_line = " ТЕМА ГОЛОСОВАНИЯ: %s                         \n"_866;
constexpr const char* frame_top = "╔════════════════════════╤══════╤══════╤═════╗\n"_866;
constexpr const char* column_heads = "║       КАНДИДАТ         │  ЗА  │ПРОТИВ│ВОЗД.║\n"_866;
constexpr const char* separator = "╟────────────────────────┼──────┼──────┼─────╢\n"_866;
// The widths follow the frame: a blank and 23 make its 24 columns, then 6, 6 and 5. Padding counts
// bytes, which fits names held in code page 866.
constexpr const char* candidate_row = "║ %-23s│%-6d│%-6d│%-5d║\n"_866;
constexpr const char* closing_line = "╚════════════════════════╧══════╧══════╧═════╝\n"_866;
constexpr const char* end_line = "--------------------------------------------------\n\n";

void write_topic(const ballot& b, int t, FILE* stream, const report_pauses* pauses) {
  const ballot_definition& d = b.definition;
  const ballot_totals& sums = b.totals;
  int count = candidates(d, t);
  std::fprintf(stream, participation_line, sums.nvokar);
  std::fprintf(stream, topic_line, d.zag_spiska[t]);
  std::fprintf(stream, "%s", frame_top);
  std::fprintf(stream, "%s", column_heads);
  std::fprintf(stream, "%s", separator);
  for (int i = 1; i <= count; ++i) {
    std::fprintf(stream, candidate_row, d.kand[t][i - 1], sums.sumyes[t][i - 1], sums.sumno[t][i - 1],
                 sums.sumvozd[t][i - 1]);
    // With 20 candidates this waits once, after row 16; with 16 or 32 the last row does not wait
    // here, as after_topic follows it.
    if (pauses != nullptr && i % report_rows_per_screen == 0 && count > i) {
      std::fprintf(stream, "%s", closing_line);
      pauses->within_topic(stream);
    }
  }
  std::fprintf(stream, "%s", closing_line);
  // Told all the topic's rows, not those since the last wait: 20, not 4.
  if (pauses != nullptr) pauses->after_topic(stream, count);
}

}  // namespace

void write_report(const ballot& b, FILE* stream, const report_pauses* pauses, bool trial) {
  std::fprintf(stream, "%s", trial ? trial_opening_line : opening_line);
  for (int t = 0; t < topics(b.definition); ++t) write_topic(b, t, stream, pauses);
  std::fprintf(stream, "%s", end_line);
}

}  // namespace record
