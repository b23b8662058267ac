// The code page table against the system's own converter.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>

#include "cp866.h"

namespace {

// Returns "?" when the converter can't be opened or rejects the byte, so the caller always has a
// value to compare.
std::u32string iconv_cp866(unsigned char byte) {
  // Naming the little-endian form keeps iconv from writing a byte order mark first, and lets the
  // output be read directly as char32_t on a little-endian host.
  iconv_t cd = iconv_open("UTF-32LE", "CP866");
  if (cd == reinterpret_cast<iconv_t>(-1)) return U"?";
  char in[1] = {static_cast<char>(byte)};
  char32_t out[4] = {};
  char* ip = in;
  char* op = reinterpret_cast<char*>(out);
  size_t il = 1, ol = sizeof out;
  size_t rc = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) return U"?";
  // iconv lowers ol by the bytes it wrote: one character leaves 12 of 16, and (16 - 12) / 4 gives
  // a length of 1.
  return std::u32string(out, (sizeof out - ol) / sizeof(char32_t));
}

// The system's own UTF-8 form of a character.
std::string iconv_utf8(char32_t u) {
  iconv_t cd = iconv_open("UTF-8", "UTF-32LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "?";
  char in[4];
  std::memcpy(in, &u, sizeof in);
  char out[8] = {};
  char* ip = in;
  char* op = out;
  size_t il = sizeof in, ol = sizeof out;
  size_t rc = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) return "?";
  // The length comes from the space used, not from a terminator: a two-byte letter leaves ol at 6,
  // so 8 - 6 = 2 bytes are taken.
  return std::string(out, sizeof out - ol);
}

TEST(CodePage866, UpperHalfMatchesIconv) {
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (int b = 0x80; b < 256; ++b)
    EXPECT_EQ(iconv_cp866(static_cast<unsigned char>(b)), std::u32string(1, cp866::glyph[b])) << "byte " << b;
}

TEST(CodePage866, PrintableAsciiMatchesIconv) {
  // Control bytes and 0x7F stay out: the table holds pictures for them, where a converter gives
  // control characters.
  for (int b = 0x20; b < 0x7F; ++b)
    EXPECT_EQ(iconv_cp866(static_cast<unsigned char>(b)), std::u32string(1, cp866::glyph[b])) << "byte " << b;
}

// The one UTF-8 encoder, through the table of every byte's glyph that the
// renderer, the printer and the tests draw with.
TEST(CodePage866, EveryGlyphsUtf8MatchesIconv) {
  for (int b = 0; b < 256; ++b) {
    const cp866::encoded& e = cp866::utf8_glyph.of[b];
    EXPECT_EQ(std::string(e.bytes, static_cast<std::size_t>(e.length)), iconv_utf8(cp866::glyph[b])) << "byte " << b;
  }
}

TEST(CodePage866, ControlBytesShowThePcPictures) {
  EXPECT_EQ(cp866::glyph[0], U' ');
  EXPECT_EQ(cp866::glyph[1], U'☺');
  EXPECT_EQ(cp866::glyph[7], U'•');
  EXPECT_EQ(cp866::glyph[31], U'▼');
  EXPECT_EQ(cp866::glyph[127], U'⌂');
}

// EXPECT_STREQ reads up to the terminating zero, so a literal that is too long or too short fails
// too.
TEST(CodePage866, CompileTimeTextsAreExactBytes) {
  // The p in "Экpан" is the Latin letter.
  EXPECT_STREQ("Экpан"_866, "\x9D\xAA\x70\xA0\xAD");
  EXPECT_STREQ("╔═╗║╚╝"_866, "\xC9\xCD\xBB\xBA\xC8\xBC");
  EXPECT_STREQ("стр\n"_866, "\xE1\xE2\xE0\n");
  EXPECT_STREQ("Ёё"_866, "\xF0\xF1");
}

TEST(CodePage866, EveryGlyphAboveAsciiMapsBackToItsByte) {
  for (int b = 0x80; b < 256; ++b) EXPECT_EQ(cp866::byte_of(cp866::glyph[b]), b);
  EXPECT_EQ(cp866::byte_of(U'€'), -1);
}

struct utf8_case {
  const char* name;
  std::string bytes;
  // Offset where the faulty sequence starts, not where the fault shows: "ab\xD0" gives 2.
  int first_bad;  // -1: well-formed
  bool beyond_ascii;
};

int first_bad(const std::string& s, bool& beyond) {
  return cp866::first_bad_utf8(reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()), beyond);
}

TEST(CodePage866, Utf8IsTakenOnlyWhenWellFormed) {
  // The literal "\xD0" "a" is split because a hex escape would otherwise take the a as another
  // digit.
  const utf8_case cases[] = {
      {"ASCII", "abc 12\r\n", -1, false},
      {"Cyrillic", "\xD0\x98\xD0\xB2", -1, true},
      {"three and four bytes", "\xE2\x82\xAC\xF0\x9F\x98\x80", -1, true},
      {"a stray continuation byte", "a\x80", 1, false},
      {"a lead byte cut short", "ab\xD0", 2, false},
      {"a lead byte before ASCII", "\xD0" "a", 0, false},
      {"overlong two bytes", "\xC0\xAF", 0, false},
      {"overlong three bytes", "\xE0\x80\xAF", 0, false},
      {"overlong four bytes", "\xF0\x80\x80\xAF", 0, false},
      {"a surrogate", "\xED\xA0\x80", 0, false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0, false},
      {"bytes no UTF-8 has", "\xFF", 0, false},
  };
  for (const utf8_case& c : cases) {
    bool beyond = false;
    EXPECT_EQ(first_bad(c.bytes, beyond), c.first_bad) << c.name;
    // The flag is compared for well-formed input only; for the rest just the offset counts.
    if (c.first_bad < 0) {
      EXPECT_EQ(beyond, c.beyond_ascii) << c.name;
    }
  }
}

TEST(CodePage866, Utf8BecomesTheCodePagesBytesOrNamesWhatItLacks) {
  std::string s = "\xD0\x98\xD0\xB2 \xE2\x95\x94\xC2\xB0\r\n";  // "Ив ╔°"
  char32_t missing = 0;
  int at = -1;
  // Conversion overwrites the buffer it reads and returns the new length: here 12 bytes of UTF-8
  // shrink to 7.
  int n = cp866::utf8_to_866(reinterpret_cast<unsigned char*>(s.data()), static_cast<int>(s.size()), missing, at);
  EXPECT_EQ(s.substr(0, static_cast<std::size_t>(n)), "\x88\xA2 \xC9\xF8\r\n");
  std::string t = "A\nJos\xC3\xA9";
  n = cp866::utf8_to_866(reinterpret_cast<unsigned char*>(t.data()), static_cast<int>(t.size()), missing, at);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(missing, U'é');
  // Here at is 5, the length of the converted text ahead of the character that has no byte.
  EXPECT_EQ(t.substr(0, static_cast<std::size_t>(at)), "A\nJos");  // what came before it, converted
}

}  // namespace
