// `vokar verify`: what a commission runs before it trusts a machine's files.
// For each machine, one line a check: the count file's CRC-32, its
// signature (against its own key or the one given), the count's rules, the
// chain of the event log, the log's last line at the save against the count
// file, and the ballots cast in the log against the count's voters.
#include "commands.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "counts.h"
#include "language.h"
#include "log_chain.h"
#include "output.h"
#include "pc.h"

namespace cli {

namespace {

char given_key[65];  // lowercase hex; "" when no --key
char given_key_shown[20];
int failed;

record::count_record count;
record::count_error fault;
record::log_check chain;
record::log_chain chain_check_state;

// ---- One line a check ------------------------------------------------------------

// what: the check's name (lang::N_), said in the operator's language.
void put_check(FILE* out, const char* path, const char* leaf, const char* what) {
  put_path(out, path, leaf);
  std::fputs(": ", out);
  say_raw(out, lang::tr(what));
  std::fputs(": ", out);
}

void held(FILE* out, const char* path, const char* leaf, const char* what, const char* detail) {
  put_check(out, path, leaf, what);
  std::fputs("OK", out);
  if (detail != nullptr && detail[0] != 0) {
    std::fputs(" (", out);
    say_raw(out, detail);
    std::fputc(')', out);
  }
  std::fputc('\n', out);
}

void broke(FILE* out, const char* path, const char* leaf, const char* what, const char* why) {
  put_check(out, path, leaf, what);
  say_raw(out, lang::tr("ERROR: "));
  say_raw(out, why);
  std::fputc('\n', out);
  ++failed;
}

constexpr const char* crc_check = "CRC-32";
constexpr const char* signature_check = lang::N_("signature");
constexpr const char* rules_check = lang::N_("totals");
constexpr const char* chain_check = lang::N_("log chain");
constexpr const char* head_check = lang::N_("the log's last line at the save");
constexpr const char* casts_check = lang::N_("ballots cast");

// ---- The count file ----------------------------------------------------------------

void check_count(FILE* out, const machine& m, bool read) {
  char detail[400];
  if (!read && fault.fault == record::count_fault::checksum) {
    broke(out, m.path, m.leaf, crc_check, why_refused(fault.fault));
    broke(out, m.path, m.leaf, signature_check, lang::tr_for("signature", "not checked: the file is damaged"));
    broke(out, m.path, m.leaf, rules_check, lang::tr_for("totals", "not checked: the file is damaged"));
    return;
  }
  held(out, m.path, m.leaf, crc_check, nullptr);
  if (!read) {
    broke(out, m.path, m.leaf, signature_check, lang::tr_for("signature", "not checked: the file was not read"));
    char why[400];
    fault_text(fault, why, sizeof why);
    broke(out, m.path, m.leaf, rules_check, why);
    return;
  }
  if (count.public_key[0] == 0)
    broke(out, m.path, m.leaf, signature_check,
          lang::tr("the file is not signed: a change with a new CRC-32 cannot be found in it"));
  else {
    char shown[20];
    key_shown_form(count.public_key, shown);
    if (count.signature != record::signature_check::holds)
      broke(out, m.path, m.leaf, signature_check, lang::tr("the signature does not match"));
    else if (given_key[0] != 0 && std::strcmp(given_key, count.public_key) != 0) {
      std::snprintf(detail, sizeof detail, lang::tr("signed with another key: %s, not %s"), shown, given_key_shown);
      broke(out, m.path, m.leaf, signature_check, detail);
    } else {
      const char* whose = given_key[0] != 0 ? lang::tr("the key given") : lang::tr("key");
      std::snprintf(detail, sizeof detail, "%s %s", whose, shown);
      held(out, m.path, m.leaf, signature_check, detail);
    }
  }
  std::snprintf(detail, sizeof detail, lang::tr("voters %d"), count.ballot.totals.nvokar);
  held(out, m.path, m.leaf, rules_check, detail);
}

// ---- The event log -----------------------------------------------------------------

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

// The ballots cast that the log holds for the count file's election: from
// the last start with an empty count before the count file's line to the
// next one after it.
struct casts {
  long long counted;        // cast up to the count file's line, less those found not counted
  long long after;          // cast after it, in the same election
  long long first_after;    // the line of the first of those
};

// The event's name at a line's start: {"seq":N,"time":"...","event":"NAME"
bool event_is(const char* line, int len, const char* name) {
  constexpr const char* key = "\",\"event\":\"";
  const char* at = static_cast<const char*>(memmem(line, static_cast<std::size_t>(len), key, std::strlen(key)));
  if (at == nullptr) return false;
  at += std::strlen(key);
  std::size_t n = std::strlen(name);
  return static_cast<std::size_t>(line + len - at) > n && std::strncmp(at, name, n) == 0 && at[n] == '"';
}

unsigned char chunk[65536];
char log_line[4096];

// The log read once more from its start; false (errno) when it could not be.
bool count_casts(int fd, long long head_line, casts& c) {
  c = casts{};
  long long number = 0;
  int len = 0;
  bool ended = false;
  auto end_line = [&] {
    ++number;
    bool election_starts = event_is(log_line, len, "count_empty");
    if (number <= head_line) {
      if (election_starts) c.counted = 0;
      else if (event_is(log_line, len, "ballot_cast")) ++c.counted;
      else if (event_is(log_line, len, "cast_not_counted")) --c.counted;
    } else if (election_starts) ended = true;
    else if (event_is(log_line, len, "ballot_cast") && c.after++ == 0) c.first_after = number;
    else if (event_is(log_line, len, "cast_not_counted") && c.after > 0) --c.after;
    len = 0;
  };
  if (!pc::seek_raw(fd, 0)) return false;
  for (;;) {
    int got = pc::read_raw(fd, chunk, sizeof chunk);
    if (got < 0) return false;
    if (got == 0) break;
    for (int i = 0; i < got && !ended; ++i) {
      if (chunk[i] == '\n') end_line();
      else if (len < static_cast<int>(sizeof log_line)) log_line[len++] = static_cast<char>(chunk[i]);
    }
    if (ended) break;
  }
  if (len > 0 && !ended) end_line();
  return true;
}

// The chain of the log through its descriptor, as the program checks it.
void check_chain(int fd, const char* recorded_head) {
  record::chain_start(chain_check_state, recorded_head, false, chain);
  bool whole = true;
  for (;;) {
    int got = pc::read_raw(fd, chunk, sizeof chunk);
    if (got < 0) whole = false;
    if (got <= 0) break;
    record::chain_take(chain_check_state, chunk, got);
  }
  record::chain_finish(chain_check_state, whole);
}

const char* chain_fault(const char* why) {
  if (std::strcmp(why, "prev") == 0)
    return lang::tr("the hash of the line before does not match (a line was changed, removed or put in)");
  if (std::strcmp(why, "seq") == 0) return lang::tr("the line's number does not follow the one before");
  if (std::strcmp(why, "cut") == 0) return lang::tr("the log is cut short: it lacks the line the count file records");
  return lang::tr("a line not as vokar writes it");
}

void check_log(FILE* out, const machine& m, bool read) {
  const char* name = log_name(m);
  char detail[400];
  int fd = pc::open_to_read(name);
  if (fd < 0) {
    broke(out, name, nullptr, chain_check, errno == EINVAL ? lang::tr("not a regular file") : why_not_opened(errno));
    broke(out, name, nullptr, head_check, lang::tr_for("the log's last line", "not checked: no log"));
    broke(out, name, nullptr, casts_check, lang::tr_for("ballots cast", "not checked: no log"));
    return;
  }
  const char* recorded = read && count.format == 2 ? count.log_head : nullptr;
  check_chain(fd, recorded);
  if (!chain.found) {
    broke(out, name, nullptr, chain_check, why_not_opened(errno));
    broke(out, name, nullptr, head_check, lang::tr_for("the log's last line", "not checked: the log was not read"));
    broke(out, name, nullptr, casts_check, lang::tr_for("ballots cast", "not checked: the log was not read"));
    pc::close_raw(fd);
    return;
  }
  if (chain.first_break == 0) {
    std::snprintf(detail, sizeof detail, lang::tr("lines: %lld"), chain.lines);
    held(out, name, nullptr, chain_check, detail);
  } else {
    std::snprintf(detail, sizeof detail, lang::tr("line %lld: %s; breaks in all: %lld"), chain.first_break,
                  chain_fault(chain.why), chain.breaks);
    broke(out, name, nullptr, chain_check, detail);
  }
  if (!read) {
    broke(out, name, nullptr, head_check,
          lang::tr_for("the log's last line", "not checked: the count file was not read"));
    broke(out, name, nullptr, casts_check, lang::tr_for("ballots cast", "not checked: the count file was not read"));
    pc::close_raw(fd);
    return;
  }
  long long head_line = 0;
  if (count.format != 2) broke(out, name, nullptr, head_check, lang::tr("a count file of format 1 records no log"));
  else if (count.log_head[0] == 0) {
    held(out, name, nullptr, head_check, lang::tr("there was no log yet at the save"));
  } else if (chain.head_line == 0) {
    broke(out, name, nullptr, head_check,
          lang::tr("the line the count file records is not in the log: the log was cut short or changed"));
  } else {
    head_line = chain.head_line;
    std::snprintf(detail, sizeof detail, lang::tr("line %lld"), head_line);
    held(out, name, nullptr, head_check, detail);
  }
  if (count.format == 2 && count.log_head[0] != 0 && head_line == 0) {
    broke(out, name, nullptr, casts_check,
          lang::tr_for("ballots cast", "not checked: the log lacks the line of the last save"));
    pc::close_raw(fd);
    return;
  }
  casts c{};
  bool counted = count_casts(fd, head_line, c);
  int error = errno;
  pc::close_raw(fd);
  if (!counted) {
    broke(out, name, nullptr, casts_check, why_not_opened(error));
    return;
  }
  if (c.counted != count.ballot.totals.nvokar) {
    std::snprintf(detail, sizeof detail, lang::tr("%lld in the log, %d voters in the count file"), c.counted,
                  count.ballot.totals.nvokar);
    broke(out, name, nullptr, casts_check, detail);
  } else if (c.after > 0) {
    std::snprintf(detail, sizeof detail, lang::tr("line %lld: a ballot cast after the count's last save"),
                  c.first_after);
    broke(out, name, nullptr, casts_check, detail);
  } else {
    std::snprintf(detail, sizeof detail, lang::tr("%lld, as in the count file"), c.counted);
    held(out, name, nullptr, casts_check, detail);
  }
}

// ---- --key FILE ----------------------------------------------------------------------

// vokar.pub: 64 hex digits on one line. 0, or the status with the message said.
int read_given_key(const char* name, FILE* err) {
  int fd = pc::open_to_read(name);
  if (fd < 0) {
    complain(err, name, nullptr, 0, errno == EINVAL ? lang::tr("not a regular file") : why_not_opened(errno));
    return 2;
  }
  char text[80];
  int got = pc::read_raw(fd, text, sizeof text);
  int error = errno;
  pc::close_raw(fd);
  if (got < 0) {
    complain(err, name, nullptr, 0, why_not_opened(error));
    return 2;
  }
  int n = got;
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) --n;
  unsigned char key[32];
  if (n != 64 || !record::from_hex(text, key, sizeof key)) {
    complain(err, name, nullptr, 0, lang::tr("not a vokar public key (one line of 64 hex digits)"));
    return 2;
  }
  record::to_hex(key, sizeof key, given_key);
  key_shown_form(given_key, given_key_shown);
  return 0;
}

}  // namespace

int verify(const command_line& line, FILE* out, FILE* err) {
  given_key[0] = 0;
  failed = 0;
  const char* key_file = line.values[0];
  if (!record::crypto_ready()) {
    complain(err, nullptr, nullptr, 0, lang::tr("the cryptography library (libsodium) does not start"));
    return 2;
  }
  if (key_file != nullptr)
    if (int status = read_given_key(key_file, err); status != 0) return status;
  int unreadable = 0;
  for (int i = 0; i < line.count; ++i) {
    machine m{};
    m.path = line.paths[i];
    int status = read_count(m, count, fault, err);
    if (status == 2) {
      ++unreadable;
      continue;
    }
    bool read = status == 0;
    check_count(out, m, read);
    check_log(out, m, read);
  }
  if (failed == 0 && unreadable == 0) say_raw(out, lang::tr("Every check passed.\n"));
  else {
    std::fprintf(out, lang::tr("Checks failed: %d.\n"), failed + unreadable);
  }
  int status = output_done(out, err);
  if (status != 0) return status;
  return unreadable > 0 ? 2 : failed > 0 ? 1 : 0;
}

}  // namespace cli
