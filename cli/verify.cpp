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
#include "cp866.h"
#include "evidence.h"
#include "log_chain.h"
#include "output.h"
#include "pc.h"

namespace cli {

namespace {

int failed;
// What each count file taken says beyond itself, in the order of the paths.
evidence verified[max_machines];
int verified_count;

record::count_record count;
record::count_error fault;
record::log_check chain;
record::log_chain chain_check_state;

// ---- One line a check ------------------------------------------------------------

void put_check(FILE* out, const char* path, const char* leaf, const char* what866) {
  if (trial_counts) say(out, "ПРОБА: "_866);  // every check of a trial's files says so
  put_path(out, path, leaf);
  std::fputs(": ", out);
  say(out, what866);
  std::fputs(": ", out);
}

void held(FILE* out, const char* path, const char* leaf, const char* what866, const char* detail866) {
  put_check(out, path, leaf, what866);
  std::fputs("OK", out);
  if (detail866 != nullptr && detail866[0] != 0) {
    std::fputs(" (", out);
    say(out, detail866);
    std::fputc(')', out);
  }
  std::fputc('\n', out);
}

void broke(FILE* out, const char* path, const char* leaf, const char* what866, const char* why866) {
  put_check(out, path, leaf, what866);
  say(out, "ОШИБКА: "_866);
  say(out, why866);
  std::fputc('\n', out);
  ++failed;
}

// What a commission must look at, but no fault of the files.
void warned(FILE* out, const char* path, const char* leaf, const char* what866, const char* why866) {
  put_check(out, path, leaf, what866);
  say(out, "ВНИМАНИЕ: "_866);
  say(out, why866);
  std::fputc('\n', out);
}

constexpr const char* crc_check = "CRC-32"_866;
constexpr const char* signature_check = "подпись"_866;
constexpr const char* rules_check = "итоги"_866;
constexpr const char* chain_check = "цепочка журнала"_866;
constexpr const char* head_check = "последняя запись журнала при сохранении"_866;
constexpr const char* casts_check = "поданные бюллетени"_866;
constexpr const char* commission_check = "ключ комиссии"_866;
constexpr const char* state_check = "состояние"_866;
constexpr const char* machine_check = "одна машина"_866;
constexpr const char* keys_check = "ключи комиссии"_866;

// ---- The count file ----------------------------------------------------------------

void check_count(FILE* out, const machine& m, bool read) {
  char detail[200];
  if (!read && !m.count_head &&
      (fault.fault == record::count_fault::checksum || fault.fault == record::count_fault::head)) {
    broke(out, m.path, m.leaf, crc_check, why_refused(fault.fault, false));
    broke(out, m.path, m.leaf, signature_check, "не проверена: не файл итогов"_866);
    broke(out, m.path, m.leaf, rules_check, "не проверены: не файл итогов"_866);
    return;
  }
  if (!read && fault.fault == record::count_fault::checksum) {
    broke(out, m.path, m.leaf, crc_check, why_refused(fault.fault));
    broke(out, m.path, m.leaf, signature_check, "не проверена: файл поврежден"_866);
    broke(out, m.path, m.leaf, rules_check, "не проверены: файл поврежден"_866);
    return;
  }
  held(out, m.path, m.leaf, crc_check, nullptr);
  if (!read) {
    broke(out, m.path, m.leaf, signature_check, "не проверена: файл не прочитан"_866);
    char why[200];
    fault_text(fault, why, sizeof why);
    broke(out, m.path, m.leaf, rules_check, why);
    return;
  }
  if (count.public_key[0] == 0)
    broke(out, m.path, m.leaf, signature_check,
          "файл не подписан: изменение с новым CRC-32 в нем не обнаружить"_866);
  else {
    char shown[20];
    key_shown_form(count.public_key, shown);
    if (count.signature != record::signature_check::holds)
      broke(out, m.path, m.leaf, signature_check, "подпись не совпадает"_866);
    else if (commission_keys.count > 0 && listed(commission_keys, count.public_key) < 0) {
      std::snprintf(detail, sizeof detail, "подписан другим ключом: %s, его нет среди заданных (--key)"_866, shown);
      broke(out, m.path, m.leaf, signature_check, detail);
    } else {
      std::snprintf(detail, sizeof detail, "%s %s"_866, commission_keys.count > 0 ? "заданный ключ"_866 : "ключ"_866,
                    shown);
      held(out, m.path, m.leaf, signature_check, detail);
    }
  }
  std::snprintf(detail, sizeof detail, "голосовали %d"_866, count.ballot.totals.nvokar);
  held(out, m.path, m.leaf, rules_check, detail);
}

// ---- Across the files and against the commission ------------------------------------

// The key checked against the commission's, the state the count was left
// in, and whether an earlier path is the same machine's.
void check_evidence(FILE* out, const machine& m) {
  char detail[240];
  int i = verified_count++;
  evidence& e = verified[i];
  e = evidence{};
  e.path = m.path;
  e.leaf = m.leaf;
  learn(e, count);
  bool signature_held = count.public_key[0] != 0 && count.signature == record::signature_check::holds;
  if (commission_keys.count == 0 && signature_held) {
    std::snprintf(detail, sizeof detail,
                  "не сверен: --key не задан; файл подписан ключом %s, а чей это ключ, проверяет только --key"_866,
                  e.key_shown);
    broke(out, m.path, m.leaf, commission_check, detail);
  } else if (commission_keys.count > 0 && signature_held && listed(commission_keys, e.public_key) >= 0) {
    const evidence* other = nullptr;
    if (key_fault(e, i, verified, &other) != nullptr && other != nullptr) {
      put_check(out, m.path, m.leaf, commission_check);
      say(out, "ОШИБКА: ключом "_866);
      std::fputs(e.key_shown, out);
      say(out, " уже подписан "_866);
      put_path(out, other->path, other->leaf);
      say(out, ": у одной машины два файла итогов\n"_866);
      ++failed;
    } else {
      int k = listed(commission_keys, e.public_key);
      put_check(out, m.path, m.leaf, commission_check);
      std::fputs("OK (", out);
      std::fputs(e.key_shown, out);
      say(out, " из "_866);
      put_path(out, commission_keys.from[k], nullptr);
      std::fputs(")\n", out);
    }
  }
  if (e.state == count_state::ended) held(out, m.path, m.leaf, state_check, state_text(e.state));
  else if (!e.log.read)
    warned(out, m.path, m.leaf, state_check, "итоги не закрыты? журнала рядом нет, не проверить"_866);
  else warned(out, m.path, m.leaf, state_check, state_text(e.state));
  const char* why = nullptr;
  if (const evidence* earlier = same_machine_before(verified, i, &why)) {
    put_check(out, m.path, m.leaf, machine_check);
    say(out, "ОШИБКА: та же машина, что и "_866);
    put_path(out, earlier->path, earlier->leaf);
    std::fputs(" (", out);
    say(out, why);
    std::fputs(")\n", out);
    ++failed;
  }
}

// Each key of the commission's that signed none of the files.
void check_keys_handed_in(FILE* out) {
  for (int k = next_missing_key(0); k >= 0; k = next_missing_key(k + 1)) {
    char why[160], shown[20];
    key_shown_form(commission_keys.keys[k], shown);
    std::snprintf(why, sizeof why, "машина с ключом %s не сдана: ни один файл итогов им не подписан"_866, shown);
    broke(out, commission_keys.from[k], nullptr, keys_check, why);
  }
}

// ---- The event log -----------------------------------------------------------------

const char* log_name(const machine& m) { return log_beside(m.path, m.leaf); }

// The ballots cast that the log holds for the count file's election: from
// the last start with an empty count before the count file's line to the
// next one after it.
struct casts {
  long long counted;        // cast up to the count file's line, less those found not counted
  long long after;          // cast after it, in the same election
  long long first_after;    // the line of the first of those
};

// The event's name at a line's start: {"seq":N,"time":"...","event":"NAME";
// its length, 0 where the line has none.
int event_of(const char* line, int len, const char*& name) {
  constexpr const char* key = "\",\"event\":\"";
  const char* at = static_cast<const char*>(memmem(line, static_cast<std::size_t>(len), key, std::strlen(key)));
  if (at == nullptr) return 0;
  name = at + std::strlen(key);
  const char* end = static_cast<const char*>(std::memchr(name, '"', static_cast<std::size_t>(line + len - name)));
  return end == nullptr ? 0 : static_cast<int>(end - name);
}

bool named(const char* event, int length, const char* name) {
  return static_cast<std::size_t>(length) == std::strlen(name) && std::memcmp(event, name, std::strlen(name)) == 0;
}

unsigned char chunk[65536];
char log_line[4096];

// The log read once more from its start; false (errno) when it could not be.
bool count_casts(int fd, long long head_line, casts& c) {
  c = casts{};
  long long number = 0;
  int len = 0;  // of the line begun in an earlier chunk, kept in log_line
  bool ended = false;
  auto end_line = [&](const char* line, int length) {
    ++number;
    // The other election's lines in the same log are not this count's.
    if (record::trial_line(line, length) != count.trial) return;
    const char* event = nullptr;
    int event_len = event_of(line, length, event);
    bool election_starts = named(event, event_len, "count_empty");
    bool cast = !election_starts && named(event, event_len, "ballot_cast");
    bool not_counted = !election_starts && !cast && named(event, event_len, "cast_not_counted");
    if (number <= head_line) {
      if (election_starts) c.counted = 0;
      else if (cast) ++c.counted;
      else if (not_counted) --c.counted;
    } else if (election_starts) ended = true;
    else if (cast && c.after++ == 0) c.first_after = number;
    else if (not_counted && c.after > 0) --c.after;
  };
  // A line's first bytes are enough to name its event.
  auto keep = [&](const unsigned char* bytes, int length) {
    int n = length < static_cast<int>(sizeof log_line) - len ? length : static_cast<int>(sizeof log_line) - len;
    std::memcpy(log_line + len, bytes, static_cast<std::size_t>(n));
    len += n;
  };
  if (!pc::seek_raw(fd, 0)) return false;
  for (;;) {
    int got = pc::read_raw(fd, chunk, sizeof chunk);
    if (got < 0) return false;
    if (got == 0) break;
    for (int at = 0; at < got && !ended;) {
      auto* end = static_cast<unsigned char*>(std::memchr(chunk + at, '\n', static_cast<std::size_t>(got - at)));
      int upto = end != nullptr ? static_cast<int>(end - chunk) : got;
      if (end != nullptr && len == 0) {
        int whole = upto - at < static_cast<int>(sizeof log_line) ? upto - at : static_cast<int>(sizeof log_line);
        end_line(reinterpret_cast<const char*>(chunk + at), whole);
      } else {
        keep(chunk + at, upto - at);
        if (end != nullptr) {
          end_line(log_line, len);
          len = 0;
        }
      }
      at = upto + 1;
    }
    if (ended) break;
  }
  if (len > 0 && !ended) end_line(log_line, len);
  return true;
}

// The chain of the log through its descriptor, as the program checks it.
void check_chain(int fd, const char* recorded_head) {
  record::chain_start(chain_check_state, recorded_head, false, chain);
  chain_check_state.trial = count.trial;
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
  if (std::strcmp(why, "prev") == 0) return "хеш предыдущей строки не совпадает (строку изменили, убрали или вставили)"_866;
  if (std::strcmp(why, "seq") == 0) return "номер строки не следует за предыдущим"_866;
  if (std::strcmp(why, "cut") == 0) return "журнал обрезан: в нем нет строки, записанной в файл итогов"_866;
  return "строка не такая, какой ее пишет vokar"_866;
}

void check_log(FILE* out, const machine& m, bool read) {
  const char* name = log_name(m);
  char detail[200];
  int fd = pc::open_to_read(name);
  if (fd < 0) {
    broke(out, name, nullptr, chain_check, errno == EINVAL ? "не обычный файл"_866 : why_not_opened(errno));
    broke(out, name, nullptr, head_check, "не проверена: нет журнала"_866);
    broke(out, name, nullptr, casts_check, "не проверены: нет журнала"_866);
    return;
  }
  const char* recorded = read && count.format == 2 ? count.log_head : nullptr;
  check_chain(fd, recorded);
  if (!chain.found) {
    broke(out, name, nullptr, chain_check, why_not_opened(errno));
    broke(out, name, nullptr, head_check, "не проверена: журнал не прочитан"_866);
    broke(out, name, nullptr, casts_check, "не проверены: журнал не прочитан"_866);
    pc::close_raw(fd);
    return;
  }
  if (chain.first_break == 0) {
    std::snprintf(detail, sizeof detail, "строк: %lld"_866, chain.lines);
    held(out, name, nullptr, chain_check, detail);
  } else {
    std::snprintf(detail, sizeof detail, "строка %lld: %s; всего разрывов: %lld"_866, chain.first_break,
                  chain_fault(chain.why), chain.breaks);
    broke(out, name, nullptr, chain_check, detail);
  }
  if (!read) {
    broke(out, name, nullptr, head_check, "не проверена: файл итогов не прочитан"_866);
    broke(out, name, nullptr, casts_check, "не проверены: файл итогов не прочитан"_866);
    pc::close_raw(fd);
    return;
  }
  long long head_line = 0;
  // The rule the program's start refuses an earlier count by.
  const record::save_trail& later = chain.after_head;
  if (count.format != 2) broke(out, name, nullptr, head_check, "файл итогов формата 1 не записывает журнал"_866);
  else if (count.log_head[0] != 0 && chain.head_line == 0) {
    broke(out, name, nullptr, head_check,
          "строки, записанной в файл итогов, в журнале нет: журнал обрезан или изменен"_866);
  } else if (later.saved != 0) {
    head_line = chain.head_line;
    std::snprintf(detail, sizeof detail, "строка %lld (%s) сохранена после строки %lld, записанной в файл итогов: "
                  "это более ранние итоги"_866, later.saved, later.saved_event, head_line);
    broke(out, name, nullptr, head_check, detail);
  } else if (count.log_head[0] == 0) {
    held(out, name, nullptr, head_check, "журнала при сохранении еще не было"_866);
  } else {
    head_line = chain.head_line;
    std::snprintf(detail, sizeof detail, "строка %lld"_866, head_line);
    held(out, name, nullptr, head_check, detail);
  }
  if (count.format == 2 && count.log_head[0] != 0 && head_line == 0) {
    broke(out, name, nullptr, casts_check, "не проверены: в журнале нет строки последнего сохранения"_866);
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
    std::snprintf(detail, sizeof detail, "в журнале %lld, в файле итогов голосовали %d"_866, c.counted,
                  count.ballot.totals.nvokar);
    broke(out, name, nullptr, casts_check, detail);
  } else if (c.after > 0) {
    std::snprintf(detail, sizeof detail, "строка %lld: бюллетень подан после последнего сохранения итогов"_866,
                  c.first_after);
    broke(out, name, nullptr, casts_check, detail);
  } else {
    std::snprintf(detail, sizeof detail, "%lld, как в файле итогов"_866, c.counted);
    held(out, name, nullptr, casts_check, detail);
  }
}

}  // namespace

int verify(const command_line& line, FILE* out, FILE* err) {
  failed = 0;
  verified_count = 0;
  trial_counts = line.values[1] != nullptr;
  forget_modes();
  if (!record::crypto_ready()) {
    complain(err, nullptr, nullptr, 0, "библиотека криптографии (libsodium) не запускается"_866);
    return 2;
  }
  record::use_libcrypto_sha256();  // every line of every log hashed: the processor's SHA instructions
  if (int status = read_key_files(line.every[0], line.times[0], err); status != 0) return status;
  int unreadable = 0, refused = 0;
  for (int i = 0; i < line.count; ++i) {
    machine m{};
    m.path = line.paths[i];
    int status = read_count(m, count, fault, err);
    if (status == status_check_said || (status == 0 && refused_for_mode(m, count.trial, err))) {
      ++refused;
      continue;
    }
    if (status == 2) {
      ++unreadable;
      continue;
    }
    bool read = status == 0;
    check_count(out, m, read);
    if (read) check_evidence(out, m);
    check_log(out, m, read);
  }
  check_keys_handed_in(out);
  failed += refused;
  if (trial_counts) say(out, "ПРОБА: "_866);
  if (failed == 0 && unreadable == 0) say(out, "Все проверки пройдены.\n"_866);
  else {
    char summary[120];
    std::snprintf(summary, sizeof summary, "Не пройдено проверок: %d.\n"_866, failed + unreadable);
    say(out, summary);
  }
  int status = output_done(out, err);
  if (status != 0) return status;
  return unreadable > 0 ? 2 : failed > 0 ? 1 : 0;
}

}  // namespace cli
