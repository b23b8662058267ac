// The program's texts on the terminal, and the UTF-8 of CSV and JSON.
#include "output.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>

#include "cp866.h"
#include "language.h"
#include "inert.h"

namespace cli {

namespace {

// Open when the terminal's encoding is not UTF-8.
iconv_t to_terminal = reinterpret_cast<iconv_t>(-1);
// The value (iconv_t)-1 is also what iconv_open returns on failure, so a code set iconv does not
// know leaves the output as UTF-8.
iconv_t from_terminal = reinterpret_cast<iconv_t>(-1);
bool converting() { return to_terminal != reinterpret_cast<iconv_t>(-1); }

// At most 3 bytes of UTF-8 a character of the code page.
constexpr int chunk = 1024;

// Needs room for 3 * len bytes at out and writes no NUL; the caller goes by the returned length.
int utf8_of(const char* s, int len, char* out) {
  int o = 0;
  for (int i = 0; i < len; ++i) {
    const cp866::encoded& e = cp866::utf8_glyph.of[static_cast<unsigned char>(s[i])];
    if (static_cast<unsigned char>(s[i]) < 0x80) out[o++] = s[i];
    else {
      std::memcpy(out + o, e.bytes, static_cast<size_t>(e.length));
      o += e.length;
    }
  }
  return o;
}

// UTF-8 in the terminal's encoding; a character it lacks becomes '?'.
void put_converted(FILE* f, char* in, size_t left) {
  char out[4 * chunk];
  while (left > 0) {
    char* o = out;
    size_t room = sizeof out;
    size_t done = iconv(to_terminal, &in, &left, &o, &room);
    std::fwrite(out, 1, static_cast<size_t>(o - out), f);
    // A full output buffer is no error: iconv has moved in and left past what it converted, and
    // the next turn starts with an empty buffer.
    if (done != static_cast<size_t>(-1) || errno == E2BIG) continue;
    std::fputc('?', f);  // EILSEQ, or EINVAL at a sequence cut short
    // Skips the lead byte and its continuation bytes (10xxxxxx), so that one lost character gives
    // one '?' and not one for each byte.
    do {
      ++in;
      --left;
    } while (left > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80);
  }
  // Puts the descriptor back in its initial state, so that no shift state carries over into the
  // next text.
  iconv(to_terminal, nullptr, nullptr, nullptr, nullptr);
}

void put_text(FILE* f, const char* s, int len, bool code_page) {
  char utf8[3 * chunk];
  // Code page 866 has one byte a character, so its text can be cut at any place. A full chunk of
  // 1024 bytes grows to 3072 at most, which is the size of utf8.
  for (int at = 0; at < len; at += chunk) {
    int n = len - at < chunk ? len - at : chunk;
    int u = n;
    if (code_page) u = utf8_of(s + at, n, utf8);
    else std::memcpy(utf8, s + at, static_cast<size_t>(n));
    if (converting()) put_converted(f, utf8, static_cast<size_t>(u));
    else std::fwrite(utf8, 1, static_cast<size_t>(u), f);
  }
}

// The next character of bytes taken as UTF-8, U+FFFD for a byte that is not.
char32_t next_char(const char* s, int n, int& i) {
  char32_t u = 0;
  int length = cp866::utf8_sequence(reinterpret_cast<const unsigned char*>(s), n, i, u);
  if (length == 0) {
    // Moving on by one byte keeps the caller's loop from standing still: the bytes 41 FF 42 are
    // read as A, U+FFFD, B.
    ++i;
    return 0xFFFD;
  }
  i += length;
  return u;
}

void json_char(FILE* f, char32_t u) {
  if (u == '"' || u == '\\') std::fprintf(f, "\\%c", static_cast<char>(u));
  else if (u < 0x20) std::fprintf(f, "\\u%04x", static_cast<unsigned>(u));
  else if (u < 0x80) std::fputc(static_cast<int>(u), f);
  else {
    char b[4];
    int n = u < 0x10000 ? cp866::encode_utf8(u, b) : 0;
    // The four-byte form by hand: U+1F600 gives F0 9F 98 80.
    if (n == 0) {  // beyond the plane the code page's table encodes
      b[0] = static_cast<char>(0xF0 | (u >> 18));
      b[1] = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
      b[2] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      b[3] = static_cast<char>(0x80 | (u & 0x3F));
      n = 4;
    }
    std::fwrite(b, 1, static_cast<size_t>(n), f);
  }
}

bool csv_needs_quotes(const char* s, int len) {
  for (int i = 0; i < len; ++i)
    if (s[i] == ',' || s[i] == '"' || s[i] == '\r' || s[i] == '\n') return true;
  return false;
}

void csv_field(FILE* f, const char* s, int len, bool code_page) {
  bool quoted = csv_needs_quotes(s, len);
  if (quoted) std::fputc('"', f);
  // Written after the opening quote, so the apostrophe is part of the field's value.
  if (csv_cell_needs_apostrophe(s, len)) std::fputc('\'', f);  // text, never a formula
  int from = 0;
  // Runs one step past the end so that the last pass writes the piece after the last quote: a"b
  // goes out as a, two quotes, b, inside the outer quotes.
  for (int i = 0; i <= len; ++i) {
    if (i < len && s[i] != '"') continue;
    if (code_page) put_utf8(f, s + from, i - from);
    else std::fwrite(s + from, 1, static_cast<size_t>(i - from), f);
    if (i < len) std::fputs("\"\"", f);
    from = i + 1;
  }
  if (quoted) std::fputc('"', f);
}

}  // namespace

// Can be called again: the earlier descriptors are closed and reset first, so the early return
// below leaves no closed one in use.
void use_encoding(const char* codeset) {
  if (converting()) iconv_close(to_terminal);
  if (from_terminal != reinterpret_cast<iconv_t>(-1)) iconv_close(from_terminal);
  to_terminal = from_terminal = reinterpret_cast<iconv_t>(-1);
  if (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0) return;
  char target[64];
  // With //TRANSLIT iconv may put a similar character for one the terminal lacks, before
  // put_converted has to fall back on '?'.
  std::snprintf(target, sizeof target, "%s//TRANSLIT", codeset);
  to_terminal = iconv_open(target, "UTF-8");
  from_terminal = iconv_open("UTF-8", codeset);
}

void choose_encoding() {
  // The locale is asked and put back: nothing else of the program depends on it.
  char before[64];
  // Copied because a later setlocale may overwrite the string it returned; the code set's name is
  // copied below for the same reason, before the locale is put back.
  std::snprintf(before, sizeof before, "%s", std::setlocale(LC_CTYPE, nullptr));
  std::setlocale(LC_CTYPE, "");
  char codeset[64];
  std::snprintf(codeset, sizeof codeset, "%s", nl_langinfo(CODESET));
  std::setlocale(LC_CTYPE, before);
  use_encoding(codeset);
}

void say(FILE* f, const char* text866, int len) { put_text(f, text866, len, true); }
void say(FILE* f, const char* text866) { say(f, text866, static_cast<int>(std::strlen(text866))); }
void say_name(FILE* f, const char* bytes) { put_name(f, bytes); }

void say_utf8(FILE* f, const char* utf8, std::size_t len) {
  if (!converting()) {
    std::fwrite(utf8, 1, len, f);
    return;
  }
  char part[chunk];
  for (std::size_t at = 0; at < len;) {
    // If a two-byte letter takes bytes 1023 and 1024, n drops from 1024 to 1023 and the letter
    // opens the next chunk. Cut in half, it would come out as '?'.
    std::size_t n = len - at < chunk ? len - at : chunk;
    // a character the chunk's end would cut goes whole into the next one
    while (n > 1 && at + n < len && (static_cast<unsigned char>(utf8[at + n]) & 0xC0) == 0x80) --n;
    std::memcpy(part, utf8 + at, n);
    put_converted(f, part, n);
    at += n;
  }
}

void utf8_of_terminal(const char* text, char* out, std::size_t size) {
  if (size == 0) return;
  if (from_terminal == reinterpret_cast<iconv_t>(-1)) {
    std::snprintf(out, size, "%s", text);
    return;
  }
  char* in = const_cast<char*>(text);
  // One byte of size is held back for the NUL.
  std::size_t left = std::strlen(text), room = size - 1;
  char* o = out;
  while (left > 0 && room > 0) {
    // Ends the loop when all is converted or when out is full, which cuts the text after a whole
    // character.
    if (iconv(from_terminal, &in, &left, &o, &room) != static_cast<size_t>(-1) || errno == E2BIG) break;
    *o++ = '?';  // a byte the encoding has no character for
    --room;
    ++in;
    --left;
  }
  *o = 0;
  iconv(from_terminal, nullptr, nullptr, nullptr, nullptr);
}

void put_path(FILE* f, const char* path, const char* leaf) {
  put_name(f, path);
  if (leaf == nullptr) return;
  std::size_t n = std::strlen(path);
  // "m1" and "m1/" both give "m1/vokar.sav"; an empty path gets no slash, which would turn the
  // leaf into a name in the root directory.
  if (n > 0 && path[n - 1] != '/') std::fputc('/', f);
  put_name(f, leaf);
}

void complain(FILE* err, const char* path, const char* leaf, int line, const char* text866) {
  std::fputs("vokar: ", err);
  if (path != nullptr) {
    put_path(err, path, leaf);
    std::fputs(": ", err);
  }
  if (line > 0) {
    char at[40];
    // The translated message is itself the format, so each translation must keep exactly one %d.
    std::snprintf(at, sizeof at, lang::tr866("line %d: "), line);
    say(err, at);
  }
  say(err, text866);
  std::fputc('\n', err);
}

// Never goes through the terminal's converter, which keeps CSV and JSON in UTF-8 under any locale.
void put_utf8(FILE* f, const char* text866, int len) {
  char utf8[3 * chunk];
  for (int at = 0; at < len; at += chunk) {
    int n = len - at < chunk ? len - at : chunk;
    std::fwrite(utf8, 1, static_cast<size_t>(utf8_of(text866 + at, n, utf8)), f);
  }
}

void json_string_866(FILE* f, const char* text866, int len) {
  std::fputc('"', f);
  for (int i = 0; i < len; ++i) {
    // Unsigned, because a plain char may be negative for the upper half of the code page and would
    // index before the table.
    auto b = static_cast<unsigned char>(text866[i]);
    json_char(f, b < 0x80 ? b : cp866::glyph[b]);
  }
  std::fputc('"', f);
}

void json_string_raw(FILE* f, const char* bytes) {
  std::fputc('"', f);
  int n = static_cast<int>(std::strlen(bytes));
  // next_char moves i itself, by one whole sequence or one bad byte.
  for (int i = 0; i < n;) json_char(f, next_char(bytes, n, i));
  std::fputc('"', f);
}

void csv_field_866(FILE* f, const char* text866, int len) { csv_field(f, text866, len, true); }
void csv_field_raw(FILE* f, const char* bytes) { csv_field(f, bytes, static_cast<int>(std::strlen(bytes)), false); }

// Counts bytes and drops spaces only, not tabs or line ends; a text of nothing but spaces gives 0.
int trimmed_length(const char* s) {
  int n = static_cast<int>(std::strlen(s));
  while (n > 0 && s[n - 1] == ' ') --n;
  return n;
}

}  // namespace cli
