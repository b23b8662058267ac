// `vokar results`: the sum of several machines' count files, as the report's
// table, as CSV or as JSON.
#include "commands.h"

#include <climits>
#include <cstring>

#include "counts.h"
#include "cp866.h"
#include "evidence.h"
#include "output.h"
#include "record.h"
#include "vokar.h"

namespace cli {

namespace {

enum class format { text, csv, json };

struct results_options {
  format form;
  bool by_machine;
};

char* paths[max_machines];
const char* key_files[max_machines];

// The report of the store as the program writes it, in memory.
char report_text[65536];

void put_report(FILE* out) {
  FILE* f = fmemopen(report_text, sizeof report_text, "w");
  if (f == nullptr) return;
  app::report_to(f);
  long len = std::ftell(f);
  std::fclose(f);
  say(out, report_text, static_cast<int>(len < 0 ? 0 : len));
}

// The store holding the ballot with a machine's totals, or the sums (m nullptr).
void load_store(const machine* m) {
  app::store = ballot;
  if (m != nullptr) app::store.totals = m->totals;
}

const char* file_name(const machine& m) { return count_file_name(m.path, m.leaf); }

count_state state_of_machine(int i) { return machine_evidence[i].state; }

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
  say(out, ", "_866);
  say(out, state_text(state_of_machine(i)));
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
  load_store(nullptr);
  put_report(out);
  if (!by_machine) return;
  for (int i = 0; i < machine_count; ++i) {
    std::snprintf(line, sizeof line, "Файл %d: "_866, i + 1);
    say(out, line);
    put_file_name(out, machines[i]);
    std::fputc('\n', out);
    load_store(&machines[i]);
    put_report(out);
  }
}

// ---- CSV (RFC 4180) -----------------------------------------------------------

constexpr const char* csv_heads[] = {"Тема №", "Тема", "Кандидат №", "Кандидат", "ЗА", "ПРОТИВ", "ВОЗДЕР.",
                                     "Голосовали", "Состояние"};
constexpr int csv_columns = 9, csv_machine_column = 4;
constexpr const char* crlf = "\r\n";

// The state of all the counts summed: theirs when it is one, else "mixed".
const char* sum_state() {
  for (int i = 1; i < machine_count; ++i)
    if (state_of_machine(i) != state_of_machine(0)) return "mixed";
  return machine_count > 0 ? state_key(state_of_machine(0)) : "mixed";
}

void put_csv(FILE* out, bool by_machine) {
  for (int h = 0; h < csv_columns; ++h) std::fprintf(out, "%s%s", h > 0 ? "," : "", csv_heads[h]);
  if (by_machine)
    for (int i = 0; i < machine_count; ++i)
      for (int h = csv_machine_column; h < csv_columns; ++h) {
        static char head[PATH_MAX + 40];
        std::snprintf(head, sizeof head, "%s: %s", csv_heads[h], file_name(machines[i]));
        std::fputc(',', out);
        csv_field_raw(out, head);
      }
  std::fputs(crlf, out);
  const app::ballot_definition& d = ballot.definition;
  const app::ballot_totals& sum = ballot.totals;
  for (int t = 0; t < d.nspiska; ++t)
    for (int k = 0; k < d.n[t]; ++k) {
      std::fprintf(out, "%d,", t + 1);
      csv_field_866(out, d.zag_spiska[t], trimmed_length(d.zag_spiska[t]));
      std::fprintf(out, ",%d,", k + 1);
      csv_field_866(out, d.kand[t][k], trimmed_length(d.kand[t][k]));
      std::fprintf(out, ",%d,%d,%d,%d,%s", sum.sumyes[t][k], sum.sumno[t][k], sum.sumvozd[t][k], sum.nvokar,
                   sum_state());
      if (by_machine)
        for (int i = 0; i < machine_count; ++i) {
          const app::ballot_totals& m = machines[i].totals;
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
    if (m.public_key[0] != 0) std::fprintf(out, ", \"key\": \"%s\", \"key_fingerprint\": \"%s\"", m.public_key, m.key_shown);
    else std::fputs(", \"key\": null, \"key_fingerprint\": null", out);
    std::fprintf(out, ", \"format\": %d, \"voters\": %d, \"state\": \"%s\"}", m.format, m.totals.nvokar,
                 state_key(state_of_machine(i)));
  }
  std::fputs("\n  ],\n", out);
}

void put_json_candidate(FILE* out, int t, int k, bool by_machine) {
  std::fprintf(out, "        {\"number\": %d, \"name\": ", k + 1);
  const app::ballot_totals& sum = ballot.totals;
  json_string_866(out, ballot.definition.kand[t][k], trimmed_length(ballot.definition.kand[t][k]));
  std::fprintf(out, ", \"for\": %d, \"against\": %d, \"abstain\": %d", sum.sumyes[t][k], sum.sumno[t][k],
               sum.sumvozd[t][k]);
  if (by_machine) {
    std::fputs(", \"by_machine\": [", out);
    for (int i = 0; i < machine_count; ++i) {
      const app::ballot_totals& m = machines[i].totals;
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
  const app::ballot_definition& d = ballot.definition;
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

// The value of --format, or false.
bool take_format(const char* value, results_options& o) {
  if (std::strcmp(value, "text") == 0) o.form = format::text;
  else if (std::strcmp(value, "csv") == 0) o.form = format::csv;
  else if (std::strcmp(value, "json") == 0) o.form = format::json;
  else return false;
  return true;
}

}  // namespace

int results(int argc, char** argv, FILE* out, FILE* err) {
  results_options o{format::text, false};
  int count = 0, keys = 0;
  bool options_end = false;
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    if (!options_end && a[0] == '-' && a[1] != 0) {
      if (std::strcmp(a, "--") == 0) options_end = true;
      else if (std::strcmp(a, "--help") == 0) return command_help(out, err, results_help);
      else if (std::strcmp(a, "--by-machine") == 0) o.by_machine = true;
      else if (std::strncmp(a, "--key", 5) == 0 && (a[5] == 0 || a[5] == '=')) {
        if (a[5] == 0 && i + 1 == argc) return usage_error(err, "после --key нужен файл открытых ключей"_866, nullptr);
        if (keys == max_machines) return usage_error(err, "больше 4096 ключей --key"_866, nullptr);
        key_files[keys++] = a[5] == 0 ? argv[++i] : a + 6;
      }
      else if (std::strncmp(a, "--format=", 9) == 0) {
        if (!take_format(a + 9, o)) return usage_error(err, "неизвестный формат: "_866, a + 9);
      } else if (std::strcmp(a, "--format") == 0) {
        if (i + 1 == argc) return usage_error(err, "после --format нужен формат: text, csv или json"_866, nullptr);
        if (!take_format(argv[++i], o)) return usage_error(err, "неизвестный формат: "_866, argv[i]);
      } else return usage_error(err, "неизвестный ключ: "_866, a);
      continue;
    }
    if (count == max_machines) return usage_error(err, "больше 4096 файлов итогов"_866, nullptr);
    paths[count++] = argv[i];
  }
  if (count == 0) return usage_error(err, "не указан ни один файл итогов или каталог"_866, nullptr);
  if (!app::crypto_ready()) {
    complain(err, nullptr, nullptr, 0, "библиотека криптографии (libsodium) не запускается"_866);
    return 2;
  }
  if (int status = read_key_files(key_files, keys, err); status != 0) return status;
  int status = take_counts(paths, count, err);
  if (status != 0) return status;
  switch (o.form) {
    case format::text: put_text(out, o.by_machine); break;
    case format::csv: put_csv(out, o.by_machine); break;
    case format::json: put_json(out, o.by_machine); break;
  }
  return output_done(out, err);
}

}  // namespace cli
