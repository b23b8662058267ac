// `vokar protocol`: the commission's protocol of the machines' counts, read
// and checked as `vokar results` reads them, with each machine's first and
// last cast from its log; as text or as an A4 PDF.
#include "commands.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "counts.h"
#include "cp866.h"
#include "disk.h"
#include "output.h"
#include "protocol.h"
#include "record.h"
#include "vokar.h"

namespace cli {

namespace {

enum class format { text, pdf };

struct protocol_options {
  format form = format::text;
  const char* title = nullptr;  // as given, in the locale's encoding
  const char* output = nullptr;  // -o FILE; nullptr: standard output
  int signers = 3;
  protocol::rules counted_by;
  const char* key_files[max_machines];  // --key FILE: the commission's public keys
  int key_file_count = 0;
};

char* paths[max_machines];
protocol::machine_row rows[max_machines];
char files[max_machines][PATH_MAX + 16];  // each machine's file in UTF-8
app::log_check chain;

// ---- Each machine's casts, from its log ------------------------------------------------

// vokar.log beside the count file.
const char* log_name(const machine& m) {
  static char name[PATH_MAX + 16];
  const char* slash = std::strrchr(m.path, '/');
  if (m.leaf != nullptr) {
    std::size_t n = std::strlen(m.path);
    std::snprintf(name, sizeof name, "%s%svokar.log", m.path, n > 0 && m.path[n - 1] == '/' ? "" : "/");
  } else if (slash == nullptr) std::snprintf(name, sizeof name, "vokar.log");
  else std::snprintf(name, sizeof name, "%.*svokar.log", static_cast<int>(slash - m.path + 1), m.path);
  return name;
}

// The field "NAME":"VALUE" of a log line: its value, at most size-1 bytes, or false.
bool text_field(const char* line, int len, const char* key, char* value, std::size_t size) {
  char quoted[40];
  std::snprintf(quoted, sizeof quoted, "\"%s\":\"", key);
  const char* at = static_cast<const char*>(memmem(line, static_cast<std::size_t>(len), quoted, std::strlen(quoted)));
  if (at == nullptr) return false;
  at += std::strlen(quoted);
  const char* end = static_cast<const char*>(std::memchr(at, '"', static_cast<std::size_t>(line + len - at)));
  if (end == nullptr || static_cast<std::size_t>(end - at) >= size) return false;
  std::memcpy(value, at, static_cast<std::size_t>(end - at));
  value[end - at] = 0;
  return true;
}

// "2026-12-24T09:14:03+03:00" as Russian documents write it: "24.12.2026 09:14:03".
void shown_time(const char* rfc3339, char (&shown)[24]) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (std::sscanf(rfc3339, "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) == 6)
    std::snprintf(shown, sizeof shown, "%02d.%02d.%04d %02d:%02d:%02d", d, mo, y, h, mi, s);
  else std::snprintf(shown, sizeof shown, "?");
}

bool event_is(const char* line, int len, const char* name) {
  char event[40];
  return text_field(line, len, "event", event, sizeof event) && std::strcmp(event, name) == 0;
}

unsigned char chunk[65536];
char line[4096];

// The first and last ballot_cast of the count file's election: from the
// last count_empty up to the line the count file records (head_line; 0:
// to the log's end).
void find_casts(int fd, long long head_line, protocol::machine_row& row) {
  long long number = 0;
  int len = 0;
  char time[40];
  auto end_line = [&] {
    ++number;
    if (head_line == 0 || number <= head_line) {
      if (event_is(line, len, "count_empty")) row.first_cast[0] = row.last_cast[0] = 0;
      else if (event_is(line, len, "ballot_cast") && text_field(line, len, "time", time, sizeof time)) {
        if (row.first_cast[0] == 0) shown_time(time, row.first_cast);
        shown_time(time, row.last_cast);
      }
    }
    len = 0;
  };
  for (;;) {
    ssize_t got = pc::disk::io.read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      if (chunk[i] == '\n') end_line();
      else if (len < static_cast<int>(sizeof line)) line[len++] = static_cast<char>(chunk[i]);
    }
  }
  if (len > 0) end_line();
}

void read_log(const machine& m, protocol::machine_row& row) {
  const char* name = log_name(m);
  int fd = pc::disk::io.open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0) {
    row.log_note = "журнала vokar.log нет";
    return;
  }
  char through[40];
  std::snprintf(through, sizeof through, "/proc/self/fd/%d", fd);
  app::check_log_file(through, m.format == 2 ? m.log_head : nullptr, chain);
  long long head_line = 0;
  if (m.format != 2) row.log_note = "файл итогов формата 1: журнал с ним не сверен";
  else if (m.log_head[0] != 0 && chain.head_line == 0)
    row.log_note = "в журнале нет строки файла итогов: проверьте vokar verify";
  else head_line = chain.head_line;
  if (row.log_note == nullptr && chain.first_break != 0)
    row.log_note = "цепочка журнала нарушена: проверьте vokar verify";
  if (m.format == 2 && m.log_head[0] == 0) head_line = -1;  // no save after a line of the log: no cast yet
  if (head_line >= 0 && pc::disk::io.lseek(fd, 0, SEEK_SET) == 0) find_casts(fd, head_line, row);
  pc::disk::io.close(fd);
}

// ---- The commission's keys ---------------------------------------------------------------

// The machines' public keys the commission was given, lowercase hex.
char commission_keys[max_machines][65];
int commission_key_count;

// Each FILE: public keys, 64 hex digits a line (vokar.pub holds one), blank
// lines aside. 0, or 2 with the fault said.
int read_key_file(const char* name, FILE* err) {
  int fd = pc::disk::io.open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0) {
    complain(err, name, nullptr, 0, why_not_opened(errno));
    return 2;
  }
  static char bytes[max_machines * 66 + 2];
  std::size_t got = 0;
  for (ssize_t n; got < sizeof bytes - 1 && (n = pc::disk::io.read(fd, bytes + got, sizeof bytes - 1 - got)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      pc::disk::io.close(fd);
      complain(err, name, nullptr, 0, why_not_opened(errno));
      return 2;
    }
    got += static_cast<std::size_t>(n);
  }
  pc::disk::io.close(fd);
  bytes[got] = 0;
  int line = 0;
  for (char* at = bytes; *at != 0;) {
    ++line;
    char* end = std::strchr(at, '\n');
    std::size_t len = end != nullptr ? static_cast<std::size_t>(end - at) : std::strlen(at);
    std::size_t n = len;
    while (n > 0 && (at[n - 1] == '\r' || at[n - 1] == ' ')) --n;
    unsigned char key[32];
    if (n > 0) {
      if (n != 64 || !app::from_hex(at, key, sizeof key)) {
        complain(err, name, nullptr, line, "не открытый ключ vokar (строка из 64 шестнадцатеричных цифр)"_866);
        return 2;
      }
      if (commission_key_count == max_machines) {
        complain(err, name, nullptr, line, "больше 4096 ключей"_866);
        return 2;
      }
      app::to_hex(key, sizeof key, commission_keys[commission_key_count++]);
    }
    at += len + (end != nullptr ? 1 : 0);
  }
  return 0;
}

// With --key, every count signed by one of the commission's keys. 0, or 1
// with each fault said.
int refuse_unlisted_keys(FILE* err) {
  int status = 0;
  for (int i = 0; i < machine_count; ++i) {
    const machine& m = machines[i];
    bool listed = false;
    for (int k = 0; k < commission_key_count && !listed; ++k)
      listed = std::strcmp(commission_keys[k], m.public_key) == 0;
    if (listed) continue;
    char why[200];
    if (m.public_key[0] == 0) std::snprintf(why, sizeof why, "файл без подписи, а ключи комиссии заданы (--key)"_866);
    else
      std::snprintf(why, sizeof why, "подписан ключом %s, которого нет среди ключей комиссии (--key)"_866,
                    m.key_shown);
    complain(err, m.path, m.leaf, 0, why);
    status = 1;
  }
  return status;
}

// ---- The values of the protocol -------------------------------------------------------

protocol::machine_standing standing_of(app::machine_state s) {
  switch (s) {
    case app::machine_state::booth: return protocol::machine_standing::booth;
    case app::machine_state::locked: return protocol::machine_standing::locked;
    default: return protocol::machine_standing::menu;
  }
}

void fill_rows() {
  for (int i = 0; i < machine_count; ++i) {
    const machine& m = machines[i];
    protocol::machine_row& row = rows[i];
    row = protocol::machine_row{};
    char file[PATH_MAX + 16];
    const char* slash = m.leaf == nullptr || (m.path[0] != 0 && m.path[std::strlen(m.path) - 1] == '/') ? "" : "/";
    std::snprintf(file, sizeof file, "%s%s%s", m.path, m.leaf == nullptr ? "" : slash, m.leaf == nullptr ? "" : m.leaf);
    protocol::utf8_of_bytes(file, files[i], sizeof files[i]);
    row.file = files[i];
    if (m.public_key[0] != 0) std::memcpy(row.key_shown, m.key_shown, sizeof row.key_shown);
    row.voters = m.totals.nvokar;
    row.standing = standing_of(m.state);
    read_log(m, row);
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
char text[(max_machines + app::max_topics * app::max_candidates + 200) * 4 * 3 * 81];

bool write_all(int fd, const unsigned char* bytes, std::size_t length) {
  while (length > 0) {
    ssize_t put = pc::disk::io.write(fd, bytes, length);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    length -= static_cast<std::size_t>(put);
  }
  return true;
}

bool to_descriptor(void* context, const unsigned char* bytes, std::size_t length) {
  return write_all(*static_cast<int*>(context), bytes, length);
}

bool to_stream(void* context, const unsigned char* bytes, std::size_t length) {
  return std::fwrite(bytes, 1, length, static_cast<FILE*>(context)) == length;
}

// FILE replaced whole: written to FILE.tmp, on the disk, renamed over it,
// the directory then on the disk. What stood there stays unless all of it
// is written.
struct replacement {
  char temp[PATH_MAX + 8];
  int fd;
};

bool begin_replacing(const char* name, replacement& r, FILE* err) {
  std::snprintf(r.temp, sizeof r.temp, "%s.tmp", name);
  r.fd = pc::disk::io.open(r.temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (r.fd >= 0) return true;
  if (errno == EEXIST)
    complain(err, r.temp, nullptr, 0, "уже есть (от прерванной записи?): удалите его и повторите"_866);
  else complain(err, r.temp, nullptr, 0, "не создается"_866);
  return false;
}

bool finish_replacing(const char* name, replacement& r, bool written, FILE* err) {
  bool done = written && pc::disk::io.fsync(r.fd) == 0;
  done = pc::disk::io.close(r.fd) == 0 && done;
  if (done && pc::disk::io.rename(r.temp, name) == 0) {
    char dir[PATH_MAX + 8];
    std::snprintf(dir, sizeof dir, "%s", name);
    char* slash = std::strrchr(dir, '/');
    if (slash == nullptr) std::snprintf(dir, sizeof dir, ".");
    else if (slash == dir) dir[1] = 0;
    else *slash = 0;
    int d = pc::disk::io.open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    bool synced = d >= 0 && pc::disk::io.fsync(d) == 0;
    if (d >= 0) pc::disk::io.close(d);
    if (synced) return true;
  } else pc::disk::io.unlink(r.temp);
  complain(err, name, nullptr, 0, "не записан: ошибка записи на диск"_866);
  return false;
}

int put_text_protocol(const protocol::election& e, const protocol_options& o, FILE* out, FILE* err) {
  long long length = protocol::compose_text(e, text, sizeof text);
  if (length < 0) {
    complain(err, nullptr, nullptr, 0, "протокол слишком велик"_866);
    return 2;
  }
  if (o.output == nullptr) {
    say_utf8(out, text, static_cast<std::size_t>(length));
    return output_done(out, err);
  }
  // A file is UTF-8 whatever the terminal's encoding: lp and editors take it.
  replacement r{};
  if (!begin_replacing(o.output, r, err)) return 2;
  bool written = write_all(r.fd, reinterpret_cast<const unsigned char*>(text), static_cast<std::size_t>(length));
  return finish_replacing(o.output, r, written, err) ? 0 : 2;
}

int put_pdf_protocol(const protocol::election& e, const protocol_options& o, FILE* out, FILE* err) {
  char why[400];
  if (o.output == nullptr) {
    if (!protocol::write_pdf(e, to_stream, out, why, sizeof why)) {
      std::fputs("vokar: ", err);
      say_utf8(err, why, std::strlen(why));
      std::fputc('\n', err);
      return 2;
    }
    return output_done(out, err);
  }
  replacement r{};
  if (!begin_replacing(o.output, r, err)) return 2;
  bool written = protocol::write_pdf(e, to_descriptor, &r.fd, why, sizeof why);
  if (!written) {
    std::fputs("vokar: ", err);
    say_utf8(err, why, std::strlen(why));
    std::fputc('\n', err);
  }
  return finish_replacing(o.output, r, written, err) ? 0 : 2;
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

bool take_rule(const char* v, protocol::rules& r) {
  constexpr struct {
    const char* name;
    protocol::rule by;
  } names[] = {{"voters", protocol::rule::voters},
               {"registered", protocol::rule::registered},
               {"two-thirds", protocol::rule::two_thirds},
               {"more-for", protocol::rule::more_for}};
  for (const auto& n : names)
    if (std::strcmp(v, n.name) == 0) {
      r.by = n.by;
      return true;
    }
  return false;
}

// The value of an option, "--name=value" or "--name value"; nullptr when
// the argument is another option.
const char* value_of(const char* name, int argc, char** argv, int& i, bool& missing) {
  const char* a = argv[i];
  std::size_t n = std::strlen(name);
  missing = false;
  if (std::strncmp(a, name, n) != 0) return nullptr;
  if (a[n] == '=') return a + n + 1;
  if (a[n] != 0) return nullptr;
  if (i + 1 == argc) {
    missing = true;
    return nullptr;
  }
  return argv[++i];
}

// 0 with the options taken, else the status of the usage error said.
int take_option(int argc, char** argv, int& i, protocol_options& o, FILE* err) {
  bool missing = false;
  const char* a = argv[i];
  const char* v = nullptr;
  auto lacks = [&](const char* what866) { return usage_error(err, what866, nullptr); };
  if (std::strcmp(a, "-o") == 0) {
    if (i + 1 == argc) return lacks("после -o нужен файл"_866);
    o.output = argv[++i];
  } else if ((v = value_of("--key", argc, argv, i, missing)) != nullptr) {
    if (o.key_file_count == max_machines) return lacks("больше 4096 файлов --key"_866);
    o.key_files[o.key_file_count++] = v;
  } else if (missing) return lacks("после --key нужен файл открытых ключей"_866);
  else if ((v = value_of("--title", argc, argv, i, missing)) != nullptr) o.title = v;
  else if (missing) return lacks("после --title нужен текст"_866);
  else if ((v = value_of("--format", argc, argv, i, missing)) != nullptr) {
    if (std::strcmp(v, "text") == 0) o.form = format::text;
    else if (std::strcmp(v, "pdf") == 0) o.form = format::pdf;
    else return usage_error(err, "неизвестный формат: "_866, v);
  } else if (missing) return lacks("после --format нужен формат: text или pdf"_866);
  else if ((v = value_of("--rule", argc, argv, i, missing)) != nullptr) {
    if (!take_rule(v, o.counted_by))
      return usage_error(err, "неизвестное правило (voters, registered, two-thirds, more-for): "_866, v);
  } else if (missing) return lacks("после --rule нужно правило: voters, registered, two-thirds или more-for"_866);
  else if ((v = value_of("--registered", argc, argv, i, missing)) != nullptr) {
    if (!whole_number(v, 1, app::most_count, o.counted_by.registered))
      return usage_error(err, "--registered: нужно число имеющих право голоса, от 1: "_866, v);
  } else if (missing) return lacks("после --registered нужно число"_866);
  else if ((v = value_of("--seats", argc, argv, i, missing)) != nullptr) {
    long long seats = 0;
    if (!whole_number(v, 1, app::max_candidates, seats))
      return usage_error(err, "--seats: нужно число мест от 1 до 32: "_866, v);
    o.counted_by.seats = static_cast<int>(seats);
  } else if (missing) return lacks("после --seats нужно число"_866);
  else if ((v = value_of("--quorum", argc, argv, i, missing)) != nullptr) {
    if (!percent_tenths(v, o.counted_by.quorum_tenths))
      return usage_error(err, "--quorum: нужен процент от 0 до 100 (50 или 66,7): "_866, v);
  } else if (missing) return lacks("после --quorum нужен процент"_866);
  else if ((v = value_of("--signers", argc, argv, i, missing)) != nullptr) {
    long long signers = 0;
    if (!whole_number(v, 0, 50, signers)) return usage_error(err, "--signers: нужно число членов от 0 до 50: "_866, v);
    o.signers = static_cast<int>(signers);
  } else if (missing) return lacks("после --signers нужно число"_866);
  else return usage_error(err, "неизвестный ключ: "_866, a);
  return 0;
}

}  // namespace

int protocol_command(int argc, char** argv, FILE* out, FILE* err) {
  protocol_options o;
  int count = 0;
  bool options_end = false;
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    if (!options_end && a[0] == '-' && a[1] != 0) {
      if (std::strcmp(a, "--") == 0) options_end = true;
      else if (int status = take_option(argc, argv, i, o, err); status != 0) return status;
      continue;
    }
    if (count == max_machines) return usage_error(err, "больше 4096 файлов итогов"_866, nullptr);
    paths[count++] = argv[i];
  }
  if (count == 0) return usage_error(err, "не указан ни один файл итогов или каталог"_866, nullptr);
  const protocol::rules& r = o.counted_by;
  if (r.by == protocol::rule::registered && r.registered < 0)
    return usage_error(err, "правилу registered нужно число имеющих право голоса: --registered N"_866, nullptr);
  if (r.quorum_tenths >= 0 && r.registered < 0)
    return usage_error(err, "кворуму нужно число имеющих право голоса: --registered N"_866, nullptr);
  if (o.form == format::pdf && o.output == nullptr && ::isatty(::fileno(out))) {
    complain(err, nullptr, nullptr, 0, "PDF на терминал не выводится: укажите -o ФАЙЛ или перенаправьте вывод"_866);
    return 2;
  }
  commission_key_count = 0;
  for (int k = 0; k < o.key_file_count; ++k)
    if (int status = read_key_file(o.key_files[k], err); status != 0) return status;
  int status = take_counts(paths, count, err);
  if (status == 0 && o.key_file_count > 0) status = refuse_unlisted_keys(err);
  if (status != 0) return status;
  if (r.registered >= 0 && ballot.totals.nvokar > r.registered) {
    char why[200];
    std::snprintf(why, sizeof why, "голосовали %d, больше, чем имеют право голоса (--registered %lld)"_866,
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
                       o.title != nullptr ? title : nullptr, made, o.signers};
  return o.form == format::pdf ? put_pdf_protocol(e, o, out, err) : put_text_protocol(e, o, out, err);
}

}  // namespace cli
