// The voting booth: ballot pages on pages 2 and 3, the walk, the marks.
#include <gtest/gtest.h>

#include <cstring>

#include "pc.h"
#include "vokar.h"
#include "harness.h"

namespace {

using namespace harness;

constexpr int highlight = selected;

// Topic t gets counts[t] candidates named by a letter and their number: A1, A2... B1...
void define(const std::vector<int>& counts) {
  define_ballot(counts, {"Первая", "Вторая", "Третья", "Четвёртая"});
}

void open_booth() {
  down();
  enter();
}

std::string repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

// "title/name" of the highlighted candidate on the shown page.
std::string current() {
  int p = pc::shown_page();
  std::string name = "?";
  for (int r = 4; r <= 22 && name == "?"; ++r)
    for (int c = 0; c < 80; ++c)
      if (pcm::attr(p, r, c) == highlight) {
        name = trimmed(row(p, r, c, 25));
        break;
      }
  return trimmed(row(p, 2, 13, 43)) + "/" + name;
}

// The eight characters of a mark field, by the name field's row and first column.
std::string mark_at(int page, int r, int name_col) { return row(page, r, name_col + 25, 8); }

class Booth : public Program {};

// ---- one ballot page -----------------------------------------------------------

// The candidates' box grows with the count, in one column up to 16 and in
// two beyond; with none it is an empty box whose bottom edge takes the
// highlight.
class CandidateBox : public Booth, public ::testing::WithParamInterface<int> {};

TEST_P(CandidateBox, FollowsTheCount) {
  define({GetParam()});
  open_booth();
  EXPECT_EQ(run().how, pcm::ending::keys_ran_out);
  ASSERT_EQ(pc::shown_page(), 2);
  EXPECT_TRUE(shows_screen(2, "ballot_" + std::to_string(GetParam()) + "_candidates"));
}

INSTANTIATE_TEST_SUITE_P(Counts, CandidateBox, ::testing::Values(0, 1, 16, 17, 32),
                         [](const auto& info) { return std::to_string(info.param) + "_candidates"; });

TEST_F(Booth, PageFrameTitleAndHelp) {
  define({3, 2});
  open_booth();
  run();
  const int p = 2;
  // The frame, the title box with its label over the top edge, the
  // candidates, and the help lines, the second over the bottom edge.
  EXPECT_TRUE(shows_screen(p, "ballot"));
  EXPECT_EQ(pcm::text(p, 23, 21, 5), "\xA2\xEB\xA1\xAE" "p");  // Latin p in "выбоp"

  // The booth paints nothing on the menu's page.
  EXPECT_EQ(row(1, 12, 27, 25), "║      ГОЛОСОВАНИЕ      ║");
  int r, c;
  pc::get_cursor(2, r, c);
  EXPECT_EQ(r, 25);
  EXPECT_EQ(c, 0);
}

TEST_F(Booth, LongNamesAreCutToTheNameField) {
  app::nspiska = 2;
  app::n[0] = 1;
  app::n[1] = 17;
  std::memset(app::kand[0][0], 'X', 40);
  std::memset(app::kand[1][0], 'Y', 91);
  open_booth();
  pgdn();
  run();
  EXPECT_EQ(row(2, 13, 24, 25), std::string(25, 'X'));
  EXPECT_EQ(mark_at(2, 13, 24), "   ЗА   ");
  EXPECT_EQ(row(2, 13, 57, 2), " ║");
  EXPECT_EQ(row(3, 9, 6, 25), std::string(25, 'Y'));
  EXPECT_EQ(mark_at(3, 9, 6), "   ЗА   ");
  EXPECT_EQ(row(3, 9, 39, 2), " ║");
  EXPECT_EQ(row(3, 10, 6, 2), "  ");  // nothing ran on into the next row
}

// ---- pages drawn out of sight --------------------------------------------------

TEST_F(Booth, EachPageIsDrawnOnThePageNotShownThenShown) {
  define({1, 2, 3});
  struct view {
    int shown;
    std::string on_shown, on_other;
  };
  std::vector<view> seen;
  std::string first_other_top;
  pcm::on_key([&] {
    int p = pc::shown_page();
    if (p != 2 && p != 3) return;
    int other = p == 2 ? 3 : 2;
    if (seen.empty()) first_other_top = row(other, 0, 0, 4);
    seen.push_back({p, trimmed(row(p, 2, 13, 43)), trimmed(row(other, 2, 13, 43))});
  });
  open_booth();
  pgdn();
  pgdn();
  pgdn();
  run();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].shown, 2);
  EXPECT_EQ(seen[0].on_shown, "Первая");
  EXPECT_EQ(first_other_top, "3стр");  // page 3 as the calibration left it
  const int shown[] = {2, 3, 2, 3};
  const char* on_shown[] = {"Первая", "Вторая", "Третья", "Первая"};
  const char* on_other[] = {"", "Первая", "Вторая", "Третья"};
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].shown, shown[i]) << i;
    EXPECT_EQ(seen[i].on_shown, on_shown[i]) << i;
    EXPECT_EQ(seen[i].on_other, on_other[i]) << i;
  }
}

// ---- marks ---------------------------------------------------------------------

// Each Enter changes the mark of the candidate under the highlight, and
// nothing else on the page.
TEST_F(Booth, EnterCyclesTheMarkInPlace) {
  define({3, 2});
  std::vector<std::string> marks;
  const char* const screens[] = {"ballot", "ballot_against", "ballot_abstain", "ballot"};
  std::size_t shown = 0;
  pcm::on_key([&] {
    if (pc::shown_page() != 2) return;
    marks.push_back(mark_at(2, 12, 24));
    if (shown < std::size(screens)) {
      EXPECT_TRUE(shows_screen(2, screens[shown])) << "after Enter " << shown << " times";
    }
    ++shown;
  });
  open_booth();
  enter();
  enter();
  enter();
  run();
  ASSERT_EQ(marks.size(), 4u);
  EXPECT_EQ(marks[0], "   ЗА   ");
  EXPECT_EQ(marks[1], " ПРОТИВ ");
  EXPECT_EQ(marks[2], " ВОЗДЕР.");
  EXPECT_EQ(marks[3], "   ЗА   ");
}

TEST_F(Booth, MarksStayAcrossTopicChanges) {
  define({2, 2});
  open_booth();
  down();
  enter();  // A2 against
  pgdn();
  enter();
  enter();  // B1 abstain
  pgdn();
  run();
  ASSERT_EQ(pc::shown_page(), 2);
  EXPECT_EQ(current(), "Первая/A1");
  EXPECT_EQ(mark_at(2, 13, 24), "   ЗА   ");
  EXPECT_EQ(mark_at(2, 14, 24), " ПРОТИВ ");
  EXPECT_EQ(mark_at(3, 13, 24), " ВОЗДЕР.");
  EXPECT_EQ(mark_at(3, 14, 24), "   ЗА   ");
}

// ---- the walk --------------------------------------------------------------------

TEST_F(Booth, UpAndDownWalkInNumberOrderAcrossColumnsAndTopics) {
  define({17, 3});
  std::vector<std::string> spots;
  pcm::on_key([&] {
    if (pc::shown_page() >= 2) spots.push_back(current());
  });
  open_booth();
  for (int i = 0; i < 20; ++i) down();
  for (int i = 0; i < 2; ++i) up();
  for (int i = 0; i < 9; ++i) down();
  up();
  run();
  std::vector<std::string> want;
  for (int k = 1; k <= 17; ++k) want.push_back("Первая/A" + std::to_string(k));
  for (int k = 1; k <= 3; ++k) want.push_back("Вторая/B" + std::to_string(k));
  want.push_back("Первая/A1");  // past the last topic: the first
  want.push_back("Вторая/B1");  // before the first topic: the last, from its first candidate
  want.push_back("Первая/A1");
  for (int k = 2; k <= 10; ++k) want.push_back("Первая/A" + std::to_string(k));
  want.push_back("Первая/A9");  // up from the right column's top to the left column's bottom
  EXPECT_EQ(spots, want);
}

struct key_case {
  const char* name;
  std::vector<stroke> keys;
  std::string spot;
};
void PrintTo(const key_case& c, std::ostream* os) { *os << c.name; }

class BoothKeys : public Booth, public ::testing::WithParamInterface<key_case> {};

TEST_P(BoothKeys, PageKeysAndColumnsMoveTheHighlight) {
  const key_case& c = GetParam();
  define({20, 5, 2});
  open_booth();
  press(c.keys);
  run();
  EXPECT_EQ(current(), c.spot);
}

INSTANTIATE_TEST_SUITE_P(Keys, BoothKeys,
                         ::testing::ValuesIn(std::vector<key_case>{
                             {"PgDn", {key::pgdn}, "Вторая/B1"},
                             {"PgDn on the last topic", {key::pgdn, key::pgdn, key::pgdn}, "Первая/A1"},
                             {"PgUp on the first topic", {key::pgup}, "Третья/C1"},
                             {"PgUp", {key::pgup, key::pgup}, "Вторая/B1"},
                             {"Right to the same row of the right column", {key::down, key::down, key::right}, "Первая/A13"},
                             {"Left wraps to the right column", {key::left}, "Первая/A11"},
                             {"Right wraps back to the left column", {key::right, key::right}, "Первая/A1"},
                             {"Left from the right column", {key::down, key::right, key::left}, "Первая/A2"},
                             {"Up from the right column's top to the left column's bottom", {key::right, key::up}, "Первая/A10"},
                             {"Down from the right column's bottom leaves",
                              {key::right, key::down, key::down, key::down, key::down, key::down, key::down, key::down, key::down, key::down, key::down},
                              "Вторая/B1"},
                             {"Left and Right on a one-column page", {key::pgdn, key::right, key::left}, "Вторая/B1"},
                             {"unknown keys do nothing", {key::ins, key::home, typed('x'), typed('p'), typed(200)}, "Первая/A1"},
                             {"capital P as Down", {typed('P')}, "Первая/A2"},
                             {"capital H as Up", {key::down, typed('H')}, "Первая/A1"},
                             {"capital M as Right", {typed('M')}, "Первая/A11"},
                             {"capital K as Left", {typed('K')}, "Первая/A11"},
                             {"capital Q as PgDn", {typed('Q')}, "Вторая/B1"},
                             {"capital I as PgUp", {typed('I')}, "Третья/C1"},
                         }),
                         by_name());

TEST_F(Booth, EnterMarksTheCandidateUnderTheHighlightInEitherColumn) {
  define({20});
  open_booth();
  down();
  right();
  enter();  // A12
  left();
  enter();
  enter();  // A2
  run();
  // Rows 9 to 18: A1 and A11 on row 9, A2 and A12 on row 10.
  EXPECT_EQ(mark_at(2, 10, 41), " ПРОТИВ ");
  EXPECT_EQ(mark_at(2, 10, 6), " ВОЗДЕР.");
  EXPECT_EQ(mark_at(2, 9, 6), "   ЗА   ");
  EXPECT_EQ(mark_at(2, 9, 41), "   ЗА   ");
}

TEST_F(Booth, OddCountNeverPutsTheHighlightOnTheEmptyPlace) {
  define({17, 1});
  open_booth();
  for (int i = 0; i < 8; ++i) down();  // A9, the left column's last row
  right();
  left();
  enter();
  run();
  EXPECT_EQ(current(), "Первая/A9");
  EXPECT_EQ(mark_at(2, 17, 6), " ПРОТИВ ");
  EXPECT_TRUE(shows_screen(2, "ballot_17_ninth_against"));  // the empty place beside A9 as it was
}

TEST_F(Booth, DownFromTheOddRightColumnsLastCandidateLeavesThePage) {
  for (int downs : {7, 8}) {
    fresh_program();
    define({17, 1});
    open_booth();
    right();  // A10
    for (int i = 0; i < downs; ++i) down();
    run();
    EXPECT_EQ(current(), downs == 7 ? "Первая/A17" : "Вторая/B1");
  }
}

TEST_F(Booth, EnterWhereNoCandidateStandsDoesNothing) {
  define({0, 1});
  open_booth();
  std::string before;
  pcm::on_key([&] {
    if (before.empty() && pc::shown_page() == 2) before = snapshot(2);
  });
  enter();
  enter();
  run();
  EXPECT_EQ(row(2, 14, 23, 36), "╚" + repeat("═", 34) + "╝");
  EXPECT_EQ(snapshot(2), before);
}

struct one_topic_case {
  const char* name;
  std::vector<stroke> keys;
};
void PrintTo(const one_topic_case& c, std::ostream* os) { *os << c.name; }

class OneTopic : public Booth, public ::testing::WithParamInterface<one_topic_case> {};

TEST_P(OneTopic, IsDrawnAgainOnTheOtherPage) {
  define({2});
  open_booth();
  down();
  enter();  // A2 against
  up();
  press(GetParam().keys);
  run();
  EXPECT_EQ(pc::shown_page(), 3);
  EXPECT_EQ(current(), "Первая/A1");
  EXPECT_EQ(mark_at(3, 13, 24), "   ЗА   ");
  EXPECT_EQ(mark_at(3, 14, 24), " ПРОТИВ ");
}

INSTANTIATE_TEST_SUITE_P(Keys, OneTopic,
                         ::testing::ValuesIn(std::vector<one_topic_case>{
                             {"PgUp", {key::pgup}},
                             {"PgDn", {key::pgdn}},
                             {"Up on the first", {key::up}},
                             {"Down past the last", {key::down, key::down}},
                         }),
                         by_name());

TEST_F(Booth, EmptyTopicIsLeftByUpAndDown) {
  define({1, 0, 1});
  open_booth();
  pgdn();
  up();  // to topic 1
  pgdn();
  down();  // to topic 3
  std::vector<std::string> spots;
  pcm::on_key([&] {
    if (pc::shown_page() >= 2) spots.push_back(trimmed(row(pc::shown_page(), 2, 13, 43)));
  });
  run();
  EXPECT_EQ(spots, (std::vector<std::string>{"Первая", "Вторая", "Первая", "Вторая", "Третья"}));
}

TEST_F(Booth, NoTopicDefinedKeepsTheBoothOnSlotZero) {
  // What an earlier definition left in slot 0 is not shown.
  app::nspiska = 0;
  app::n[0] = 3;
  std::strcpy(app::zag_spiska[0], cp("Старая").c_str());
  std::strcpy(app::kand[0][0], "Old");
  struct view {
    int page;
    std::string title, label, bottom;
  };
  std::vector<view> seen;
  pcm::on_key([&] {
    int p = pc::shown_page();
    if (p >= 2) seen.push_back({p, row(p, 2, 13, 43), row(p, 1, 36, 10), row(p, 14, 23, 1)});
  });
  open_booth();
  pgup();
  pgdn();
  up();
  down();
  run();
  ASSERT_EQ(seen.size(), 5u);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].page, i % 2 == 0 ? 2 : 3) << i;
    EXPECT_EQ(seen[i].title, std::string(43, ' ')) << i;
    EXPECT_EQ(seen[i].label, "  Тема 1  ") << i;
    EXPECT_EQ(seen[i].bottom, "╚") << i;  // the empty box, rows 13 and 14
  }
  EXPECT_EQ(row(pc::shown_page(), 13, 23, 1), "╔");
}

}  // namespace
