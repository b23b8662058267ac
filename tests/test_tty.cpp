// The screen library over the in-memory PC.
#include <gtest/gtest.h>

#include <cstring>

#include "cp866.h"
#include "fresh_machine.h"
#include "pc.h"
#include "tty.h"
#include "harness.h"

namespace {

using harness::row;

// Base fixture: a test starts from a fresh machine that has been powered on, so its first screen
// call still meets an uncalibrated library. Tests that move a page call power_on again themselves.
class Screen : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_machine();
    pcm::power_on();
  }
  // Video memory holds two bytes per cell, the character first and its attribute after it. These
  // take a byte address rather than a page, row and column, so they can check the address
  // arithmetic itself.
  static int raw_char(long addr) { return pc::video[addr]; }
  static int raw_attr(long addr) { return pc::video[addr + 1]; }
};

// ---- attributes --------------------------------------------------------------

struct attr_case {
  short blink, bg, fg;
  int byte;
};

TEST_F(Screen, AttributeBytesAreAddedAndWrapInEightBits) {
  // The byte is blink * 128 + bg * 16 + fg, cut to eight bits, with no clamping of the parts. So
  // 1, 8, 0 gives 128 + 128 = 256, stored as 0x00, and a foreground of -1 gives 0xFF.
  const attr_case cases[] = {
      {0, 4, 14, 0x4E}, {1, 4, 14, 0xCE}, {0, 2, 15, 0x2F}, {0, 0, 14, 0x0E},
      {0, 0, 16, 0x10}, {0, 8, 7, 0x87},  {1, 8, 0, 0x00},  {2, 0, 7, 0x07},
      {0, 0, -1, 0xFF}, {3, 0, 0, 0x80},
  };
  for (const attr_case& c : cases) {
    pg_atribut(1, 3, 3, c.blink, c.bg, c.fg);
    EXPECT_EQ(pcm::attr(1, 3, 3), c.byte) << c.blink << "," << c.bg << "," << c.fg;
  }
}

TEST_F(Screen, CharactersAndAttributesAreWrittenSeparately) {
  pg_simvl(1, 2, 2, 'A');
  EXPECT_EQ(pg_char(1, 2, 2), 'A');
  EXPECT_EQ(pcm::attr(1, 2, 2), harness::console);
  pg_atribut(1, 2, 2, colour::steady, colour::red, colour::yellow);
  EXPECT_EQ(pg_char(1, 2, 2), 'A');
  // Character codes may come in negative, as from a signed char: -53 is stored as 256 - 53 = 203.
  pg_simvl(1, 2, 3, -53);
  EXPECT_EQ(pg_char(1, 2, 3), 203);
}

// ---- addressing --------------------------------------------------------------

TEST_F(Screen, StringsRunOnLinearlyIntoRowTwentyFive) {
  // Columns 75 to 79 take five letters; the other three carry on at the next address, which is row
  // 25, just below the visible page.
  pg_string(1, 24, 75, "ABCDEFGH");
  EXPECT_EQ(pcm::text(1, 24, 75, 5), "ABCDE");
  EXPECT_EQ(pcm::text(1, 25, 0, 3), "FGH");
  EXPECT_EQ(raw_char(4096 + 25 * 160), 'F');
}

// A page is 4096 bytes but 25 rows of 160 take only 4000. The 96 bytes left hold 48 cells, so
// column 48 of row 25 is already the first cell of the next page.
TEST_F(Screen, RowTwentyFiveOverlapsTheNextPage) {
  pg_simvl(0, 25, 48, 'Z');
  EXPECT_EQ(pcm::ch(1, 0, 0), 'Z');
  // Columns are not checked against the row: 80 is column 0 of the row below, and -1 is the last
  // column of the row above.
  pg_simvl(1, 0, 80, 'Q');
  EXPECT_EQ(pcm::ch(1, 1, 0), 'Q');
  pg_simvl(1, 1, -1, 'R');
  EXPECT_EQ(pcm::ch(1, 0, 79), 'R');
}

TEST_F(Screen, CellsOutsideVideoMemoryAreIgnoredAndReadAsBlanks) {
  unsigned char before[pc::video_size];
  // Calibration at first use leaves markers in video memory, so it is done before the snapshot and
  // cannot show up as a difference.
  pg_nastr(0);
  std::memcpy(before, pc::video, sizeof before);
  pg_simvl(0, -1, 0, 'X');
  pg_atribut(3, 200, 0, colour::steady, colour::red, colour::yellow);
  pg_string(3, 230, 0, "XYZ");
  EXPECT_EQ(std::memcmp(before, pc::video, sizeof before), 0);
  EXPECT_EQ(pg_char(0, -5, 0), ' ');
  EXPECT_EQ(pg_char(3, 1000, 0), ' ');
}

TEST_F(Screen, RectanglesFillEveryCellAndNothingWhenEmpty) {
  // Characters, then attributes, then characters again: the last fill must remove each x without
  // disturbing the colours set between.
  pg_kvdrtc(1, 0, 24, 0, 79, 'x');
  pg_kvdrta(1, 0, 24, 0, 79, colour::steady, colour::green, colour::white);
  pg_kvdrtc(1, 0, 24, 0, 79, 32);
  EXPECT_EQ(harness::area_attr(1, 0, 24, 0, 79), harness::white_on_green);
  for (int r = 0; r < 25; ++r) EXPECT_EQ(pcm::text(1, r), std::string(80, ' '));
  // Bounds are inclusive, so a last row or column one less than the first means an empty
  // rectangle, which must draw nothing.
  pg_kvdrta(1, 5, 4, 0, 79, colour::steady, colour::red, colour::yellow);
  pg_kvdrtc(1, 0, 24, 10, 9, 'y');
  EXPECT_EQ(harness::area_attr(1, 0, 24, 0, 79), harness::white_on_green);
  EXPECT_EQ(pcm::text(1, 3), std::string(80, ' '));
}

// ---- frames ------------------------------------------------------------------

TEST_F(Screen, FrameAroundTheWholePage) {
  pg_ramka2(1, 0, 24, 0, 79);
  EXPECT_EQ(row(1, 0), "╔" + [] { std::string s; for (int i = 0; i < 78; ++i) s += "═"; return s; }() + "╗");
  EXPECT_EQ(row(1, 24, 0, 2), "╚═");
  EXPECT_EQ(row(1, 24, 78, 2), "═╝");
  for (int r = 1; r <= 23; ++r) {
    EXPECT_EQ(row(1, r, 0, 1), "║");
    EXPECT_EQ(row(1, r, 79, 1), "║");
    EXPECT_EQ(row(1, r, 1, 78), std::string(78, ' '));
  }
}

// With one row the bottom edge replaces the top, and with one column the right side replaces the
// left. Drawing the edges in another order would change these results.
TEST_F(Screen, DegenerateFramesFollowTheOrderOfWriting) {
  pg_ramka2(1, 5, 5, 10, 14);
  EXPECT_EQ(row(1, 5, 10, 5), "╚═══╝");
  pg_ramka2(1, 8, 12, 20, 20);
  EXPECT_EQ(row(1, 8, 20, 1), "╗");
  EXPECT_EQ(row(1, 9, 20, 1), "║");
  EXPECT_EQ(row(1, 11, 20, 1), "║");
  EXPECT_EQ(row(1, 12, 20, 1), "╝");
}

// ---- calibration -------------------------------------------------------------

TEST_F(Screen, FirstUseCalibratesShowsTheAskedPageAndLeavesMarkers) {
  // The first call returns the base of the asked page and also shows that page. It leaves a digit
  // and three letters at the top of each of the four pages, with the cursor on the next row.
  EXPECT_EQ(pg_nastr(2), 2 * 4096);
  EXPECT_EQ(pc::shown_page(), 2);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(row(k, 0, 0, 4), std::to_string(k) + "стр");
    int r, c;
    pc::get_cursor(k, r, c);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(c, 0);
  }
  pg_page(0);
  pg_simvl(0, 0, 5, 'X');
  // Once calibrated, the call only looks up the base: page 0, chosen by pg_page, stays on show
  // although page 3 is asked for.
  EXPECT_EQ(pg_nastr(3), 3 * 4096);
  EXPECT_EQ(pc::shown_page(), 0);
}

// One page the display keeps away from its usual base, page * 4096, and the base that calibration
// should find for it.
struct move_case {
  int page;
  int displacement;  // where the display really keeps the page
  long expected;
};
void PrintTo(const move_case& c, std::ostream* os) {
  *os << "page " << c.page << " moved by " << c.displacement;
}

class Calibration : public ::testing::TestWithParam<move_case> {};

TEST_P(Calibration, FindsWhereTheDisplayKeepsAPage) {
  const move_case c = GetParam();
  fresh_machine();
  // The page has to be moved before the first pg_nastr, since that call does the search and keeps
  // the result in pg_adr.
  pcm::move_page(c.page, c.page * 4096 + c.displacement);
  pcm::power_on();
  EXPECT_EQ(pg_nastr(0), 0);
  EXPECT_EQ(pg_adr[c.page], c.expected);
  // The write goes through the base found, the read through the place the display uses; they meet
  // only if calibration was right.
  pg_simvl(static_cast<short>(c.page), 5, 5, 'M');
  EXPECT_EQ(pcm::ch(c.page, 5, 5), 'M');
}

// The moves go both ways, near and far. The one of 7 bytes is odd, so a search in steps of whole
// two-byte cells would miss it.
INSTANTIATE_TEST_SUITE_P(Moves, Calibration,
                         ::testing::Values(move_case{1, -2048, 4096 - 2048}, move_case{2, 10, 2 * 4096 + 10},
                                           move_case{3, -10, 3 * 4096 - 10}, move_case{2, 7, 2 * 4096 + 7},
                                           move_case{0, 0, 0}),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so the sign
                           // becomes a word: page 1 moved by -2048 is named page1_down_2048.
                           const move_case& c = info.param;
                           if (c.displacement == 0) return "page" + std::to_string(c.page) + "_in_place";
                           return "page" + std::to_string(c.page) + (c.displacement < 0 ? "_down_" : "_up_") +
                                  std::to_string(c.displacement < 0 ? -c.displacement : c.displacement);
                         });

TEST_F(Screen, ForwardProbeWinsWhenBothDirectionsMatchAtOneDistance) {
  // The display keeps page 2 ten bytes up; a copy of the marker ten bytes
  // down must lose to it.
  pcm::move_page(2, 2 * 4096 + 10);
  pcm::power_on();
  long down = 2 * 4096 - 10;
  // The marker's letters go into the character bytes at offsets 2, 4 and 6, after the cell of the
  // page digit; the odd offsets are attributes.
  pc::video[down + 2] = 225;
  pc::video[down + 4] = 226;
  pc::video[down + 6] = 224;
  pg_nastr(0);
  EXPECT_EQ(pg_adr[2], 2 * 4096 + 10);
}

TEST_F(Screen, AMarkerNeverFoundKeepsTheInitialBase) {
  // The console output lands nowhere in video memory.
  for (int k = 0; k < 4; ++k) pcm::move_page(k, 100000);
  pcm::power_on();
  pg_nastr(1);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(pg_adr[k], k * 4096);
  // A page number outside 0 to 3 falls back to the base of page 0 instead of reading past the
  // table.
  EXPECT_EQ(pg_nastr(7), pg_adr[0]);
  EXPECT_EQ(pg_nastr(-1), pg_adr[0]);
}

TEST_F(Screen, CursorServicesActOnTheShownPage) {
  // pg_poscur takes no page, so the page shown decides which cursor moves. Row 25 is accepted, and
  // the cursor of page 0 stays where it was.
  pg_page(3);
  pg_poscur(25, 0);
  int r, c;
  pc::get_cursor(3, r, c);
  EXPECT_EQ(r, 25);
  EXPECT_EQ(c, 0);
  pc::get_cursor(0, r, c);
  EXPECT_EQ(r, 0);
}

// ---- work left until the screen is shown --------------------------------------

int shown_work_done = 0;
int keys_taken = 0;
// Starts at -1 so that work which never ran cannot pass for work done before the first key, which
// records 0. The counters are globals because the callbacks capture nothing.
int keys_taken_before_the_work = -1;

// Work left for when the program waits: done once, before the key it waits
// for is taken (a key typed ahead still comes after it), whether the wait has
// a time limit or not; a new power-on forgets work not yet done.
TEST_F(Screen, WorkLeftUntilTheScreenIsShownIsDoneOnceBeforeTheFirstKey) {
  shown_work_done = keys_taken = 0;
  pcm::keys("ab");
  pcm::on_key([] { ++keys_taken; });
  pc::when_shown([] {
    ++shown_work_done;
    keys_taken_before_the_work = keys_taken;
  });
  EXPECT_EQ(shown_work_done, 0);
  EXPECT_EQ(pc::getch(), 'a');
  EXPECT_EQ(shown_work_done, 1);
  EXPECT_EQ(keys_taken_before_the_work, 0);
  EXPECT_EQ(pc::getch(), 'b');
  EXPECT_EQ(shown_work_done, 1);
  pc::when_shown([] { ++shown_work_done; });
  // No key is left in the queue, so the wait times out with -1, yet the work must still have been
  // done.
  EXPECT_EQ(pc::getch_within(10), -1);
  EXPECT_EQ(shown_work_done, 2);
  pc::when_shown([] { ++shown_work_done; });
  pcm::power_on();
  pcm::keys("c");
  EXPECT_EQ(pc::getch(), 'c');
  EXPECT_EQ(shown_work_done, 2);
}

// ---- the field editor ---------------------------------------------------------

class Field : public Screen {
 protected:
  // Blanks cells 0 to 4 of row 25. Most tests edit columns 0 to 3, so the fifth cell shows whether
  // an edit spilled past the field.
  void SetUp() override {
    Screen::SetUp();
    pg_kvdrtc(0, 25, 25, 0, 4, ' ');
  }
  std::string cells() { return pcm::text(0, 25, 0, 5); }
  int at(int c) { return pcm::attr(0, 25, c); }
  static constexpr int field = harness::yellow_on_red, cursor = harness::yellow_on_black;
};

TEST_F(Field, TypingFillsTheFieldAndTheLastCellIsOverwritten) {
  pcm::keys("1234");
  pcm::key(pc::key::enter);
  EXPECT_EQ(pg_chislo(0, 25, 0, 3, pg_text, pg_minus), pc::key::enter);
  EXPECT_EQ(cells(), "1234 ");
  EXPECT_EQ(at(0), field);
  EXPECT_EQ(at(2), field);
  EXPECT_EQ(at(3), cursor);
  // A new call starts again at the first cell and keeps what is there: 59 typed over 1234 gives
  // 5934.
  pcm::keys("59");
  pcm::key(pc::key::enter);
  EXPECT_EQ(pg_chislo(0, 25, 0, 3, pg_text, pg_minus), pc::key::enter);
  EXPECT_EQ(cells(), "5934 ");
}

// After four keys the edit position rests on the last cell, the one holding 4. Backspace pulls
// that cell left over the 3, giving 124, and the position moves to column 2.
TEST_F(Field, BackspaceShiftsLeftFromTheEditPosition) {
  pcm::keys("1234");
  pcm::key(pc::key::backspace);
  pcm::key(pc::key::enter);
  pg_chislo(0, 25, 0, 3, pg_text, pg_minus);
  EXPECT_EQ(cells(), "124  ");
  EXPECT_EQ(at(2), cursor);
  EXPECT_EQ(at(3), field);
}

TEST_F(Field, BackspaceAtTheStartAndDeleteAtTheEnd) {
  pg_string(0, 25, 0, "9876");
  pcm::key(pc::key::backspace);
  // Three ones cover 987 and leave the position on the 6 in the last cell; Delete there has
  // nothing to pull in and just blanks it.
  pcm::keys("111");
  harness::del();
  pcm::key(pc::key::enter);
  pg_chislo(0, 25, 0, 3, pg_text, pg_minus);
  EXPECT_EQ(cells(), "111  ");
  EXPECT_EQ(at(3), cursor);
}

TEST_F(Field, DeleteShiftsTheRestLeftAndKeepsThePosition) {
  pg_string(0, 25, 0, "1234");
  // The 9 replaces the 1 and the position moves to column 1, so Delete removes the 2 and 9234
  // becomes 934.
  pcm::key('9');
  harness::del();
  pcm::key(pc::key::enter);
  pg_chislo(0, 25, 0, 3, pg_text, pg_minus);
  EXPECT_EQ(cells(), "934  ");
  EXPECT_EQ(at(1), cursor);
}

// Even with pg_minus, a minus typed as the first key does not remain in the field, while one after
// a digit does. With pg_no_minus the one after the digit is dropped too.
TEST_F(Field, MinusSignFollowsTheSignFlag) {
  pcm::keys("-5-");
  pcm::key(pc::key::enter);
  pg_chislo(0, 25, 0, 3, pg_text, pg_minus);
  EXPECT_EQ(cells(), "5-   ");
  pg_kvdrtc(0, 25, 25, 0, 4, ' ');
  pcm::keys("5-");
  pcm::key(pc::key::enter);
  pg_chislo(0, 25, 0, 3, pg_text, pg_no_minus);
  EXPECT_EQ(cells(), "5    ");
}

struct exit_case {
  const char* name;
  int key;
  int result;
};

// The point and the e are swallowed without ending the edit. Another key that is not a digit, such
// as a letter or Tab, ends it and is returned without being typed.
TEST_F(Field, TypeZeroIgnoresPointAndEAndEndsOnOtherKeys) {
  const exit_case cases[] = {{"Enter", pc::key::enter, pc::key::enter}, {"Esc", pc::key::esc, pc::key::esc}, {"letter", 'a', 'a'}, {"Tab", 9, 9}};
  for (const exit_case& c : cases) {
    pg_kvdrtc(0, 25, 25, 0, 4, ' ');
    pcm::keys("1.e");
    pcm::key(c.key);
    EXPECT_EQ(pg_chislo(0, 25, 0, 3, pg_digits, pg_minus), c.result) << c.name;
    EXPECT_EQ(cells(), "1    ") << c.name;
    EXPECT_EQ(at(1), field) << c.name;
  }
}

// Esc and Tab, which end the edit under pg_digits, are stored here as ordinary characters; Enter
// still ends it.
TEST_F(Field, TypeTwoTypesEveryOtherKey) {
  pcm::key('a');
  pcm::key(0xA0);  // Cyrillic а
  pcm::key(pc::key::esc);
  pcm::key(9);
  pcm::key(pc::key::enter);
  EXPECT_EQ(pg_chislo(0, 25, 0, 3, pg_text, pg_minus), pc::key::enter);
  EXPECT_EQ(cells(), std::string("a\xA0\x1B\x09 "));
}

TEST_F(Field, TypeOneAdmitsPointAndE) {
  pcm::keys("4.5e");
  pcm::key(pc::key::enter);
  EXPECT_EQ(pg_chislo(0, 25, 0, 4, pg_number, pg_minus), 13);
  EXPECT_EQ(cells(), "4.5e ");
}

// An extended key arrives as 0 followed by a scan code. The editor returns the 0 and puts the code
// back, so the caller's next getch reads 72 for Up.
TEST_F(Field, AnExtendedKeyIsPushedBack) {
  pcm::key('7');
  harness::up();
  EXPECT_EQ(pg_chislo(0, 25, 0, 3, pg_text, pg_minus), 0);
  EXPECT_EQ(at(1), field);
  EXPECT_EQ(pc::getch(), 72);
}

// If the caller does not read the scan code first, the next edit takes it as a typed character: 72
// is the letter H.
TEST_F(Field, ThePushedBackScanCodeIsTypedByTheNextCall) {
  harness::up();
  pcm::key(pc::key::enter);
  EXPECT_EQ(pg_chislo(0, 25, 0, 3, pg_text, pg_minus), 0);
  EXPECT_EQ(pg_chislo(0, 25, 0, 3, pg_text, pg_minus), pc::key::enter);
  EXPECT_EQ(cells(), "H    ");
}

// Moves stop at both ends. The first left does nothing, two lefts after 12 return to column 0 for
// the 9, and four rights from column 1 stop at column 3, where the 8 goes.
TEST_F(Field, CtrlArrowsMoveWithinTheField) {
  harness::ctrl_left();
  pcm::keys("12");
  harness::ctrl_left();
  harness::ctrl_left();
  pcm::key('9');
  harness::ctrl_right();
  harness::ctrl_right();
  harness::ctrl_right();
  harness::ctrl_right();
  pcm::key('8');
  pcm::key(pc::key::enter);
  pg_chislo(0, 25, 0, 3, pg_text, pg_minus);
  EXPECT_EQ(cells(), "92 8 ");
  EXPECT_EQ(at(3), cursor);
  EXPECT_EQ(at(0), field);
}

TEST_F(Field, OtherCtrlExtendedKeysAreDroppedWithNoCursorShown) {
  pcm::key('1');
  pcm::ext(141, true);  // Ctrl+Up
  pcm::key(pc::key::enter);
  EXPECT_EQ(pg_chislo(0, 25, 0, 3, pg_text, pg_minus), pc::key::enter);
  EXPECT_EQ(cells(), "1    ");
  // The dropped key leaves the edit running but no cell in the cursor's colours, even after Enter.
  for (int c = 0; c < 4; ++c) EXPECT_NE(at(c), cursor) << c;
}

struct int_case {
  const char* cells;
  short value;
};

TEST_F(Screen, NumberReaderTable) {
  // The number must start in the first cell, otherwise the result is -1313, as for a leading blank
  // or a letter. Reading stops at the first character that does not fit, so 4.5e1 gives 4, and
  // 40823 is held to 32767, the largest short.
  const int_case cases[] = {
      {" 12  ", -1313}, {"12   ", 12},   {"-7   ", -7},    {"4.5e1", 4},
      {"40823", 32767}, {"-9999", -9999}, {"abcde", -1313}, {"4082 ", 4082},
      {"+5   ", 5},     {"0    ", 0},
  };
  for (const int_case& c : cases) {
    // Each string fills the same five cells, so nothing of the previous case is left to be read.
    pg_string(0, 25, 0, c.cells);
    EXPECT_EQ(pg_int(0, 25, 0), c.value) << "'" << c.cells << "'";
  }
}

}  // namespace
