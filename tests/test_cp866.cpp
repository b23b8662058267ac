// The code page table against the system's own converter.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>

#include "../platform/cp866.h"

namespace {

std::u32string iconv_cp866(unsigned char byte) {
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
  return std::u32string(out, (sizeof out - ol) / sizeof(char32_t));
}

TEST(CodePage866, UpperHalfMatchesIconv) {
  for (int b = 0x80; b < 256; ++b)
    EXPECT_EQ(iconv_cp866(static_cast<unsigned char>(b)), std::u32string(1, cp866::glyph[b])) << "byte " << b;
}

TEST(CodePage866, PrintableAsciiMatchesIconv) {
  for (int b = 0x20; b < 0x7F; ++b)
    EXPECT_EQ(iconv_cp866(static_cast<unsigned char>(b)), std::u32string(1, cp866::glyph[b])) << "byte " << b;
}

TEST(CodePage866, ControlBytesShowThePcPictures) {
  EXPECT_EQ(cp866::glyph[0], U' ');
  EXPECT_EQ(cp866::glyph[1], U'☺');
  EXPECT_EQ(cp866::glyph[7], U'•');
  EXPECT_EQ(cp866::glyph[31], U'▼');
  EXPECT_EQ(cp866::glyph[127], U'⌂');
}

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

}  // namespace
