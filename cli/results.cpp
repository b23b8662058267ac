// `vokar results`: the sum of several machines' count files, as the report's
// table, as CSV or as JSON.
#include "commands.h"

#include <climits>
#include <cstring>

#include "counts.h"
#include "cp866.h"
#include "output.h"
#include "report.h"

namespace cli {

namespace {

enum class format { text, csv, json };

struct results_options {
  format form;
  bool by_machine;
};

// The report as the program writes it, in memory, then in the terminal's encoding.
char report_text[65536];

void put_report(FILE* out, const record::ballot& b) {
  FILE* f = fmemopen(report_text, sizeof report_text, "w");
  if (f == nullptr) return;
  record::write_report(b, f);
  long len = std::ftell(f);
  std::fclose(f);
  say(out, report_text, static_cast<int>(len < 0 ? 0 : len));
}

// The ballot with a machine's totals.
record::ballot machine_ballot;

const char* file_name(const machine& m) {
  static char name[PATH_MAX + 16];
  std::size_t n = std::strlen(m.path);
  const char* slash = m.leaf == nullptr || (n > 0 && m.path[n - 1] == '/') ? "" : "/";
  std::snprintf(name, sizeof name, "%s%s%s", m.path, slash, m.leaf == nullptr ? "" : m.leaf);
  return name;
}

// ---- text ---------------------------------------------------------------------

void put_machine_line(FILE* out, int i, const machine& m) {
  std::fprintf(out, " %d. ", i + 1);
  put_file_name(out, m);
  char line[120];
  std::snprintf(line, sizeof line, ": голосовали %d"_866, m.totals.nvokar);
  say(out, line);
  if (m.public_key[0] != 0) {
    say(out, ", ключ "_866);
    std::fputs(m.key_shown, out);
  } else say(out, ", без подписи"_866);
  if (m.state == record::machine_state::booth) say(out, ", избиратель в кабине"_866);
  std::fputc('\n', out);
}

void put_text(FILE* out, bool by_machine) {
  char line[120];
  std::snprintf(line, sizeof line, "Отпечаток бюллетеня: %s\n"_866, ballot_shown);
  say(out, line);
  std::snprintf(line, sizeof line, "Файлов итогов: %d, голосовали всего: %d\n"_866, machine_count, ballot.totals.nvokar);
  say(out, line);
  for (int i = 0; i < machine_count; ++i) put_machine_line(out, i, machines[i]);
  std::fputc('\n', out);
  put_report(out, ballot);
  if (!by_machine) return;
  for (int i = 0; i < machine_count; ++i) {
    std::snprintf(line, sizeof line, "Файл %d: "_866, i + 1);
    say(out, line);
    put_file_name(out, machines[i]);
    std::fputc('\n', out);
    machine_ballot.definition = ballot.definition;
    machine_ballot.totals = machines[i].totals;
    put_report(out, machine_ballot);
  }
}

// ---- CSV (RFC 4180) -----------------------------------------------------------

constexpr const char* csv_heads[] = {"Тема №", "Тема", "Кандидат №", "Кандидат", "ЗА", "ПРОТИВ", "ВОЗДЕР.", "Голосовали"};
constexpr const char* crlf = "\r\n";

void put_csv(FILE* out, bool by_machine) {
  for (int h = 0; h < 8; ++h) std::fprintf(out, "%s%s", h > 0 ? "," : "", csv_heads[h]);
  if (by_machine)
    for (int i = 0; i < machine_count; ++i)
      for (int h = 4; h < 8; ++h) {
        static char head[PATH_MAX + 40];
        std::snprintf(head, sizeof head, "%s: %s", csv_heads[h], file_name(machines[i]));
        std::fputc(',', out);
        csv_field_raw(out, head);
      }
  std::fputs(crlf, out);
  const record::ballot_definition& d = ballot.definition;
  const record::ballot_totals& sum = ballot.totals;
  for (int t = 0; t < d.nspiska; ++t)
    for (int k = 0; k < d.n[t]; ++k) {
      std::fprintf(out, "%d,", t + 1);
      csv_field_866(out, d.zag_spiska[t], trimmed_length(d.zag_spiska[t]));
      std::fprintf(out, ",%d,", k + 1);
      csv_field_866(out, d.kand[t][k], trimmed_length(d.kand[t][k]));
      std::fprintf(out, ",%d,%d,%d,%d", sum.sumyes[t][k], sum.sumno[t][k], sum.sumvozd[t][k], sum.nvokar);
      if (by_machine)
        for (int i = 0; i < machine_count; ++i) {
          const record::ballot_totals& m = machines[i].totals;
          std::fprintf(out, ",%d,%d,%d,%d", m.sumyes[t][k], m.sumno[t][k], m.sumvozd[t][k], m.nvokar);
        }
      std::fputs(crlf, out);
    }
}

// ---- JSON ---------------------------------------------------------------------

constexpr const char* state_names[] = {"menu", "booth", "locked"};

void put_json_machines(FILE* out) {
  std::fputs("  \"machines\": [", out);
  for (int i = 0; i < machine_count; ++i) {
    const machine& m = machines[i];
    std::fputs(i > 0 ? ",\n    {\"file\": " : "\n    {\"file\": ", out);
    json_string_raw(out, file_name(m));
    if (m.public_key[0] != 0) std::fprintf(out, ", \"key\": \"%s\", \"key_fingerprint\": \"%s\"", m.public_key, m.key_shown);
    else std::fputs(", \"key\": null, \"key_fingerprint\": null", out);
    std::fprintf(out, ", \"format\": %d, \"voters\": %d, \"state\": \"%s\"}", m.format, m.totals.nvokar,
                 state_names[static_cast<int>(m.state)]);
  }
  std::fputs("\n  ],\n", out);
}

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
  std::fprintf(out, "{\n  \"ballot_fingerprint\": \"%s\",\n  \"ballot_fingerprint_shown\": \"%s\",\n",
               ballot_fingerprint, ballot_shown);
  const record::ballot_definition& d = ballot.definition;
  std::fprintf(out, "  \"voters\": %d,\n", ballot.totals.nvokar);
  put_json_machines(out);
  std::fputs("  \"topics\": [", out);
  for (int t = 0; t < d.nspiska; ++t) {
    std::fprintf(out, "%s\n    {\"number\": %d, \"title\": ", t > 0 ? "," : "", t + 1);
    json_string_866(out, d.zag_spiska[t], trimmed_length(d.zag_spiska[t]));
    std::fprintf(out, ", \"voters\": %d, \"candidates\": [", ballot.totals.nvokar);
    for (int k = 0; k < d.n[t]; ++k) {
      std::fputs(k > 0 ? ",\n" : "\n", out);
      put_json_candidate(out, t, k, by_machine);
    }
    std::fputs(d.n[t] > 0 ? "\n    ]}" : "]}", out);
  }
  std::fputs(d.nspiska > 0 ? "\n  ]\n}\n" : "]\n}\n", out);
}

// ---- the command line -----------------------------------------------------------

}  // namespace

int format_named(const char* value) {
  constexpr const char* names[] = {"text", "csv", "json"};
  for (int i = 0; i < 3; ++i)
    if (std::strcmp(value, names[i]) == 0) return i;
  return -1;
}

int results(const command_line& line, FILE* out, FILE* err) {
  results_options o{line.values[0] == nullptr ? format::text : static_cast<format>(format_named(line.values[0])),
                    line.values[1] != nullptr};
  record::use_libcrypto_sha256();  // each file's bytes and its ballot's fingerprint hashed
  int status = take_counts(line.paths, line.count, err);
  if (status != 0) return status;
  switch (o.form) {
    case format::text: put_text(out, o.by_machine); break;
    case format::csv: put_csv(out, o.by_machine); break;
    case format::json: put_json(out, o.by_machine); break;
  }
  return output_done(out, err);
}

}  // namespace cli
