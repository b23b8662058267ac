// The count file composed and parsed.
#include "count_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cp866.h"
#include "pc.h"

namespace record {

namespace {

constexpr const char* head_line = "ВОКАР: итоги голосования, формат 2"_866;
constexpr const char* head_line_1 = "ВОКАР: итоги голосования, формат 1"_866;  // still read
// Only in a trial election's count, right after the head: a real count's
// file is as it always was.
constexpr const char* trial_line = "ПРОБА: пробное голосование, не итоги"_866;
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

// The bytes of a text as the file layer stores them, every line end as
// 13 10: what the signature covers.
struct stored {
  unsigned char bytes[count_stored_size];
  int length;
};

void store_text(const char* s, int len, stored& into) {
  into.length = pc::stored_bytes(s, len, reinterpret_cast<char*>(into.bytes), sizeof into.bytes);
}

// ---- Writing ------------------------------------------------------------------

struct composing {
  char* text;
  int size;
  int length;  // size once something did not fit
};

void put(composing& w, const char* format, ...) __attribute__((format(printf, 2, 3)));
void put(composing& w, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int room = w.size - w.length;
  int wrote = std::vsnprintf(w.text + w.length, static_cast<size_t>(room), format, args);
  va_end(args);
  w.length = wrote < 0 || wrote >= room ? w.size : w.length + wrote;
}

}  // namespace

int compose_count(const count_record& r, const unsigned char (*secret_key)[secret_key_size], char* text, int size) {
  composing w{text, size, 0};
  const ballot_definition& d = r.ballot.definition;
  const ballot_totals& b = r.ballot.totals;
  put(w, "%s\n", head_line);
  if (r.trial) put(w, "%s\n", trial_line);
  put(w, "%s\n", state_lines[static_cast<int>(r.state)]);
  put(w, "%s%d\n%s%d\n%s%d\n", wrong_label, r.wrong_codes, voters_label, b.nvokar, topics_label, topics(d));
  for (int t = 0; t < topics(d); ++t)
    put(w, "%s%d%s%d: %.43s\n", topic_label, t + 1, candidates_label, candidates(d, t), d.zag_spiska[t]);
  for (int t = 0; t < max_topics; ++t)
    for (int k = 0; k < max_candidates; ++k) {
      bool defined = k < candidates(d, t);  // none for a topic not in use
      if (!defined && b.sumyes[t][k] == 0 && b.sumno[t][k] == 0 && b.sumvozd[t][k] == 0) continue;
      put(w, "%s%d.%d%s%d%s%d%s%d", total_label, t + 1, k + 1, yes_label, b.sumyes[t][k], no_label, b.sumno[t][k],
          vozd_label, b.sumvozd[t][k]);
      if (defined) put(w, ": %.91s", d.kand[t][k]);
      put(w, "\n");
    }
  put(w, "%s%s\n", fingerprint_label, r.fingerprint);
  put(w, "%s%s\n", log_label, r.log_head[0] != 0 ? r.log_head : no_log);
  if (secret_key != nullptr && w.length < w.size) {
    put(w, "%s%s\n", key_label, r.public_key);
    char signature[signature_hex_size];
    static_assert(sizeof(stored) < 128 * 1024, "kept on the stack");
    stored signed_bytes;
    store_text(text, w.length, signed_bytes);
    sign(signed_bytes.bytes, static_cast<std::size_t>(signed_bytes.length < 0 ? 0 : signed_bytes.length),
         *secret_key, signature);
    put(w, "%s%s\n", signature_label, signature);
  }
  int body = w.length;
  if (body < w.size) put(w, "%s%08X\n", crc_label, pc::stored_crc32(text, body));
  return w.length < w.size ? w.length : -1;
}

// ---- Reading ------------------------------------------------------------------

namespace {

struct cursor {
  const char* p;
  bool ok;
};

// The head, the trial line, the state, the wrong codes, the voters, the topics, the CRC and
// room for two more; a line a topic and a candidate; the fingerprint, the
// log's head, the key and the signature.
constexpr int max_lines = 9 + max_topics + max_topics * max_candidates + 4;

struct parsing {
  char text[count_text_size];  // the lines, each ended by a NUL in place of its '\n'
  char* lines[max_lines];
  // A count with a minus sign: said apart from other faults of form, since
  // a negative total is what an edit, not damage, leaves.
  bool minus_seen;
  count_error* error;
  stored signed_bytes;
};

// Why the file is not taken, and on which line (counted from 1; 0: none).
bool refuse(parsing& p, count_fault why, int line) {
  if (why == count_fault::form && p.minus_seen) why = count_fault::negative;
  *p.error = {why, line};
  return false;
}

void expect(cursor& c, const char* literal) {
  std::size_t len = std::strlen(literal);
  if (c.ok && std::strncmp(c.p, literal, len) == 0) c.p += len;
  else c.ok = false;
}

int number(parsing& p, cursor& c, int limit) {
  if (c.ok && *c.p == '-') p.minus_seen = true;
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

// Cuts the text into lines in place; how many, -1 when it is not lines.
int split_lines(parsing& p, int len) {
  char* s = p.text;
  if (len == 0 || s[len - 1] != '\n') return -1;
  int count = 0;
  for (char* at = s; at < s + len;) {
    if (count == max_lines) return -1;
    p.lines[count++] = at;
    char* end = static_cast<char*>(std::memchr(at, '\n', static_cast<size_t>(s + len - at)));
    *end = 0;
    if (std::memchr(at, 0, static_cast<size_t>(end - at)) != nullptr) return -1;
    at = end + 1;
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
bool parse_tail(parsing& p, int i, bool is_signed, bool key_alone, count_record& r) {
  char** lines = p.lines;
  if (!hex_line(lines[i], fingerprint_label, 64, r.fingerprint)) return refuse(p, count_fault::form, i + 1);
  digest_hex own;
  fingerprint_of(r.ballot.definition, own);
  if (std::strcmp(own, r.fingerprint) != 0) return refuse(p, count_fault::fingerprint, i + 1);
  ++i;
  cursor c{lines[i], true};
  expect(c, log_label);
  if (!(c.ok && std::strcmp(c.p, no_log) == 0) && !hex_line(lines[i], log_label, 64, r.log_head))
    return refuse(p, count_fault::form, i + 1);
  ++i;
  r.signature = signature_check::unsigned_file;
  if (key_alone) {
    r.signature = signature_check::fails;
    return hex_line(lines[i], key_label, 64, r.public_key) || refuse(p, count_fault::form, i + 1);
  }
  if (!is_signed) return true;
  char signature[signature_hex_size];
  if (!hex_line(lines[i], key_label, 64, r.public_key)) return refuse(p, count_fault::form, i + 1);
  if (!hex_line(lines[i + 1], signature_label, 128, signature)) return refuse(p, count_fault::form, i + 2);
  r.signature = signature_holds(p.signed_bytes.bytes, static_cast<std::size_t>(p.signed_bytes.length), signature,
                                r.public_key)
                    ? signature_check::holds
                    : signature_check::fails;
  return true;
}

bool parse_text(parsing& p, int len, count_record& r) {
  char* s = p.text;
  char** lines = p.lines;
  r = {};
  blank_titles(r.ballot.definition);
  ballot_definition& d = r.ballot.definition;
  ballot_totals& b = r.ballot.totals;
  p.minus_seen = false;
  // The checksum covers every byte before its own line.
  int body = len - 1;
  while (body > 0 && s[body - 1] != '\n') --body;
  unsigned body_crc = pc::stored_crc32(s, body < 0 ? 0 : body);
  // A signature covers every byte before its own line, the line before the checksum's.
  int signature_at = body - 1;
  while (signature_at > 0 && s[signature_at - 1] != '\n') --signature_at;
  bool is_signed = signature_at >= 0 && body > 0 &&
                   std::strncmp(s + signature_at, signature_label, std::strlen(signature_label)) == 0;
  p.signed_bytes.length = 0;
  if (is_signed) store_text(s, signature_at, p.signed_bytes);
  int count = split_lines(p, len);
  if (count < 6) return refuse(p, count_fault::checksum, 0);
  cursor c{lines[count - 1], true};
  expect(c, crc_label);
  unsigned crc = 0;
  for (int i = 0; i < 8 && c.ok; ++i, ++c.p) {
    char h = *c.p;
    int digit = h >= '0' && h <= '9' ? h - '0' : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
    if (digit < 0) c.ok = false;
    else crc = crc << 4 | static_cast<unsigned>(digit);
  }
  if (!ends(c) || crc != body_crc) return refuse(p, count_fault::checksum, 0);

  int i = 0;
  r.format = std::strcmp(lines[i], head_line) == 0 ? 2 : std::strcmp(lines[i], head_line_1) == 0 ? 1 : 0;
  ++i;
  if (r.format == 0) return refuse(p, count_fault::head, 1);
  if (r.format == 1 && is_signed) return refuse(p, count_fault::form, count - 1);
  // The lines after the totals: the fingerprint, the log's head, the key and the signature.
  // A key without its signature: a signature taken out, which does not hold.
  bool key_alone = !is_signed && r.format == 2 && count >= 3 &&
                   std::strncmp(lines[count - 2], key_label, std::strlen(key_label)) == 0;
  int tail = r.format == 1 ? 0 : is_signed ? 4 : key_alone ? 3 : 2;
  int totals_end = count - 1 - tail;
  r.trial = r.format == 2 && std::strcmp(lines[i], trial_line) == 0;
  if (r.trial) ++i;
  if (totals_end < 5 + (r.trial ? 1 : 0)) return refuse(p, count_fault::form, 0);
  int st = 0;
  while (st < 3 && std::strcmp(lines[i], state_lines[st]) != 0) ++st;
  if (st == 3) return refuse(p, count_fault::form, i + 1);
  r.state = static_cast<machine_state>(st);
  ++i;
  c = {lines[i++], true};
  expect(c, wrong_label);
  r.wrong_codes = number(p, c, most);
  if (!ends(c)) return refuse(p, count_fault::form, i);
  c = {lines[i++], true};
  expect(c, voters_label);
  b.nvokar = number(p, c, most);
  if (!ends(c)) return refuse(p, count_fault::form, i);
  c = {lines[i++], true};
  expect(c, topics_label);
  d.nspiska = static_cast<short>(number(p, c, max_topics));
  if (!ends(c)) return refuse(p, count_fault::form, i);
  for (int t = 0; t < d.nspiska; ++t) {
    if (i >= totals_end) return refuse(p, count_fault::form, i + 1);
    c = {lines[i++], true};
    expect(c, topic_label);
    if (number(p, c, max_topics) != t + 1) return refuse(p, count_fault::form, i);
    expect(c, candidates_label);
    d.n[t] = static_cast<short>(number(p, c, max_candidates));
    expect(c, ": ");
    word(c, d.zag_spiska[t], title_size);
    if (!ends(c)) return refuse(p, count_fault::form, i);
  }
  int last_slot = -1, named = 0, to_name = 0;
  for (int t = 0; t < d.nspiska; ++t) to_name += d.n[t];
  for (; i < totals_end; ++i) {
    c = {lines[i], true};
    expect(c, total_label);
    int t = number(p, c, max_topics) - 1;
    expect(c, ".");
    int k = number(p, c, max_candidates) - 1;
    if (!c.ok || t < 0 || k < 0 || t * max_candidates + k <= last_slot) return refuse(p, count_fault::form, i + 1);
    last_slot = t * max_candidates + k;
    expect(c, yes_label);
    b.sumyes[t][k] = number(p, c, most);
    expect(c, no_label);
    b.sumno[t][k] = number(p, c, most);
    expect(c, vozd_label);
    b.sumvozd[t][k] = number(p, c, most);
    // No candidate holds more marks than there were ballots.
    long long marks = 0LL + b.sumyes[t][k] + b.sumno[t][k] + b.sumvozd[t][k];
    if (c.ok && marks > b.nvokar) return refuse(p, count_fault::over_voters, i + 1);
    if (t < d.nspiska && k < d.n[t]) {
      expect(c, ": ");
      word(c, d.kand[t][k], name_size);
      ++named;
    }
    if (!ends(c)) return refuse(p, count_fault::form, i + 1);
  }
  if (named != to_name) return refuse(p, count_fault::form, i);
  return r.format == 1 || parse_tail(p, i, is_signed, key_alone, r);
}

}  // namespace

bool parse_count(const char* text, int length, count_record& r, count_error& e) {
  e = {count_fault::none, 0};
  if (length < 0 || length >= count_text_size) {
    r = {};
    blank_titles(r.ballot.definition);
    e = {count_fault::too_large, 0};
    return false;
  }
  static_assert(sizeof(parsing) < 128 * 1024, "kept on the stack");
  parsing p;
  p.error = &e;
  std::memcpy(p.text, text, static_cast<std::size_t>(length));
  return parse_text(p, length, r);
}

namespace {

// The line of bytes[from, to) as label and then hex for `into`.
bool hex_after(const char* bytes, int from, int to, const char* label, unsigned char* into, int size) {
  int label_length = static_cast<int>(std::strlen(label));
  return to - from == label_length + 2 * size && std::memcmp(bytes + from, label, static_cast<std::size_t>(label_length)) == 0 &&
         from_hex(bytes + from + label_length, into, static_cast<std::size_t>(size));
}

}  // namespace

bool stored_signature(const char* bytes, int length, int& signed_length, unsigned char (&signature)[64],
                      unsigned char (&public_key)[public_key_size]) {
  // From the end: the checksum's line, the signature's, the key's, each closed by CR LF.
  int starts[3], ends[3];
  int end = length;
  for (int k = 0; k < 3; ++k) {
    if (end < 2 || bytes[end - 2] != '\r' || bytes[end - 1] != '\n') return false;
    ends[k] = end - 2;
    int at = ends[k];
    while (at > 0 && bytes[at - 1] != '\n') --at;
    starts[k] = at;
    end = at;
  }
  signed_length = starts[1];
  return hex_after(bytes, starts[1], ends[1], signature_label, signature, 64) &&
         hex_after(bytes, starts[2], ends[2], key_label, public_key, public_key_size);
}

bool parse_stored_count(const char* bytes, int length, count_record& r, count_error& e) {
  char text[count_text_size];
  int text_length = pc::text_of_stored(bytes, length, text, sizeof text);
  return parse_count(text, text_length < 0 ? count_text_size : text_length, r, e);
}

}  // namespace record
