// `vokar results --trial --expect PLAN`: a trial's summed totals against the
// totals the commission planned, a CSV file of the columns --format csv
// writes (found by their heads, in any order; the others ignored).
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "commands.h"
#include "counts.h"
#include "cp866.h"
#include "language.h"
#include "output.h"
#include "pc.h"

namespace cli {

namespace {

// 1 says the comparison was made and found differences, 2 that the plan could not be read or used.
constexpr int status_check = 1, status_input = 2;

// The plan as read: far more than a plan of 4 x 32 candidates takes.
constexpr int plan_size = 256 * 1024;
// The one byte beyond plan_size takes read_plan's probe for a longer file.
char plan_text[plan_size + 1];
int plan_length;

// One record of the CSV: its fields, each a NUL-ended copy.
constexpr int most_fields = 64, field_size = 512;
// 64 fields of 512 bytes make 32 KiB a record, which is why the two below are static and not on
// the stack.
struct csv_record {
  char field[most_fields][field_size];
  int count;
  int line;  // where it starts, from 1
};
csv_record head, row;

// The next record from `at`; false at the end, or with `bad` set for a
// record that is not RFC 4180 (a quote not closed, too many fields).
bool next_record(int& at, int& line, csv_record& r, bool& bad) {
  // at and line carry the position from one call to the next. r.line is taken before reading, as a
  // quoted field may hold newlines and end the record on a later line.
  r.count = 0;
  r.line = line;
  bad = false;
  if (at >= plan_length) return false;
  int f = 0, used = 0;
  bool quoted = false, any = false;
  // Past the last field nothing is stored, but f goes on counting: the 65th field makes the record
  // bad.
  auto end_field = [&] {
    if (f < most_fields) r.field[f][used < field_size ? used : field_size - 1] = 0;
    ++f;
    used = 0;
    if (f > most_fields) bad = true;
  };
  // A field holds at most 511 bytes, leaving room for the NUL; a longer one makes the record bad
  // and is not silently cut.
  auto put = [&](char c) {
    if (f < most_fields && used < field_size - 1) r.field[f][used++] = c;
    else bad = true;
  };
  for (; at < plan_length; ++at) {
    char c = plan_text[at];
    any = true;
    if (quoted) {
      // Inside quotes a doubled quote stands for one, and the increment steps over the second:
      // "a""b" is read as a"b. A single quote ends the quoted part.
      if (c == '"' && at + 1 < plan_length && plan_text[at + 1] == '"') put(plan_text[++at]);
      else if (c == '"') quoted = false;
      else {
        if (c == '\n') ++line;
        put(c);
      }
    } else if (c == '"' && used == 0) quoted = true;
    else if (c == ',') end_field();
    else if (c == '\r' && at + 1 < plan_length && plan_text[at + 1] == '\n') continue;
    else if (c == '\n') {
      // The break skips the loop's own increment, so the newline is passed here.
      ++at;
      ++line;
      break;
    } else put(c);
  }
  if (quoted) bad = true;
  // Ends the last field, whether a newline or the end of the text closed the record. An empty line
  // thus gives one empty field, while a newline at the very end of the plan starts no further
  // record.
  if (any) end_field();
  r.count = f < most_fields ? f : most_fields;
  return any;
}

// An empty line is read as one empty field.
bool blank_record(const csv_record& r) { return r.count == 1 && r.field[0][0] == 0; }

// A count in a field: digits only.
bool count_in(const char* s, long long& value) {
  value = 0;
  if (*s == 0) return false;
  for (; *s != 0; ++s) {
    // The limit is tested before the multiplication, so value never passes 10000000009 and cannot
    // overflow. A sign, a blank or a decimal point is refused.
    if (*s < '0' || *s > '9' || value > 1000000000LL) return false;
    value = value * 10 + (*s - '0');
  }
  return true;
}

// The columns the plan is read by; -1 for one it does not have.
enum column { topic_no, candidate_no, yes, no, vozd, voters, candidate_name, columns };
// In the order of the enum, which indexes it, and in UTF-8 like the plan, unlike the 866 texts of
// the messages.
constexpr const char* column_heads[columns] = {"Тема №", "Кандидат №", "ЗА", "ПРОТИВ", "ВОЗДЕР.", "Голосовали", "Кандидат"};
int at_column[columns];

void plan_fault(FILE* err, const char* plan, int line, const char* why866) {
  complain(err, plan, nullptr, line, why866);
}

// The name of a candidate in UTF-8, as --format csv writes it.
void name_utf8(const char* name866, char* into, int size) {
  int o = 0, n = trimmed_length(name866);
  for (int i = 0; i < n; ++i) {
    unsigned char b = static_cast<unsigned char>(name866[i]);
    const cp866::encoded& e = cp866::utf8_glyph.of[b];
    int len = b < 0x80 ? 1 : e.length;
    // Stops before a character that would not fit whole with the NUL after it, so the result never
    // ends in half a UTF-8 sequence.
    if (o + len >= size) break;
    if (b < 0x80) into[o] = name866[i];
    else std::memcpy(into + o, e.bytes, static_cast<std::size_t>(len));
    o += len;
  }
  into[o] = 0;
}

// Set to 0 by each comparison. put_candidate does not add to it, so whoever prints a difference
// through it must.
int differences;

// Every line of the comparison is a trial's.
constexpr const char* trial_mark = "ПРОБА: "_866;

// "ПРОБА: тема T, кандидат K (NAME): " before each difference of a candidate.
void put_candidate(FILE* out, int t, int k) {
  char where[120];
  std::snprintf(where, sizeof where, lang::tr866("topic %d, candidate %d ("), t + 1, k + 1);
  say(out, trial_mark);
  say(out, where);
  const char* name = ballot.definition.kand[t][k];
  say(out, name, trimmed_length(name));
  std::fputs("): ", out);
}

// One line and one difference for each total: a candidate whose ЗА and ПРОТИВ both differ counts
// 2.
void put_difference(FILE* out, int t, int k, const char* what866, long long planned, long long counted) {
  put_candidate(out, t, k);
  char text[160];
  std::snprintf(text, sizeof text, lang::tr866("%s: %lld in the plan, %lld in the results\n"), what866, planned, counted);
  say(out, text);
  ++differences;
}

int read_plan(const char* plan, FILE* err) {
  int fd = pc::open_to_read(plan);
  if (fd < 0) {
    plan_fault(err, plan, 0, errno == EINVAL ? lang::tr866("not a regular file") : why_not_opened(errno));
    return status_input;
  }
  plan_length = 0;
  int got = 0;
  while (plan_length < plan_size && (got = pc::read_raw(fd, plan_text + plan_length, plan_size - plan_length)) > 0)
    plan_length += got;
  int error = errno;
  // got is still positive only when the buffer filled up. One more byte then tells a longer file
  // from one of exactly 262144 bytes, which is accepted; -2 marks the longer one.
  if (got > 0 && pc::read_raw(fd, plan_text + plan_length, 1) > 0) got = -2;
  pc::close_raw(fd);
  if (got == -2) {
    plan_fault(err, plan, 0, lang::tr866("too large for a plan of the results"));
    return status_input;
  }
  if (got < 0) {
    plan_fault(err, plan, 0, why_not_opened(error));
    return status_input;
  }
  return 0;
}

}  // namespace

// The summed totals must already be in ballot. A fault of the plan ends the comparison at once
// with 2, even after differences have been printed.
int compare_with_plan(const char* plan, FILE* out, FILE* err) {
  if (int status = read_plan(plan, err); status != 0) return status;
  int at = 0, line = 1;
  // Left in place, it would become part of the first head, which would then match no column.
  if (plan_length >= 3 && std::memcmp(plan_text, "\xEF\xBB\xBF", 3) == 0) at = 3;  // a spreadsheet's BOM
  bool bad = false;
  if (!next_record(at, line, head, bad) || bad) {
    plan_fault(err, plan, 1, lang::tr866("no CSV header line"));
    return status_input;
  }
  // When a head is repeated, its first column is taken.
  for (int c = 0; c < columns; ++c) {
    at_column[c] = -1;
    for (int f = 0; f < head.count; ++f)
      if (std::strcmp(head.field[f], column_heads[c]) == 0 && at_column[c] < 0) at_column[c] = f;
  }
  // The voters and the name are optional: without their columns they are not compared.
  for (int c : {topic_no, candidate_no, yes, no, vozd})
    if (at_column[c] < 0) {
      char why[200];
      std::snprintf(why, sizeof why, lang::tr866("no column \"%s\" (the plan's columns are those of --format csv)"),
                    c == topic_no ? "Тема №"_866 : c == candidate_no ? "Кандидат №"_866 : c == yes ? "ЗА"_866
                                   : c == no ? "ПРОТИВ"_866 : "ВОЗДЕР."_866);
      plan_fault(err, plan, 1, why);
      return status_input;
    }
  const record::ballot_definition& d = ballot.definition;
  const record::ballot_totals& sum = ballot.totals;
  static int planned_at[record::max_topics][record::max_candidates];  // the plan's line of each, 0 none
  std::memset(planned_at, 0, sizeof planned_at);
  differences = 0;
  while (next_record(at, line, row, bad)) {
    // A bad record is still returned as true, so it has to be caught here, before its fields are
    // used.
    if (bad) {
      plan_fault(err, plan, row.line, lang::tr866("a line that is not CSV (RFC 4180)"));
      return status_input;
    }
    if (blank_record(row)) continue;
    long long value[columns] = {};
    for (int c = 0; c < columns; ++c) {
      if (at_column[c] < 0 || c == candidate_name) continue;
      // A row may be shorter than the header; a number missing at its end is a fault and not a 0.
      bool given = at_column[c] < row.count;
      if (!given || !count_in(row.field[at_column[c]], value[c])) {
        char why[200];
        std::snprintf(why, sizeof why, lang::tr866("column %d: not a number"), at_column[c] + 1);
        plan_fault(err, plan, row.line, why);
        return status_input;
      }
    }
    long long t = value[topic_no] - 1, k = value[candidate_no] - 1;
    // The topic is checked first because it indexes d.n. A plan's topic 0 becomes -1 and is caught
    // here too. Such a row is a difference, not a fault, and reading goes on.
    if (t < 0 || t >= d.nspiska || k < 0 || k >= d.n[t]) {
      char text[160];
      std::snprintf(text, sizeof text, lang::tr866("the plan, line %d: topic %lld, candidate %lld: not on the ballot\n"),
                    row.line, t + 1, k + 1);
      say(out, trial_mark);
      say(out, text);
      ++differences;
      continue;
    }
    int tt = static_cast<int>(t), kk = static_cast<int>(k);
    // Line numbers start from 1, so 0 can stand for a candidate not yet met. A second row for one
    // candidate makes the plan ambiguous and ends the run.
    if (planned_at[tt][kk] != 0) {
      char where[120];
      std::snprintf(where, sizeof where, lang::tr866("the plan, line %d: the candidate is on line %d already"), row.line, planned_at[tt][kk]);
      plan_fault(err, plan, 0, where);
      return status_input;
    }
    // Marked before the comparisons, so a candidate with differences is not also reported as
    // missing below.
    planned_at[tt][kk] = row.line;
    if (at_column[candidate_name] >= 0) {
      char name[3 * record::name_size + 1];
      name_utf8(d.kand[tt][kk], name, sizeof name);
      // A row that ends before the name column is compared as an empty name.
      const char* given = at_column[candidate_name] < row.count ? row.field[at_column[candidate_name]] : "";
      if (std::strcmp(name, given) != 0) {
        put_candidate(out, tt, kk);
        say(out, lang::tr866("another name in the plan\n"));
        ++differences;
      }
    }
    if (value[yes] != sum.sumyes[tt][kk]) put_difference(out, tt, kk, "ЗА"_866, value[yes], sum.sumyes[tt][kk]);
    if (value[no] != sum.sumno[tt][kk]) put_difference(out, tt, kk, "ПРОТИВ"_866, value[no], sum.sumno[tt][kk]);
    if (value[vozd] != sum.sumvozd[tt][kk])
      put_difference(out, tt, kk, "ВОЗДЕР."_866, value[vozd], sum.sumvozd[tt][kk]);
    // The voters stand on each row, so a wrong number is reported once for each candidate that
    // carries it.
    if (at_column[voters] >= 0 && value[voters] != sum.nvokar)
      put_difference(out, tt, kk, lang::tr866("voters"), value[voters], sum.nvokar);
  }
  // Needs the whole plan read: what is still 0 had no row.
  for (int t = 0; t < d.nspiska; ++t)
    for (int k = 0; k < d.n[t]; ++k)
      if (planned_at[t][k] == 0) {
        put_candidate(out, t, k);
        say(out, lang::tr866("not in the plan\n"));
        ++differences;
      }
  char summary[120];
  if (differences == 0) std::snprintf(summary, sizeof summary, "%s", lang::tr866("the results are those of the plan.\n"));
  else std::snprintf(summary, sizeof summary, lang::tr866("differences from the plan: %d.\n"), differences);
  say(out, trial_mark);
  say(out, summary);
  // A failure to write the output outranks the result of the comparison.
  int status = output_done(out, err);
  if (status != 0) return status;
  return differences == 0 ? 0 : status_check;
}

}  // namespace cli
