// The count on disk: vokar.sav, the whole ballot store in text that a person
// can read (code page 866, CR LF lines), then the ballot's fingerprint, the
// log's head and, with a machine key, the key and a signature; closed by a
// CRC-32 of the rest. Nothing per ballot and no times: only what memory holds.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cp866.h"
#include "language.h"
#include "pc.h"
#include "record.h"
#include "vokar.h"

namespace app {

namespace {

constexpr const char* count_file = "vokar.sav";
// Held by the program that keeps the count of this directory, for its life.
constexpr const char* lock_file = "vokar.lock";
// Where a save writes before the rename that makes it vokar.sav.
constexpr const char* written_file = "vokar.sav.tmp";
// Ended counts are kept as vokar.old, vokar.old2... and never replaced.
constexpr int most_ended = 99;

void ended_name(int i, char* into, int size) {
  if (i == 1) std::snprintf(into, static_cast<size_t>(size), "vokar.old");
  else std::snprintf(into, static_cast<size_t>(size), "vokar.old%d", i);
}

// Which of those names this is: 0 for none of them.
int ended_number(const char* name) {
  constexpr const char* stem = "vokar.old";
  constexpr int stem_length = 9;
  if (std::strncmp(name, stem, stem_length) != 0) return 0;
  const char* digits = name + stem_length;
  if (digits[0] == 0) return 1;
  if (digits[0] < '1' || digits[0] > '9') return 0;
  int number = 0;
  for (; *digits >= '0' && *digits <= '9' && number <= most_ended; ++digits) number = number * 10 + (*digits - '0');
  return *digits == 0 && number >= 2 && number <= most_ended ? number : 0;
}

constexpr const char* head_line = "ВОКАР: итоги голосования, формат 2"_866;
constexpr const char* head_line_1 = "ВОКАР: итоги голосования, формат 1"_866;  // still read
constexpr const char* state_lines[3] = {"СОСТОЯНИЕ: меню"_866, "СОСТОЯНИЕ: в кабине"_866,
                                        "СОСТОЯНИЕ: заперто"_866};
constexpr const char* wrong_label = "НЕВЕРНЫХ КОДОВ: "_866;
constexpr const char* voters_label = "ГОЛОСОВАЛИ: "_866;
constexpr const char* topics_label = "ТЕМ: "_866;
constexpr const char* topic_label = "ТЕМА "_866;
constexpr const char* candidates_label = ", КАНДИДАТОВ "_866;
constexpr const char* total_label = "ИТОГ "_866;
constexpr const char* yes_label = " ЗА "_866;
constexpr const char* no_label = " ПРОТИВ "_866;
constexpr const char* vozd_label = " ВОЗД "_866;
constexpr const char* fingerprint_label = "ОТПЕЧАТОК: "_866;
constexpr const char* log_label = "ЖУРНАЛ: "_866;
constexpr const char* no_log = "нет"_866;
constexpr const char* key_label = "КЛЮЧ: "_866;
constexpr const char* signature_label = "ПОДПИСЬ: "_866;
constexpr const char* crc_label = "CRC-32: ";

constexpr int most = most_count;  // any count the file holds

// A store that a file was read into, taken only when the whole file is good.
count_record scratch;

// Text of the file, line ends as '\n' (13 10 on the disk).
constexpr int text_size = 32768;
char text[text_size];
int text_len;

// The bytes as the file layer stores them, every line end as 13 10: what
// the signature covers.
unsigned char disk_bytes[2 * text_size];

int as_on_disk(const char* s, int len) {
  return pc::stored_bytes(s, len, reinterpret_cast<char*>(disk_bytes), sizeof disk_bytes);
}

// ---- Writing ------------------------------------------------------------------

void put(const char* format, ...) __attribute__((format(printf, 1, 2)));
void put(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int room = text_size - text_len;
  int wrote = std::vsnprintf(text + text_len, static_cast<size_t>(room), format, args);
  va_end(args);
  text_len = wrote < 0 || wrote >= room ? text_size : text_len + wrote;
}

void compose() {
  text_len = 0;
  put("%s\n%s\n", head_line, state_lines[static_cast<int>(state)]);
  put("%s%d\n%s%d\n%s%d\n", wrong_label, wrong_codes, voters_label, nvokar, topics_label, topics());
  for (int t = 0; t < topics(); ++t)
    put("%s%d%s%d: %.43s\n", topic_label, t + 1, candidates_label, candidates(t), zag_spiska[t]);
  for (int t = 0; t < max_topics; ++t)
    for (int k = 0; k < max_candidates; ++k) {
      bool defined = k < candidates(t);  // none for a topic not in use
      if (!defined && sumyes[t][k] == 0 && sumno[t][k] == 0 && sumvozd[t][k] == 0) continue;
      put("%s%d.%d%s%d%s%d%s%d", total_label, t + 1, k + 1, yes_label, sumyes[t][k], no_label, sumno[t][k],
          vozd_label, sumvozd[t][k]);
      if (defined) put(": %.91s", kand[t][k]);
      put("\n");
    }
  digest_hex fingerprint;
  ballot_fingerprint(fingerprint);
  put("%s%s\n", fingerprint_label, fingerprint);
  put("%s%s\n", log_label, log_head()[0] != 0 ? log_head() : no_log);
  if (have_machine_key() && text_len < text_size) {
    put("%s%s\n", key_label, machine_public_key());
    char signature[signature_hex_size];
    int signed_length = as_on_disk(text, text_len);
    sign_with_machine_key(disk_bytes, static_cast<std::size_t>(signed_length), signature);
    put("%s%s\n", signature_label, signature);
  }
  int body = text_len;
  put("%s%08X\n", crc_label, pc::stored_crc32(text, body));
}

// A vokar.sav that could not be moved out of the way is never written over.
bool count_blocked = false;

// ---- Reading ------------------------------------------------------------------

struct cursor {
  const char* p;
  bool ok;
};

// A count with a minus sign: said apart from other faults of form, since a
// negative total is what an edit, not damage, leaves.
bool minus_seen;

// Why the file is not taken, and on which line (counted from 1; 0: none).
bool refuse(count_fault why, int line) {
  if (why == count_fault::form && minus_seen) why = count_fault::negative;
  count_fault_found = why;
  count_fault_line = line;
  return false;
}

void expect(cursor& c, const char* literal) {
  std::size_t len = std::strlen(literal);
  if (c.ok && std::strncmp(c.p, literal, len) == 0) c.p += len;
  else c.ok = false;
}

int number(cursor& c, int limit) {
  if (c.ok && *c.p == '-') minus_seen = true;
  int v = 0, digits = 0;
  while (c.ok && *c.p >= '0' && *c.p <= '9' && digits < 10) {
    v = digits < 9 ? v * 10 + (*c.p - '0') : most + 1;
    ++c.p;
    ++digits;
  }
  if (digits == 0 || v > limit) c.ok = false;
  return c.ok ? v : 0;
}

// The rest of the line, at most size - 1 bytes: a title or a name, which
// holds no control byte wherever it comes from.
void word(cursor& c, char* into, int size) {
  std::size_t len = std::strlen(c.p);
  if (!c.ok || len > static_cast<std::size_t>(size - 1)) {
    c.ok = false;
    return;
  }
  for (std::size_t i = 0; i < len; ++i)
    if (is_control_byte(static_cast<unsigned char>(c.p[i]))) {
      c.ok = false;
      return;
    }
  std::memcpy(into, c.p, len + 1);
  c.p += len;
}

bool ends(const cursor& c) { return c.ok && *c.p == 0; }

// Cuts the text into lines in place; the lines' starts.
// The head, the state, the wrong codes, the voters, the topics, the CRC and
// room for two more; a line a topic and a candidate; the fingerprint, the
// log's head, the key and the signature.
constexpr int max_lines = 8 + max_topics + max_topics * max_candidates + 4;
char* lines[max_lines];

int split_lines(char* s, int len) {
  if (len == 0 || s[len - 1] != '\n') return -1;
  int count = 0;
  for (char* p = s; p < s + len;) {
    if (count == max_lines) return -1;
    lines[count++] = p;
    char* end = static_cast<char*>(std::memchr(p, '\n', static_cast<size_t>(s + len - p)));
    *end = 0;
    if (std::memchr(p, 0, static_cast<size_t>(end - p)) != nullptr) return -1;
    p = end + 1;
  }
  return count;
}

// 64 (or 128) hex digits to the end of the line.
bool hex_line(const char* line, const char* label, int digits, char* into) {
  cursor c{line, true};
  expect(c, label);
  if (!c.ok || std::strlen(c.p) != static_cast<std::size_t>(digits)) return false;
  for (int k = 0; k < digits; ++k) {
    char h = c.p[k];
    if (!((h >= '0' && h <= '9') || (h >= 'a' && h <= 'f'))) return false;
  }
  std::memcpy(into, c.p, static_cast<std::size_t>(digits) + 1);
  return true;
}

// The fingerprint must be that of the definition the file holds.
bool parse_tail(int i, bool is_signed, bool key_alone, int signed_length, count_record& r) {
  if (!hex_line(lines[i], fingerprint_label, 64, r.fingerprint)) return refuse(count_fault::form, i + 1);
  digest_hex own;
  fingerprint_of(r.ballot.definition, own);
  if (std::strcmp(own, r.fingerprint) != 0) return refuse(count_fault::fingerprint, i + 1);
  ++i;
  cursor c{lines[i], true};
  expect(c, log_label);
  if (!(c.ok && std::strcmp(c.p, no_log) == 0) && !hex_line(lines[i], log_label, 64, r.log_head))
    return refuse(count_fault::form, i + 1);
  ++i;
  r.signature = signature_check::unsigned_file;
  if (key_alone) {
    r.signature = signature_check::fails;
    return hex_line(lines[i], key_label, 64, r.public_key) || refuse(count_fault::form, i + 1);
  }
  if (!is_signed) return true;
  char signature[signature_hex_size];
  if (!hex_line(lines[i], key_label, 64, r.public_key)) return refuse(count_fault::form, i + 1);
  if (!hex_line(lines[i + 1], signature_label, 128, signature)) return refuse(count_fault::form, i + 2);
  r.signature = signature_holds(disk_bytes, static_cast<std::size_t>(signed_length), signature, r.public_key)
                    ? signature_check::holds
                    : signature_check::fails;
  return true;
}

bool parse(char* s, int len, count_record& r) {
  r = {};
  blank_titles(r.ballot.definition);
  ballot_definition& d = r.ballot.definition;
  ballot_totals& b = r.ballot.totals;
  minus_seen = false;
  // The checksum covers every byte before its own line.
  int body = len - 1;
  while (body > 0 && s[body - 1] != '\n') --body;
  unsigned body_crc = pc::stored_crc32(s, body < 0 ? 0 : body);
  // A signature covers every byte before its own line, the line before the checksum's.
  int signature_at = body - 1;
  while (signature_at > 0 && s[signature_at - 1] != '\n') --signature_at;
  bool is_signed = signature_at >= 0 && body > 0 &&
                   std::strncmp(s + signature_at, signature_label, std::strlen(signature_label)) == 0;
  int signed_length = is_signed ? as_on_disk(s, signature_at) : 0;
  int count = split_lines(s, len);
  if (count < 6) return refuse(count_fault::checksum, 0);
  cursor c{lines[count - 1], true};
  expect(c, crc_label);
  unsigned crc = 0;
  for (int i = 0; i < 8 && c.ok; ++i, ++c.p) {
    char h = *c.p;
    int d = h >= '0' && h <= '9' ? h - '0' : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
    if (d < 0) c.ok = false;
    else crc = crc << 4 | static_cast<unsigned>(d);
  }
  if (!ends(c) || crc != body_crc) return refuse(count_fault::checksum, 0);

  int i = 0;
  r.format = std::strcmp(lines[i], head_line) == 0 ? 2 : std::strcmp(lines[i], head_line_1) == 0 ? 1 : 0;
  ++i;
  if (r.format == 0) return refuse(count_fault::head, 1);
  if (r.format == 1 && is_signed) return refuse(count_fault::form, count - 1);
  // The lines after the totals: the fingerprint, the log's head, the key and the signature.
  // A key without its signature: a signature taken out, which does not hold.
  bool key_alone = !is_signed && r.format == 2 && count >= 3 &&
                   std::strncmp(lines[count - 2], key_label, std::strlen(key_label)) == 0;
  int tail = r.format == 1 ? 0 : is_signed ? 4 : key_alone ? 3 : 2;
  int totals_end = count - 1 - tail;
  if (totals_end < 5) return refuse(count_fault::form, 0);
  int st = 0;
  while (st < 3 && std::strcmp(lines[i], state_lines[st]) != 0) ++st;
  if (st == 3) return refuse(count_fault::form, i + 1);
  r.state = static_cast<machine_state>(st);
  ++i;
  c = {lines[i++], true};
  expect(c, wrong_label);
  r.wrong_codes = number(c, most);
  if (!ends(c)) return refuse(count_fault::form, i);
  c = {lines[i++], true};
  expect(c, voters_label);
  b.nvokar = number(c, most);
  if (!ends(c)) return refuse(count_fault::form, i);
  c = {lines[i++], true};
  expect(c, topics_label);
  d.nspiska = static_cast<short>(number(c, max_topics));
  if (!ends(c)) return refuse(count_fault::form, i);
  for (int t = 0; t < d.nspiska; ++t) {
    if (i >= totals_end) return refuse(count_fault::form, i + 1);
    c = {lines[i++], true};
    expect(c, topic_label);
    if (number(c, max_topics) != t + 1) return refuse(count_fault::form, i);
    expect(c, candidates_label);
    d.n[t] = static_cast<short>(number(c, max_candidates));
    expect(c, ": ");
    word(c, d.zag_spiska[t], title_size);
    if (!ends(c)) return refuse(count_fault::form, i);
  }
  int last_slot = -1, named = 0, to_name = 0;
  for (int t = 0; t < d.nspiska; ++t) to_name += d.n[t];
  for (; i < totals_end; ++i) {
    c = {lines[i], true};
    expect(c, total_label);
    int t = number(c, max_topics) - 1;
    expect(c, ".");
    int k = number(c, max_candidates) - 1;
    if (!c.ok || t < 0 || k < 0 || t * max_candidates + k <= last_slot) return refuse(count_fault::form, i + 1);
    last_slot = t * max_candidates + k;
    expect(c, yes_label);
    b.sumyes[t][k] = number(c, most);
    expect(c, no_label);
    b.sumno[t][k] = number(c, most);
    expect(c, vozd_label);
    b.sumvozd[t][k] = number(c, most);
    // No candidate holds more marks than there were ballots.
    long long marks = 0LL + b.sumyes[t][k] + b.sumno[t][k] + b.sumvozd[t][k];
    if (c.ok && marks > b.nvokar) return refuse(count_fault::over_voters, i + 1);
    if (t < d.nspiska && k < d.n[t]) {
      expect(c, ": ");
      word(c, d.kand[t][k], name_size);
      ++named;
    }
    if (!ends(c)) return refuse(count_fault::form, i + 1);
  }
  if (named != to_name) return refuse(count_fault::form, i);
  return r.format == 1 || parse_tail(i, is_signed, key_alone, signed_length, r);
}

}  // namespace

namespace {

char damaged_kept_as[16];

// Moves a damaged count file to the first free name of vokar.bad, vokar.bad2...
bool keep_damaged(const char* name) {
  for (int i = 1; i <= 99; ++i) {
    char kept_as[sizeof damaged_kept_as];
    if (i == 1) std::snprintf(kept_as, sizeof kept_as, "vokar.bad");
    else std::snprintf(kept_as, sizeof kept_as, "vokar.bad%d", i);
    if (pc::rename(name, kept_as, true)) {
      std::strcpy(damaged_kept_as, kept_as);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}


// Saves that failed in a row: the first is logged, and the first that
// succeeds after them.
int failed_saves = 0;

void note_save(bool saved) {
  save_failed = !saved;
  if (!saved && failed_saves++ == 0) {
    log_begin("save_failed");
    log_end();
  }
  if (saved && failed_saves > 0) {
    log_begin("save_recovered");
    log_number("failed_saves", failed_saves);
    log_end();
    failed_saves = 0;
  }
}

// Whether a count file that reads well may still not be taken: on a
// machine with a key only a file it signed is; without one, a signature
// that does not hold for the file's own key is refused too.
bool signature_refuses(const count_record& r) {
  if (have_machine_key())
    return r.signature != signature_check::holds || std::strcmp(r.public_key, machine_public_key()) != 0;
  return r.signature == signature_check::fails;
}

char restored_head[65];
bool head_restored = false;

enum class count_read { good, damaged, absent, unreadable };
int read_errno;  // why a file was unreadable

// Only a file whose bytes were read whole and found wrong is damaged; one
// that could not be read may be good, and is left alone.
count_read read_count_file(const char* name, count_record& r) {
  FILE* f = pc::fopen(name, "r");
  if (f == nullptr) {
    refuse(count_fault::unreadable, 0);
    // Not a file (a directory, a device, a pipe), or a link to nothing.
    if (errno == EINVAL || errno == ELOOP) return count_read::damaged;
    if (errno != ENOENT) {
      read_errno = errno;
      return count_read::unreadable;
    }
    return pc::exists(name) ? count_read::damaged : count_read::absent;
  }
  int len = static_cast<int>(std::fread(text, 1, text_size, f));
  bool failed = std::ferror(f);
  read_errno = errno;
  pc::fclose(f);
  if (failed) {
    refuse(count_fault::unreadable, 0);
    return count_read::unreadable;
  }
  if (len >= text_size) {
    refuse(count_fault::too_large, 0);
    return count_read::damaged;
  }
  return parse(text, len, r) ? count_read::good : count_read::damaged;
}

// A count file that cannot be read, or not be put in its place, refuses the
// start: an empty count must not begin over one that may be good.
void say_unreadable(const char* name, bool renaming) {
  if (renaming)
    std::fprintf(stderr, lang::tr("vokar: %s cannot be renamed to vokar.sav: %s; not starting, nothing moved.\n"),
                 name, std::strerror(read_errno));
  else
    std::fprintf(stderr, lang::tr("vokar: %s cannot be read: %s; not starting, nothing moved.\n"), name,
                 std::strerror(read_errno));
}

// A fresh start says so when an earlier count was ended, so that an exit
// by mistake is seen at once: the latest of them and its voters.
void note_previous_count() {
  int latest = 0;
  pc::each_name([](const char* entry, void* context) {
    int number = ended_number(entry);
    int& highest = *static_cast<int*>(context);
    if (number > highest) highest = number;
  }, &latest);
  if (latest == 0) return;
  char name[16];
  ended_name(latest, name, sizeof name);
  char voters[note_width + 1], named[note_width + 1];
  bool readable = read_count_file(name, scratch) == count_read::good;
  std::snprintf(named, sizeof named, readable ? "%s," : "%s", name);
  if (readable) std::snprintf(voters, sizeof voters, "%d голосовавших"_866, scratch.ballot.totals.nvokar);
  set_note(note::count_at_start, note_look::warning, "Предыдущие итоги:"_866, named,
           readable ? voters : "(не читается)"_866);
}

}  // namespace

count_fault count_fault_found = count_fault::none;
int count_fault_line = 0;
bool refused_for_signature = false;

bool read_count(const char* name, count_record& r) {
  count_fault_found = count_fault::none;
  count_fault_line = 0;
  return read_count_file(name, r) == count_read::good;
}

const char* restored_log_head() { return head_restored ? restored_head : nullptr; }

const char* damaged_count_kept_as() { return count_blocked ? nullptr : damaged_kept_as; }

bool save_count() {
  // The log's lines so far on the disk before the count that records its head.
  log_sync();
  compose();
  bool saved = !count_blocked && text_len < text_size;
  FILE* f = saved ? pc::fopen(count_file, "w", 0600) : nullptr;
  if (f == nullptr) saved = false;
  else {
    saved = std::fwrite(text, 1, static_cast<size_t>(text_len), f) == static_cast<size_t>(text_len);
    if (!saved) pc::fabandon(f);
    else saved = pc::fclose(f) == 0;
  }
  note_save(saved);
  if (saved) {
    clear_note(note::not_saved);
    clear_note(note::booth_refused);  // the booth would open now
  } else {
    set_note(note::not_saved, note_look::alarm, "ИТОГИ НЕ СОХРАНЯЮТСЯ"_866);
  }
  return saved;
}

restore_outcome restore_count() {
  count_blocked = false;
  save_failed = false;
  failed_saves = 0;
  refused_for_signature = false;
  head_restored = false;
  damaged_kept_as[0] = 0;
  state = machine_state::menu;
  wrong_codes = 0;
  clear_note(note::count_at_start);
  const char* name = count_file;
  count_read got = read_count_file(name, scratch);
  if (got == count_read::absent) {
    // A whole save whose rename was lost (on a file system whose rename is
    // not atomic) stands beside the missing count: it is the count.
    name = written_file;
    got = read_count_file(name, scratch);
    if (got == count_read::absent) {
      note_previous_count();
      return restore_outcome::nothing;
    }
    if (got == count_read::good && !signature_refuses(scratch) && !pc::rename(written_file, count_file, true)) {
      read_errno = errno;
      say_unreadable(written_file, true);
      return restore_outcome::unreadable;
    }
  }
  if (got == count_read::unreadable) {
    say_unreadable(name, false);
    return restore_outcome::unreadable;
  }
  refused_for_signature = got == count_read::good && signature_refuses(scratch);
  if (got == count_read::good && !refused_for_signature) {
    store = scratch.ballot;
    state = scratch.state;
    wrong_codes = scratch.wrong_codes;
    head_restored = scratch.format >= 2;
    std::memcpy(restored_head, scratch.log_head, sizeof restored_head);
    char line[note_width + 1];
    std::snprintf(line, sizeof line, "Голосовавших: %d"_866, nvokar);
    set_note(note::count_at_start, note_look::alarm, "Итоги восстановлены"_866, line);
    return restore_outcome::taken;
  }
  char damaged[note_width + 1];
  std::snprintf(damaged, sizeof damaged, "%s испорчен,"_866, name);
  const char* why = refused_for_signature ? "подпись не совпадает"_866 : damaged;
  const char* from_zero = "Итоги - с нуля."_866;
  if (keep_damaged(name)) {
    set_note(note::count_at_start, note_look::alarm, why, "сохранён как"_866, damaged_kept_as, from_zero);
  } else {
    count_blocked = true;
    set_note(note::count_at_start, note_look::alarm, why, "и НЕ убран!"_866, from_zero);
  }
  return restore_outcome::damaged;
}

bool hold_count() {
  int holder = pc::hold_lock(lock_file);
  if (holder == 0) return true;
  if (holder > 0)
    std::fprintf(stderr, lang::tr("vokar: another vokar (process %d) keeps the count here; not starting.\n"), holder);
  else if (holder == -1)
    std::fputs(lang::tr("vokar: another vokar keeps the count here; not starting.\n"), stderr);
  else
    std::fprintf(stderr, lang::tr("vokar: %s cannot be locked: %s; not starting.\n"), lock_file, std::strerror(errno));
  return false;
}

bool end_count() {
  if (count_blocked) return true;  // a damaged file is nobody's count to end
  for (int i = 1; i <= most_ended; ++i) {
    char name[16];
    ended_name(i, name, sizeof name);
    if (pc::rename(count_file, name, true)) return true;
    if (errno == ENOENT) return true;  // nothing was counted: nothing to end
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace app
