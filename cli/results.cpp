// `vokar results`: the sum of several machines' count files, as the report's
// table, as CSV or as JSON.
#include "commands.h"

#include <climits>
#include <cstring>

#include "counts.h"
#include "cp866.h"
#include "language.h"
#include "evidence.h"
#include "output.h"
#include "report.h"

namespace cli {

namespace {

// The order matches the names in format_named, whose index results() casts straight to this type,
// so a new form goes in the same place in both.
enum class format { text, csv, json };

struct results_options {
  format form;
  bool by_machine;
};

// Every line and row of a trial's sums says so.
constexpr const char* trial_mark = "ПРОБА: "_866;
// Prints nothing outside a trial, so callers put it at the start of a line without testing the
// mode themselves.
void mark_line(FILE* out) {
  if (trial_counts) say(out, trial_mark);
}

// The report as the program writes it, in memory, then in the terminal's encoding.
char report_text[65536];

// The length comes from ftell while the stream is still open. It is passed on to say, so the
// output does not depend on a closing zero byte. If the memory stream cannot be opened, nothing is
// printed.
void put_report(FILE* out, const record::ballot& b) {
  FILE* f = fmemopen(report_text, sizeof report_text, "w");
  if (f == nullptr) return;
  record::write_report(b, f, nullptr, trial_counts);
  long len = std::ftell(f);
  std::fclose(f);
  int length = static_cast<int>(len < 0 ? 0 : len);
  if (!trial_counts) {
    say(out, report_text, length);
    return;
  }
  // A trial's report goes out line by line, so that the mark can stand before each. For "ab\n\ncd"
  // the pieces are bytes 0 to 3, 3 to 4 and 4 to 6: the second is a bare newline and gets no mark,
  // and the last has no newline, so it runs to the length.
  for (int at = 0; at < length;) {
    const char* end = static_cast<const char*>(std::memchr(report_text + at, '\n', static_cast<std::size_t>(length - at)));
    int upto = end == nullptr ? length : static_cast<int>(end - report_text) + 1;
    if (upto - at > 1) mark_line(out);  // an empty line stays empty
    say(out, report_text + at, upto - at);
    at = upto;
  }
}

// The ballot with a machine's totals.
record::ballot machine_ballot;

const char* file_name(const machine& m) { return count_file_name(m.path, m.leaf); }

// machine_evidence runs parallel to machines: the same index means the same file in both.
count_state state_of_machine(int i) { return machine_evidence[i].state; }

// ---- text ---------------------------------------------------------------------

void put_machine_line(FILE* out, int i, const machine& m) {
  mark_line(out);
  std::fprintf(out, " %d. ", i + 1);
  put_file_name(out, m);
  char line[120];
  std::snprintf(line, sizeof line, lang::tr866(": voters %d"), m.totals.nvokar);
  say(out, line);
  // An empty public key is how an unsigned file is told from a signed one, here and in the JSON.
  if (m.public_key[0] != 0) {
    say(out, lang::tr866(", key "));
    std::fputs(m.key_shown, out);
  } else say(out, lang::tr866(", unsigned"));
  say(out, ", "_866);
  say(out, state_text(state_of_machine(i)));
  std::fputc('\n', out);
}

// The summed report comes first. With by_machine, the same report follows once for each file,
// headed by the number the file had in the list above it.
void put_text(FILE* out, bool by_machine) {
  char line[120];
  std::snprintf(line, sizeof line, lang::tr866("Ballot fingerprint: %s\n"), ballot_shown);
  mark_line(out);
  say(out, line);
  std::snprintf(line, sizeof line, lang::tr866("Count files: %d, voters in all: %d\n"), machine_count,
                ballot.totals.nvokar);
  mark_line(out);
  say(out, line);
  for (int i = 0; i < machine_count; ++i) put_machine_line(out, i, machines[i]);
  std::fputc('\n', out);
  put_report(out, ballot);
  if (!by_machine) return;
  for (int i = 0; i < machine_count; ++i) {
    std::snprintf(line, sizeof line, lang::tr866("File %d: "), i + 1);
    mark_line(out);
    say(out, line);
    put_file_name(out, machines[i]);
    std::fputc('\n', out);
    // The topics and candidates are those of the summed ballot and only the totals change, so each
    // machine's report lines up with the sum's.
    machine_ballot.definition = ballot.definition;
    machine_ballot.totals = machines[i].totals;
    put_report(out, machine_ballot);
  }
}

// ---- CSV (RFC 4180) -----------------------------------------------------------

constexpr const char* csv_heads[] = {"Тема №", "Тема", "Кандидат №", "Кандидат", "ЗА", "ПРОТИВ", "ВОЗДЕР.",
                                     "Голосовали", "Состояние"};
// Columns 0 to 3 name the topic and candidate. Columns 4 to 8 hold figures and are repeated for
// each machine, so two machines make 9 + 2 * 5 = 19 columns, and a trial's leading column makes
// 20.
constexpr int csv_columns = 9, csv_machine_column = 4;
constexpr const char* crlf = "\r\n";

// The state of all the counts summed: theirs when it is one, else "mixed".
const char* sum_state() {
  // Comparing each with the first is enough to find a difference. A single file skips the loop and
  // gives its own state, and no files at all give "mixed".
  for (int i = 1; i < machine_count; ++i)
    if (state_of_machine(i) != state_of_machine(0)) return "mixed";
  return machine_count > 0 ? state_key(state_of_machine(0)) : "mixed";
}

// A trial's CSV opens every row with a column of its own.
constexpr const char* csv_trial = "ПРОБА";

// The heading row and the candidate rows are built by separate loops, which must write the same
// cells in the same order: the trial's column, the nine of the sum, then five for each machine.
void put_csv(FILE* out, bool by_machine) {
  if (trial_counts) std::fprintf(out, "%s,", csv_trial);
  for (int h = 0; h < csv_columns; ++h) std::fprintf(out, "%s%s", h > 0 ? "," : "", csv_heads[h]);
  if (by_machine)
    for (int i = 0; i < machine_count; ++i)
      for (int h = csv_machine_column; h < csv_columns; ++h) {
        // The size leaves room for a full path after the column's name. The result goes through
        // csv_field_raw, not a plain print, because a file name may hold a comma.
        static char head[PATH_MAX + 40];
        std::snprintf(head, sizeof head, "%s: %s", csv_heads[h], file_name(machines[i]));
        std::fputc(',', out);
        csv_field_raw(out, head);
      }
  std::fputs(crlf, out);
  const record::ballot_definition& d = ballot.definition;
  const record::ballot_totals& sum = ballot.totals;
  // Topics and candidates are indexed from 0 in the arrays and numbered from 1 in the output. A
  // topic with no candidates yields no row.
  for (int t = 0; t < d.nspiska; ++t)
    for (int k = 0; k < d.n[t]; ++k) {
      if (trial_counts) std::fprintf(out, "%s,", csv_trial);
      std::fprintf(out, "%d,", t + 1);
      csv_field_866(out, d.zag_spiska[t], trimmed_length(d.zag_spiska[t]));
      std::fprintf(out, ",%d,", k + 1);
      csv_field_866(out, d.kand[t][k], trimmed_length(d.kand[t][k]));
      // nvokar is the number of voters in the whole count, not for one candidate, so it repeats on
      // each row, as does the common state.
      std::fprintf(out, ",%d,%d,%d,%d,%s", sum.sumyes[t][k], sum.sumno[t][k], sum.sumvozd[t][k], sum.nvokar,
                   sum_state());
      if (by_machine)
        for (int i = 0; i < machine_count; ++i) {
          const record::ballot_totals& m = machines[i].totals;
          std::fprintf(out, ",%d,%d,%d,%d,%s", m.sumyes[t][k], m.sumno[t][k], m.sumvozd[t][k], m.nvokar,
                       state_key(state_of_machine(i)));
        }
      std::fputs(crlf, out);
    }
}

// ---- JSON ---------------------------------------------------------------------

void put_json_machines(FILE* out) {
  std::fputs("  \"machines\": [", out);
  for (int i = 0; i < machine_count; ++i) {
    const machine& m = machines[i];
    std::fputs(i > 0 ? ",\n    {\"file\": " : "\n    {\"file\": ", out);
    json_string_raw(out, file_name(m));
    // Both key members are written as null for an unsigned file, so each entry has the same
    // members whether signed or not. Only "trial" is optional, and it follows the file's own flag
    // and not the run's mode.
    if (m.public_key[0] != 0) std::fprintf(out, ", \"key\": \"%s\", \"key_fingerprint\": \"%s\"", m.public_key, m.key_shown);
    else std::fputs(", \"key\": null, \"key_fingerprint\": null", out);
    std::fprintf(out, ", \"format\": %d, \"voters\": %d, \"state\": \"%s\"%s}", m.format, m.totals.nvokar,
                 state_key(state_of_machine(i)), m.trial ? ", \"trial\": \"ПРОБА\"" : "");
  }
  std::fputs("\n  ],\n", out);
}

// Writes the object alone, with no comma or newline after it: the caller puts the separators
// between candidates. The entries of "by_machine" carry no file name and match those of "machines"
// by position.
void put_json_candidate(FILE* out, int t, int k, bool by_machine) {
  std::fprintf(out, "        {\"number\": %d, \"name\": ", k + 1);
  const record::ballot_totals& sum = ballot.totals;
  json_string_866(out, ballot.definition.kand[t][k], trimmed_length(ballot.definition.kand[t][k]));
  std::fprintf(out, ", \"for\": %d, \"against\": %d, \"abstain\": %d", sum.sumyes[t][k], sum.sumno[t][k],
               sum.sumvozd[t][k]);
  if (by_machine) {
    std::fputs(", \"by_machine\": [", out);
    for (int i = 0; i < machine_count; ++i) {
      const record::ballot_totals& m = machines[i].totals;
      std::fprintf(out, "%s{\"for\": %d, \"against\": %d, \"abstain\": %d}", i > 0 ? ", " : "", m.sumyes[t][k],
                   m.sumno[t][k], m.sumvozd[t][k]);
    }
    std::fputc(']', out);
  }
  std::fputc('}', out);
}

void put_json(FILE* out, bool by_machine) {
  // The trial member can end in a comma because the fingerprints always follow it.
  std::fputs(trial_counts ? "{\n  \"trial\": \"ПРОБА\",\n" : "{\n", out);
  std::fprintf(out, "  \"ballot_fingerprint\": \"%s\",\n  \"ballot_fingerprint_shown\": \"%s\",\n",
               ballot_fingerprint, ballot_shown);
  const record::ballot_definition& d = ballot.definition;
  std::fprintf(out, "  \"voters\": %d,\n", ballot.totals.nvokar);
  put_json_machines(out);
  std::fputs("  \"topics\": [", out);
  for (int t = 0; t < d.nspiska; ++t) {
    std::fprintf(out, "%s\n    {\"number\": %d, \"title\": ", t > 0 ? "," : "", t + 1);
    json_string_866(out, d.zag_spiska[t], trimmed_length(d.zag_spiska[t]));
    // The voters and the trial mark are repeated in each topic, so a topic taken out of the
    // document still carries them.
    std::fprintf(out, ", \"voters\": %d,%s \"candidates\": [", ballot.totals.nvokar,
                 trial_counts ? " \"trial\": \"ПРОБА\"," : "");
    for (int k = 0; k < d.n[t]; ++k) {
      std::fputs(k > 0 ? ",\n" : "\n", out);
      put_json_candidate(out, t, k, by_machine);
    }
    // The closing bracket moves to a line of its own only after candidates were written; an empty
    // topic closes as "[]}".
    std::fputs(d.n[t] > 0 ? "\n    ]}" : "]}", out);
  }
  std::fputs(d.nspiska > 0 ? "\n  ]\n}\n" : "]\n}\n", out);
}

// ---- the command line -----------------------------------------------------------

}  // namespace

// Gives the position in the enum, or -1 for a name that is none of the three; the match is exact,
// case included.
int format_named(const char* value) {
  constexpr const char* names[] = {"text", "csv", "json"};
  for (int i = 0; i < 3; ++i)
    if (std::strcmp(value, names[i]) == 0) return i;
  return -1;
}

int results(const command_line& line, FILE* out, FILE* err) {
  // With no format given the text form is used. The cast needs a value that format_named accepts,
  // since -1 matches no case of the switch below.
  results_options o{line.values[0] == nullptr ? format::text : static_cast<format>(format_named(line.values[0])),
                    line.values[1] != nullptr};
  // Set before any file is read, since the reading and the printing below both go by this shared
  // flag.
  trial_counts = line.values[3] != nullptr;
  const char* plan = line.values[4];
  if (plan != nullptr && !trial_counts)
    return usage_error(err, &commands[0], lang::tr866("--expect compares a trial's results with the plan: --trial is needed too"), nullptr);
  if (int status = read_key_files(line.every[2], line.times[2], err); status != 0) return status;
  record::use_libcrypto_sha256();  // each file's bytes and its ballot's fingerprint hashed
  int status = take_counts(line.paths, line.count, err);
  if (status != 0) return status;
  // With a plan, the comparison takes the place of the table, CSV or JSON, and its result is the
  // exit status.
  if (plan != nullptr) return compare_with_plan(plan, out, err);
  switch (o.form) {
    case format::text: put_text(out, o.by_machine); break;
    case format::csv: put_csv(out, o.by_machine); break;
    case format::json: put_json(out, o.by_machine); break;
  }
  return output_done(out, err);
}

}  // namespace cli
