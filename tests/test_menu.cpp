// Start-up, the title screen and the main menu, from main.
#include <gtest/gtest.h>

#include "pc.h"
#include "tty.h"
#include "vokar.h"
#include "harness.h"

namespace {

using namespace harness;

class Menu : public Program {};

TEST_F(Menu, StartUpPaintsTheTitleScreenAndMenuOnPageOne) {
  int seen_page = -1;
  pcm::on_key([&] { seen_page = pc::shown_page(); });
  app::sumyes[3][31] = 7;
  EXPECT_EQ(run().how, pcm::ending::keys_ran_out);
  EXPECT_EQ(seen_page, 1);
  EXPECT_EQ(app::sumyes[3][31], 0);

  // The title box, the menu with its first item highlighted, the help line.
  EXPECT_TRUE(shows_screen(1, "main_menu"));
  EXPECT_EQ(pcm::text(1, 20, 40, 5), "\xA2\xEB\xA1\xAEp");  // the Latin p of "выбоp"

  // The calibration's markers stay on the pages that nothing painted.
  EXPECT_EQ(row(0, 0, 0, 4), "0стр");
  EXPECT_EQ(row(2, 0, 0, 4), "2стр");
  EXPECT_EQ(row(3, 0, 0, 4), "3стр");
  int r, c;
  pc::get_cursor(1, r, c);
  EXPECT_EQ(r, 25);
}

TEST_F(Menu, StoreStartsEmpty) {
  run();
  EXPECT_EQ(app::nspiska, 0);
  EXPECT_EQ(app::nvokar, 0);
  EXPECT_EQ(std::string(app::zag_spiska[2]), std::string(43, ' '));
}

struct move_case {
  const char* name;
  std::vector<stroke> keys;
  int item;
};
void PrintTo(const move_case& c, std::ostream* os) { *os << c.name; }

class MenuMoves : public Menu, public ::testing::WithParamInterface<move_case> {};

TEST_P(MenuMoves, HighlightMovesAndWrapsAround) {
  const move_case& c = GetParam();
  press(c.keys);
  run();
  EXPECT_EQ(main_highlighted(), c.item);
}

INSTANTIATE_TEST_SUITE_P(Keys, MenuMoves,
                         ::testing::ValuesIn(std::vector<move_case>{
                             {"nothing", {}, 1},
                             {"down", {key::down}, 2},
                             {"up wraps to the last", {key::up}, 4},
                             {"down wraps to the first", {key::down, key::down, key::down, key::down}, 1},
                             {"capital P and H", {typed('P'), typed('P'), typed('H')}, 2},
                             {"small p and h do nothing", {typed('p'), typed('h')}, 1},
                             {"other extended keys do nothing", {key::left, key::right, key::pgup, key::pgdn}, 1},
                         }),
                         by_name());

TEST_F(Menu, EscReturnsFromMainLeavingPageZeroBlank) {
  down();
  esc();
  down();  // never read
  pcm::outcome o = run();
  EXPECT_EQ(o.how, pcm::ending::returned);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(pcm::keys_left(), 1u);
  EXPECT_EQ(pc::shown_page(), 0);
  for (int r = 0; r < 25; ++r) EXPECT_EQ(pcm::text(0, r), std::string(80, ' ')) << r;
  EXPECT_EQ(area_attr(0, 0, 24, 0, 79), console);
  int r, c;
  pc::get_cursor(0, r, c);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(c, 0);
}

TEST_F(Menu, ExitItemEndsTheProcessWithStatusZero) {
  up();
  enter();
  pcm::outcome o = run();
  EXPECT_EQ(o.how, pcm::ending::exited);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(pc::shown_page(), 0);
  for (int r = 0; r < 25; ++r) EXPECT_EQ(pcm::text(0, r), std::string(80, ' ')) << r;
}

TEST_F(Menu, ItemKeepsItsHighlightAcrossAJob) {
  down();
  down();
  enter();
  run();
  EXPECT_EQ(pc::shown_page(), 1);
  EXPECT_EQ(main_highlighted(), 3);
}

}  // namespace
