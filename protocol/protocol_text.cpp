// The protocol as text: UTF-8, 80 columns, numbers right-aligned, ready
// for a printer's text filter (lp) or a terminal.
#include <cstdio>
#include <cstring>

#include "protocol.h"
#include "protocol_words.h"

namespace protocol {

namespace {

constexpr int columns = 80;

// ---- The page being composed -------------------------------------------------------

struct page {
  char* at;
  std::size_t size;
  std::size_t used;
  bool overflow;
  bool trial;      // marked at the head and the foot of every block
  int block_line;  // lines of the block's body so far
};

void put(page& p, const char* bytes, std::size_t n) {
  if (p.overflow || p.used + n > p.size) {
    p.overflow = true;
    return;
  }
  std::memcpy(p.at + p.used, bytes, n);
  p.used += n;
}
void put(page& p, const char* s) { put(p, s, std::strlen(s)); }
void blanks(page& p, int n) {
  for (int i = 0; i < n; ++i) put(p, " ", 1);
}
void mark_line(page& p) {
  put(p, trial_mark_line);
  put(p, "\n", 1);
}

// A trial's block closes with its foot mark once its body is full, and the
// next opens with its head.
void end_line(page& p) {
  put(p, "\n", 1);
  if (!p.trial || ++p.block_line < trial_block_lines - 2) return;
  mark_line(p);
  mark_line(p);
  p.block_line = 0;
}

// Columns a UTF-8 text takes: one a character (the code page's and
// Cyrillic ones all take one).
int width_of(const char* s, std::size_t n) {
  int w = 0;
  for (std::size_t i = 0; i < n; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++w;
  return w;
}
int width_of(const char* s) { return width_of(s, std::strlen(s)); }

// The bytes of the first `w` columns of s (n bytes).
std::size_t bytes_of_columns(const char* s, std::size_t n, int w) {
  std::size_t i = 0;
  for (int c = 0; i < n; ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && c++ == w) break;
  }
  return i;
}

// The next line of text, at most width columns, broken at a blank where
// there is one, else after a slash: its bytes in `line`, and where the rest
// begins.
std::size_t next_line(const char* s, std::size_t n, int width, std::size_t& line) {
  std::size_t fits = bytes_of_columns(s, n, width);
  if (fits == n) {
    line = n;
    return n;
  }
  std::size_t cut = fits;
  while (cut > 0 && s[cut] != ' ') --cut;
  if (cut == 0) {  // one word longer than the line: cut after a slash of a path, else anywhere
    cut = fits;
    while (cut > 1 && s[cut - 1] != '/') --cut;
    if (cut <= 1) cut = fits;
    line = cut;
    return cut;
  }
  line = cut;
  while (cut < n && s[cut] == ' ') ++cut;
  return cut;
}

// Text wrapped to `width` columns, its first line after first_indent
// blanks, the others after indent; no line end after the last line.
void wrapped(page& p, const char* s, int first_indent, int indent, int width) {
  std::size_t n = std::strlen(s), from = 0;
  bool first = true;
  do {
    std::size_t line = 0;
    std::size_t next = from + next_line(s + from, n - from, width, line);
    blanks(p, first ? first_indent : indent);
    put(p, s + from, line);
    if (next < n) end_line(p);
    first = false;
    from = next;
  } while (from < n);
}

void paragraph(page& p, const char* s, int indent = 0) {
  wrapped(p, s, indent, indent, columns - indent);
  end_line(p);
}

void centred(page& p, const char* s) {
  std::size_t n = std::strlen(s), from = 0;
  do {
    std::size_t line = 0;
    std::size_t next = from + next_line(s + from, n - from, columns, line);
    blanks(p, (columns - width_of(s + from, line)) / 2);
    put(p, s + from, line);
    end_line(p);
    from = next;
  } while (from < n);
}

// A text right-aligned in a field of `width` columns.
void right(page& p, const char* s, int width) {
  blanks(p, width - width_of(s));
  put(p, s);
}

int digits(long long v) {
  int d = 1;
  while (v >= 10) {
    v /= 10;
    ++d;
  }
  return d;
}

// ---- The parts --------------------------------------------------------------------

void head(page& p, const election& e) {
  centred(p, heading);
  centred(p, subheading);
  if (e.title != nullptr && e.title[0] != 0) centred(p, e.title);
  end_line(p);
  char line[200];
  std::snprintf(line, sizeof line, "Бюллетень: отпечаток %s", e.fingerprint_shown);
  paragraph(p, line);
  std::snprintf(line, sizeof line, "полностью: %s", e.fingerprint);
  paragraph(p, line, 2);
  std::snprintf(line, sizeof line, "Протокол составлен: %s", e.made);
  paragraph(p, line);
  end_line(p);
}

void machines(page& p, const election& e) {
  char line[400];
  std::snprintf(line, sizeof line, "Машины для голосования: %d", e.machine_count);
  paragraph(p, line);
  int number_width = digits(e.machine_count);
  for (int i = 0; i < e.machine_count; ++i) {
    const machine_row& m = e.machines[i];
    char number[24];
    std::snprintf(number, sizeof number, "%d.", i + 1);
    blanks(p, 1);
    right(p, number, number_width + 1);
    int indent = number_width + 3;
    wrapped(p, m.file, 1, indent, columns - indent);
    end_line(p);
    if (m.key_shown[0] != 0)
      std::snprintf(line, sizeof line, "ключ %s; голосовали %d; %s", m.key_shown, m.voters, m.state);
    else std::snprintf(line, sizeof line, "без подписи; голосовали %d; %s", m.voters, m.state);
    paragraph(p, line, indent);
    if (m.first_cast[0] != 0)
      std::snprintf(line, sizeof line, "первый бюллетень %s, последний %s", m.first_cast, m.last_cast);
    else std::snprintf(line, sizeof line, "бюллетеней в журнале нет");
    if (m.log_note != nullptr) {
      std::size_t at = std::strlen(line);
      std::snprintf(line + at, sizeof line - at, " (%s)", m.log_note);
    }
    paragraph(p, line, indent);
  }
  end_line(p);
}

void turnout(page& p, const election& e) {
  const rules& r = e.counted_by;
  long long voted = e.ballot->totals.nvokar;
  int w = digits(r.registered > voted ? r.registered : voted);
  constexpr int label = 34;
  paragraph(p, "Явка");
  blanks(p, 2);
  put(p, "Имеют право голоса:");
  blanks(p, label - 2 - width_of("Имеют право голоса:"));
  if (r.registered >= 0) {
    char v[24];
    std::snprintf(v, sizeof v, "%lld", r.registered);
    right(p, v, w);
  } else put(p, "не указано");
  end_line(p);
  blanks(p, 2);
  put(p, "Приняли участие в голосовании:");
  blanks(p, label - 2 - width_of("Приняли участие в голосовании:"));
  char v[24];
  std::snprintf(v, sizeof v, "%lld", voted);
  right(p, v, w);
  if (r.registered >= 0) {
    char share[share_size];
    share_text(voted, r.registered, share);
    right(p, share, 10);
  }
  end_line(p);
  if (r.quorum_tenths >= 0) {
    char q[40], line[120];
    quorum_text(r, q, sizeof q);
    std::snprintf(line, sizeof line, "Кворум (%s):", q);
    blanks(p, 2);
    put(p, line);
    blanks(p, label - 2 - width_of(line));
    put(p, quorum_met(r, voted) ? "есть" : "нет: голосование не состоялось, никто не избран");
    end_line(p);
  }
  end_line(p);
  char line[800];
  std::snprintf(line, sizeof line, "Правило: %s.", rule_sentence(r.by));
  paragraph(p, line);
  seats_sentence(r, line, sizeof line);
  paragraph(p, line);
  end_line(p);
}

// " 1. Name ...                                                ИЗБРАН"
// "      ЗА     3  42,9 %   ПРОТИВ     2  28,6 %  ВОЗДЕР.     2  28,6 %"
void candidate(page& p, const election& e, int t, int k, outcome o, int w) {
  const record::ballot& b = *e.ballot;
  char number[16], name[record::name_size * 3];
  std::snprintf(number, sizeof number, "%2d. ", k + 1);
  put(p, number);
  utf8_of_866(b.definition.kand[t][k], name, sizeof name);
  const char* shown = name[0] != 0 ? name : "-";
  // The outcome stands on the name's first line, at the right margin.
  int room = columns - 4 - 2 - width_of(outcome_words[2]);
  std::size_t n = std::strlen(shown), line = 0;
  std::size_t rest = next_line(shown, n, room, line);
  put(p, shown, line);
  blanks(p, columns - 4 - width_of(shown, line) - width_of(word(o)));
  put(p, word(o));
  end_line(p);
  if (rest < n) paragraph(p, shown + rest, 4);
  int marks[3] = {b.totals.sumyes[t][k], b.totals.sumno[t][k], b.totals.sumvozd[t][k]};
  int gap = 2;
  int block = 7 + 1 + w + 1 + 7;
  int indent = columns - 3 * block - 2 * gap;
  if (indent > 6) indent = 6;
  if (indent < 0) indent = 0;
  blanks(p, indent);
  for (int m = 0; m < 3; ++m) {
    if (m > 0) blanks(p, gap);
    right(p, mark_words[m], 7);
    blanks(p, 1);
    char v[24], share[share_size];
    std::snprintf(v, sizeof v, "%d", marks[m]);
    right(p, v, w);
    blanks(p, 1);
    share_text(marks[m], b.totals.nvokar, share);
    right(p, share, 7);
  }
  end_line(p);
}

void topic(page& p, const election& e, int t) {
  const record::ballot& b = *e.ballot;
  char title[record::title_size * 3], line[record::title_size * 3 + 40];
  utf8_of_866(b.definition.zag_spiska[t], title, sizeof title);
  std::snprintf(line, sizeof line, "Тема %d. %s", t + 1, title);
  paragraph(p, line);
  for (int c = 0; c < columns; ++c) put(p, "-");
  end_line(p);
  outcome of[record::max_candidates];
  decide(b, t, e.counted_by, of);
  int w = digits(b.totals.nvokar);
  if (w < 3) w = 3;
  for (int k = 0; k < b.definition.n[t]; ++k) candidate(p, e, t, k, of[k], w);
  end_line(p);
}

void signature(page& p, const char* who) {
  paragraph(p, who);
  end_line(p);
  blanks(p, 2);
  for (int i = 0; i < 36; ++i) put(p, "_");
  blanks(p, 4);
  for (int i = 0; i < 24; ++i) put(p, "_");
  end_line(p);
  blanks(p, 2);
  put(p, name_caption);
  blanks(p, 40 - width_of(name_caption));
  put(p, signature_caption);
  end_line(p);
  end_line(p);
}

void signatures(page& p, const election& e) {
  paragraph(p, "Подписи");
  end_line(p);
  signature(p, signer_words[0]);
  signature(p, signer_words[1]);
  for (int i = 0; i < e.signers; ++i) signature(p, signer_words[2]);
}

}  // namespace

long long compose_text(const election& e, char* into, std::size_t size) {
  page p{into, size, 0, false, e.trial, 0};
  if (p.trial) mark_line(p);
  head(p, e);
  machines(p, e);
  turnout(p, e);
  for (int t = 0; t < e.ballot->definition.nspiska; ++t) topic(p, e, t);
  signatures(p, e);
  if (p.trial && p.block_line > 0) mark_line(p);
  return p.overflow ? -1 : static_cast<long long>(p.used);
}

}  // namespace protocol
