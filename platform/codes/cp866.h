// Code page 866: the PC's character set, and texts converted to it at compile time.
#pragma once

#include <cstddef>

namespace cp866 {

// The glyph each byte shows on the PC screen. Bytes 1 to 31 and 127 are the
// PC's pictures; byte 0 shows as a blank.
inline constexpr char32_t glyph[256] = {
    U' ',    U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'\u2302',
    U'А', U'Б', U'В', U'Г', U'Д', U'Е', U'Ж', U'З', U'И', U'Й', U'К', U'Л', U'М', U'Н', U'О', U'П',
    U'Р', U'С', U'Т', U'У', U'Ф', U'Х', U'Ц', U'Ч', U'Ш', U'Щ', U'Ъ', U'Ы', U'Ь', U'Э', U'Ю', U'Я',
    U'а', U'б', U'в', U'г', U'д', U'е', U'ж', U'з', U'и', U'й', U'к', U'л', U'м', U'н', U'о', U'п',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'р', U'с', U'т', U'у', U'ф', U'х', U'ц', U'ч', U'ш', U'щ', U'ъ', U'ы', U'ь', U'э', U'ю', U'я',
    U'Ё', U'ё', U'Є', U'є', U'Ї', U'ї', U'Ў', U'ў', U'°', U'\u2219', U'\u00B7', U'\u221A', U'\u2116', U'\u00A4', U'\u25A0', U'\u00A0',
};

// The UTF-8 form of a character of the Basic Multilingual Plane, where every
// glyph of the code page lies, into out (3 bytes at most); its length.
constexpr int encode_utf8(char32_t u, char* out) {
  if (u < 0x80) {
    out[0] = static_cast<char>(u);
    return 1;
  }
  if (u < 0x800) {
    out[0] = static_cast<char>(0xC0 | (u >> 6));
    out[1] = static_cast<char>(0x80 | (u & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (u >> 12));
  out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (u & 0x3F));
  return 3;
}

// Each byte's glyph in UTF-8, worked out at compile time: drawing a cell
// costs a table look-up rather than an encoding.
struct encoded {
  char bytes[4];
  int length;
};
struct glyph_table {
  encoded of[256];
};
constexpr glyph_table make_utf8_glyphs() {
  glyph_table t{};
  for (int b = 0; b < 256; ++b) t.of[b].length = encode_utf8(glyph[b], t.of[b].bytes);
  return t;
}
inline constexpr glyph_table utf8_glyph = make_utf8_glyphs();

// The byte of a Unicode character, or -1 when the code page lacks it.
// Control characters map to themselves, so that "\n" stays a line end.
constexpr int byte_of(char32_t u) {
  if (u < 0x80) return static_cast<int>(u);
  for (int b = 0x80; b < 256; ++b)
    if (glyph[b] == u) return b;
  return -1;
}

// Decodes one UTF-8 sequence at s[i], advancing i; returns 0xFFFFFFFF on a bad one.
constexpr char32_t decode_utf8(const char* s, std::size_t n, std::size_t& i) {
  auto b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) return b;
  int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
  if (more < 0) return 0xFFFFFFFF;
  char32_t u = b & (0x3F >> more);
  for (int k = 0; k < more; ++k) {
    if (i >= n) return 0xFFFFFFFF;
    auto c = static_cast<unsigned char>(s[i++]);
    if ((c & 0xC0) != 0x80) return 0xFFFFFFFF;
    u = (u << 6) | (c & 0x3F);
  }
  return u;
}

// The length of the well-formed UTF-8 sequence at s[i], its character in u;
// 0 for a sequence that is not: a stray continuation byte, a missing one, an
// overlong form, a surrogate, or beyond U+10FFFF.
constexpr int utf8_sequence(const unsigned char* s, int n, int i, char32_t& u) {
  unsigned char b = s[i];
  if (b < 0x80) {
    u = b;
    return 1;
  }
  int length = b < 0xC2 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 0;
  if (length == 0 || i + length > n) return 0;
  u = b & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    if ((s[i + k] & 0xC0) != 0x80) return 0;
    u = (u << 6) | (s[i + k] & 0x3F);
  }
  if ((length == 3 && u < 0x800) || (length == 4 && u < 0x10000)) return 0;
  if ((u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) return 0;
  return length;
}

// Where the bytes stop being well-formed UTF-8, or -1 when they all are;
// beyond_ascii tells whether any character lies beyond ASCII.
constexpr int first_bad_utf8(const unsigned char* s, int n, bool& beyond_ascii) {
  beyond_ascii = false;
  for (int i = 0; i < n;) {
    char32_t u = 0;
    int length = utf8_sequence(s, n, i, u);
    if (length == 0) return i;
    if (length > 1) beyond_ascii = true;
    i += length;
  }
  return -1;
}

// Well-formed UTF-8 turned into code page 866 in place (never longer); the
// new length, or -1 with the first character the code page lacks, the
// characters before it then standing converted in s[0] to s[missing_at - 1].
constexpr int utf8_to_866(unsigned char* s, int n, char32_t& missing, int& missing_at) {
  int o = 0;
  for (int i = 0; i < n;) {
    char32_t u = 0;
    int length = utf8_sequence(s, n, i, u);
    int b = length == 0 ? -1 : byte_of(u);
    if (b < 0) {
      missing = u;
      missing_at = o;
      return -1;
    }
    s[o++] = static_cast<unsigned char>(b);
    i += length;
  }
  return o;
}

// The bytes of a NUL-terminated text, at compile time too: for checking
// that a text fits its place on the screen.
constexpr int length(const char* s) {
  int i = 0;
  while (s[i] != 0) ++i;
  return i;
}

// A UTF-8 string literal, usable as a template argument.
template <std::size_t N>
struct utf8 {
  char s[N]{};
  consteval utf8(const char (&text)[N]) {
    for (std::size_t i = 0; i < N; ++i) s[i] = text[i];
  }
};

template <std::size_t N>
struct bytes {
  char s[N]{};
};

template <utf8 U>
consteval auto convert() {
  bytes<sizeof U.s> out{};
  std::size_t i = 0, o = 0;
  while (i < sizeof U.s - 1) {
    char32_t u = decode_utf8(U.s, sizeof U.s - 1, i);
    int b = u == 0xFFFFFFFF ? -1 : byte_of(u);
    if (b < 0) throw "text holds a character that code page 866 lacks";
    out.s[o++] = static_cast<char>(b);
  }
  out.s[o] = 0;
  return out;
}

template <utf8 U>
struct text {
  static constexpr auto value = convert<U>();
};

}  // namespace cp866

// "Экpан"_866 is the NUL-terminated code page 866 form of the UTF-8 literal.
template <cp866::utf8 U>
constexpr const char* operator""_866() {
  return cp866::text<U>::value.s;
}
