// CSV cells neutralised and file names escaped.
#include "inert.h"

#include <cstring>

#include "cp866.h"

namespace cli {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "-12", "-1.5", "-0,25": what a spreadsheet reads as a negative number.
bool negative_number(const char* s, int len) {
  int i = 1;
  int digits = 0;
  while (i < len && is_digit(s[i])) ++i, ++digits;
  if (i < len && (s[i] == '.' || s[i] == ',') && digits > 0) {
    ++i;
    int decimals = 0;
    while (i < len && is_digit(s[i])) ++i, ++decimals;
    if (decimals == 0) return false;
  }
  return digits > 0 && i == len;
}

// The escape of one byte, or of a control, into `into` (at most 4 bytes,
// no NUL); its length.
int escape_byte(unsigned char b, char* into) {
  constexpr const char* named = "abtnvfr";  // 7 to 13
  if (b >= 7 && b <= 13) {
    into[0] = '\\';
    into[1] = named[b - 7];
    return 2;
  }
  into[0] = '\\';
  into[1] = static_cast<char>('0' + (b >> 6));
  into[2] = static_cast<char>('0' + ((b >> 3) & 7));
  into[3] = static_cast<char>('0' + (b & 7));
  return 4;
}

// Walks a name: each piece as it is shown, to `put(piece, length)`.
template <typename Put>
void walk_name(const char* bytes, Put put) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes);
  int n = static_cast<int>(std::strlen(bytes));
  char piece[8];
  for (int i = 0; i < n;) {
    unsigned char b = s[i];
    if (b == ' ' || b == '\\') {
      piece[0] = '\\';
      piece[1] = static_cast<char>(b);
      put(piece, 2);
      ++i;
      continue;
    }
    if (b >= 0x20 && b < 0x7F) {
      put(bytes + i, 1);
      ++i;
      continue;
    }
    char32_t u = 0;
    int length = b < 0x80 ? 0 : cp866::utf8_sequence(s, n, i, u);
    if (length > 0 && u >= 0xA0) {
      put(bytes + i, length);
      i += length;
      continue;
    }
    // A control, or a C1 control written in UTF-8, or a byte that is not UTF-8.
    int count = length > 0 ? length : 1;
    for (int k = 0; k < count; ++k) put(piece, escape_byte(s[i + k], piece));
    i += count;
  }
}

}  // namespace

bool csv_cell_needs_apostrophe(const char* s, int len) {
  if (len == 0) return false;
  switch (s[0]) {
    case '=':
    case '+':
    case '@':
    case '\t':
    case '\r': return true;
    case '-': return !negative_number(s, len);
    default: return false;
  }
}

void put_name(FILE* f, const char* bytes) {
  walk_name(bytes, [f](const char* piece, int length) { std::fwrite(piece, 1, static_cast<std::size_t>(length), f); });
}

int name_shown(const char* bytes, char* into, std::size_t size) {
  std::size_t at = 0;
  bool full = size == 0;
  walk_name(bytes, [&](const char* piece, int length) {
    if (full || at + static_cast<std::size_t>(length) >= size) {
      full = true;
      return;
    }
    std::memcpy(into + at, piece, static_cast<std::size_t>(length));
    at += static_cast<std::size_t>(length);
  });
  if (size > 0) into[at] = 0;
  return static_cast<int>(at);
}

}  // namespace cli
