// `vokar protocol`: the commission's protocol of the machines' counts, read
// and checked as `vokar results` reads them, with each machine's first and
// last cast from its log; as text or as an A4 PDF.
#include "commands.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "counts.h"
#include "cp866.h"
#include "evidence.h"
#include "language.h"
#include "output.h"
#include "pc.h"
#include "protocol.h"

namespace cli {

namespace {

enum class format { text, pdf };

struct protocol_options {
  format form = format::text;
  const char* title = nullptr;   // as given, in the locale's encoding
  const char* output = nullptr;  // -o FILE; nullptr: standard output
  int signers = 3;
  protocol::rules counted_by;
};

protocol::machine_row rows[max_machines];
char files[max_machines][PATH_MAX + 16];  // each machine's file in UTF-8
char states[max_machines][128];           // where each count was left, in UTF-8

// "2026-12-24T09:14:03+03:00" as Russian documents write it: "24.12.2026 09:14:03".
void shown_time(const char* rfc3339, char (&shown)[24]) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (rfc3339[0] == 0) shown[0] = 0;
  else if (std::sscanf(rfc3339, "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) == 6)
    std::snprintf(shown, sizeof shown, "%02d.%02d.%04d %02d:%02d:%02d", d, mo, y, h, mi, s);
  else std::snprintf(shown, sizeof shown, "?");
}

// Each machine as the protocol shows it, from what the reading of the
// counts learnt of it: its log's first and last cast of the count's own
// election, only where the log holds the line the count file records.
void fill_rows() {
  for (int i = 0; i < machine_count; ++i) {
    const machine& m = machines[i];
    const evidence& e = machine_evidence[i];
    protocol::machine_row& row = rows[i];
    row = protocol::machine_row{};
    protocol::utf8_of_bytes(count_file_name(m.path, m.leaf), files[i], sizeof files[i]);
    row.file = files[i];
    if (m.public_key[0] != 0) std::memcpy(row.key_shown, m.key_shown, sizeof row.key_shown);
    row.voters = m.totals.nvokar;
    protocol::utf8_of_866(state_text_in_russian(e.state), states[i], sizeof states[i]);
    row.state = states[i];
    if (!e.log.read) row.log_note = "журнала vokar.log нет";
    else if (e.log.recorded_head == nullptr) row.log_note = "файл итогов формата 1 не записывает журнал";
    else if (!e.log.head_found) row.log_note = "в журнале нет строки файла итогов: проверьте vokar verify";
    shown_time(e.log.first_cast_time, row.first_cast);
    shown_time(e.log.last_cast_time, row.last_cast);
  }
}

void made_now(char (&made)[40]) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(made, sizeof made, "%d.%m.%Y %H:%M", &local);
}

// ---- Writing it --------------------------------------------------------------------------

// The text composed in memory: at most 3 lines of 80 columns a machine and
// a candidate, and the signatures.
char text[(max_machines + record::max_topics * record::max_candidates + 200) * 4 * 3 * 81];

bool to_stream(void* context, const unsigned char* bytes, std::size_t length) {
  return std::fwrite(bytes, 1, length, static_cast<FILE*>(context)) == length;
}

// A PDF in memory, for a file written whole.
struct pdf_buffer {
  unsigned char bytes[64 << 20];
  std::size_t length;
};
pdf_buffer pdf;

bool to_buffer(void*, const unsigned char* bytes, std::size_t length) {
  if (length > sizeof pdf.bytes - pdf.length) return false;
  std::memcpy(pdf.bytes + pdf.length, bytes, length);
  pdf.length += length;
  return true;
}

// FILE replaced whole: the bytes go to a new FILE.tmp, written whole and
// on the disk, which is then renamed over FILE, the directory then on the
// disk. What stood there stays unless all of it is written; a FILE.tmp left
// by a failure is never written over.
int replace_whole(const char* name, const char* bytes, std::size_t length, FILE* err) {
  char temp[PATH_MAX + 8];
  if (std::snprintf(temp, sizeof temp, "%s.tmp", name) >= static_cast<int>(sizeof temp) || length > INT_MAX) {
    complain(err, name, nullptr, 0, lang::tr866("the path is too long"));
    return 2;
  }
  if (!pc::write_new(temp, bytes, static_cast<int>(length), 0644)) {
    if (errno == EEXIST)
      complain(err, temp, nullptr, 0, lang::tr866("is there already (from a write that was cut short?): remove it and try again"));
    else complain(err, name, nullptr, 0, lang::tr866("not written: a write error on the disk"));
    return 2;
  }
  if (!pc::rename(temp, name, false)) {
    pc::remove(temp);
    complain(err, name, nullptr, 0, lang::tr866("not written: a write error on the disk"));
    return 2;
  }
  return 0;
}

void say_why(FILE* err, const char* why) {
  std::fputs("vokar: ", err);
  say_utf8(err, why, std::strlen(why));
  std::fputc('\n', err);
}

int put_text_protocol(const protocol::election& e, const protocol_options& o, FILE* out, FILE* err) {
  long long length = protocol::compose_text(e, text, sizeof text);
  if (length < 0) {
    complain(err, nullptr, nullptr, 0, lang::tr866("the protocol is too large"));
    return 2;
  }
  if (o.output != nullptr)  // a file is UTF-8 whatever the terminal's encoding: lp and editors take it
    return replace_whole(o.output, text, static_cast<std::size_t>(length), err);
  say_utf8(out, text, static_cast<std::size_t>(length));
  return output_done(out, err);
}

int put_pdf_protocol(const protocol::election& e, const protocol_options& o, FILE* out, FILE* err) {
  char why[400];
  if (o.output == nullptr) {
    if (!protocol::write_pdf(e, to_stream, out, why, sizeof why)) {
      say_why(err, why);
      return 2;
    }
    return output_done(out, err);
  }
  pdf.length = 0;
  if (!protocol::write_pdf(e, to_buffer, nullptr, why, sizeof why)) {
    say_why(err, why);
    complain(err, o.output, nullptr, 0, lang::tr866("not written"));
    return 2;
  }
  return replace_whole(o.output, reinterpret_cast<const char*>(pdf.bytes), pdf.length, err);
}

// ---- The command line -----------------------------------------------------------------

// A whole number from..to, or false.
bool whole_number(const char* s, long long from, long long to, long long& value) {
  if (*s < '0' || *s > '9') return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(s, &end, 10);
  if (errno != 0 || *end != 0 || v < from || v > to) return false;
  value = v;
  return true;
}

// A percentage 0..100 with at most one decimal, after a comma or a point.
bool percent_tenths(const char* s, int& tenths) {
  int whole = 0, digits = 0;
  for (; *s >= '0' && *s <= '9'; ++s)
    if (++digits > 3) return false;
    else whole = whole * 10 + (*s - '0');
  if (digits == 0) return false;
  int tenth = 0;
  if (*s == ',' || *s == '.') {
    ++s;
    if (*s < '0' || *s > '9') return false;
    tenth = *s++ - '0';
  }
  if (*s != 0 || whole * 10 + tenth > 1000) return false;
  tenths = whole * 10 + tenth;
  return true;
}

constexpr struct {
  const char* name;
  protocol::rule by;
} rule_names[] = {{"voters", protocol::rule::voters},
                  {"registered", protocol::rule::registered},
                  {"two-thirds", protocol::rule::two_thirds},
                  {"more-for", protocol::rule::more_for}};

long long number_of(const char* value) {
  long long v = 0;
  whole_number(value, 0, record::most_count, v);
  return v;
}

// Whether a path's last name is one the machine's own files go by (vokar.sav,
// vokar.old, vokar.log, vokar.dat, vokar.key...): the protocol never takes
// the place of one.
bool names_a_machines_file(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return std::strncmp(slash != nullptr ? slash + 1 : path, "vokar.", 6) == 0;
}

// The row's options, in its order.
enum : int { title_option, registered_option, rule_option, seats_option, quorum_option, signers_option, key_option,
             format_option, output_option, trial_option };

}  // namespace

bool is_registered(const char* value) {
  long long v = 0;
  return whole_number(value, 1, record::most_count, v);
}
bool is_rule(const char* value) {
  for (const auto& r : rule_names)
    if (std::strcmp(value, r.name) == 0) return true;
  return false;
}
bool is_seats(const char* value) {
  long long v = 0;
  return whole_number(value, 1, record::max_candidates, v);
}
bool is_quorum(const char* value) {
  int tenths = 0;
  return percent_tenths(value, tenths);
}
bool is_signers(const char* value) {
  long long v = 0;
  return whole_number(value, 0, 50, v);
}
bool is_protocol_format(const char* value) { return std::strcmp(value, "text") == 0 || std::strcmp(value, "pdf") == 0; }

int protocol(const command_line& line, FILE* out, FILE* err) {
  protocol_options o;
  const char* const* v = line.values;
  trial_counts = v[trial_option] != nullptr;
  o.title = v[title_option];
  o.output = v[output_option];
  if (v[format_option] != nullptr && std::strcmp(v[format_option], "pdf") == 0) o.form = format::pdf;
  if (v[signers_option] != nullptr) o.signers = static_cast<int>(number_of(v[signers_option]));
  protocol::rules& r = o.counted_by;
  if (v[registered_option] != nullptr) r.registered = number_of(v[registered_option]);
  if (v[seats_option] != nullptr) r.seats = static_cast<int>(number_of(v[seats_option]));
  if (v[quorum_option] != nullptr) percent_tenths(v[quorum_option], r.quorum_tenths);
  if (v[rule_option] != nullptr)
    for (const auto& n : rule_names)
      if (std::strcmp(v[rule_option], n.name) == 0) r.by = n.by;
  const command* row = nullptr;
  for (int i = 0; i < command_count; ++i)
    if (commands[i].run == protocol) row = &commands[i];
  if (r.by == protocol::rule::registered && r.registered < 0)
    return usage_error(err, row, lang::tr866("the rule registered needs the number of those entitled to vote: --registered N"), nullptr);
  if (r.quorum_tenths >= 0 && r.registered < 0)
    return usage_error(err, row, lang::tr866("a quorum needs the number of those entitled to vote: --registered N"), nullptr);
  if (o.output != nullptr && names_a_machines_file(o.output))
    return usage_error(err, row, lang::tr866("-o: the protocol never takes the place of a machine's file (vokar.*): "), o.output);
  if (o.form == format::pdf && o.output == nullptr && ::isatty(::fileno(out))) {
    complain(err, nullptr, nullptr, 0, lang::tr866("a PDF is not written to a terminal: give -o FILE or redirect the output"));
    return 2;
  }
  if (int status = read_key_files(line.every[key_option], line.times[key_option], err); status != 0) return status;
  int status = take_counts(line.paths, line.count, err);
  if (status != 0) return status;
  if (r.registered >= 0 && ballot.totals.nvokar > r.registered) {
    char why[200];
    std::snprintf(why, sizeof why, lang::tr866("%d voted, more than are entitled to vote (--registered %lld)"),
                  ballot.totals.nvokar, r.registered);
    complain(err, nullptr, nullptr, 0, why);
    return 1;
  }
  fill_rows();
  static char title[4 * 1024];
  if (o.title != nullptr) utf8_of_terminal(o.title, title, sizeof title);
  char made[40];
  made_now(made);
  protocol::election e{&ballot, ballot_fingerprint, ballot_shown, rows, machine_count, r,
                       o.title != nullptr ? title : nullptr, made, o.signers, trial_counts};
  return o.form == format::pdf ? put_pdf_protocol(e, o, out, err) : put_text_protocol(e, o, out, err);
}

}  // namespace cli
