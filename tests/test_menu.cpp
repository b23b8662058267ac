// Start-up, the title screen and the main menu, from main.
#include <gtest/gtest.h>

#include "../platform/pc.h"
#include "../tty/tty.h"
#include "../vokar/vokar.h"
#include "harness.h"

namespace {

using namespace harness;

constexpr int white_on_green = 0x2F, white_on_blue = 0x1F, selected = 0x5E;

class Menu : public Program {
 protected:
  // The item row painted as selected, 1 to 4, or 0 when not exactly one is.
  static int highlighted() {
    int found = 0;
    for (int item = 1; item <= 4; ++item) {
      int a = area_attr(1, 10 + item, 10 + item, 28, 50);
      if (a == selected) {
        if (found) return 0;
        found = item;
      } else if (a != white_on_blue) {
        return 0;
      }
    }
    return found;
  }
};

TEST_F(Menu, StartUpPaintsTheTitleScreenAndMenuOnPageOne) {
  int seen_page = -1;
  pcm::on_key([&] { seen_page = pc::shown_page(); });
  app::sumyes[3][31] = 7;
  EXPECT_EQ(run().how, pcm::ending::keys_ran_out);
  EXPECT_EQ(seen_page, 1);
  EXPECT_EQ(app::sumyes[3][31], 0);

  EXPECT_EQ(row(1, 0, 0, 2), "╔═");
  EXPECT_EQ(row(1, 24, 78, 2), "═╝");
  EXPECT_EQ(row(1, 3, 12, 55), "╔═════════════════════════════════════════════════════╗");
  EXPECT_EQ(row(1, 4, 12, 55), "║ С И С Т Е М А  Т А Й Н О Г О  Г О Л О С О В А Н И Я ║");
  EXPECT_EQ(row(1, 5, 12, 1), "║");
  EXPECT_EQ(row(1, 5, 66, 1), "║");
  EXPECT_EQ(row(1, 6, 12, 55), "╚═════════════════════════════════════════════════════╝");
  EXPECT_EQ(row(1, 10, 27, 25), "╔═══════════════════════╗");
  EXPECT_EQ(row(1, 11, 27, 25), "║      ВВОД ДАННЫХ      ║");
  EXPECT_EQ(row(1, 12, 27, 25), "║      ГОЛОСОВАНИЕ      ║");
  EXPECT_EQ(row(1, 13, 27, 25), "║       О Т Ч Е Т       ║");
  EXPECT_EQ(row(1, 14, 27, 25), "║       В Ы Х О Д       ║");
  EXPECT_EQ(row(1, 15, 27, 25), "╚═══════════════════════╝");
  EXPECT_EQ(row(1, 20, 12, 57), "  СТРЕЛКИ - меню; <ENTER> - выбоp пункта; <ESC> - выход  ");
  EXPECT_EQ(pcm::text(1, 20, 40, 5), "\xA2\xEB\xA1\xAEp");  // the Latin p of "выбоp"

  EXPECT_EQ(area_attr(1, 0, 2, 0, 79), white_on_green);
  EXPECT_EQ(area_attr(1, 3, 4, 11, 67), 0x4E);
  EXPECT_EQ(area_attr(1, 5, 5, 13, 65), 0x47);
  EXPECT_EQ(pcm::attr(1, 5, 12), 0x4E);
  EXPECT_EQ(area_attr(1, 10, 10, 26, 52), white_on_blue);
  EXPECT_EQ(area_attr(1, 11, 11, 28, 50), selected);
  EXPECT_EQ(pcm::attr(1, 11, 27), white_on_blue);
  EXPECT_EQ(area_attr(1, 20, 20, 3, 77), 0x20);
  EXPECT_EQ(pcm::attr(1, 20, 2), white_on_green);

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
  std::vector<int> keys;  // scan codes, or plain keys as negative numbers
  int item;
};

TEST_F(Menu, HighlightMovesAndWrapsAround) {
  const move_case cases[] = {
      {"nothing", {}, 1},
      {"down", {80}, 2},
      {"up wraps to the last", {72}, 4},
      {"down wraps to the first", {80, 80, 80, 80}, 1},
      {"capital P and H", {-'P', -'P', -'H'}, 2},
      {"small p and h do nothing", {-'p', -'h'}, 1},
      {"other extended keys do nothing", {75, 77, 73, 81}, 1},
  };
  for (const move_case& c : cases) {
    SetUp();
    for (int k : c.keys) k < 0 ? pcm::key(-k) : pcm::ext(k);
    run();
    EXPECT_EQ(highlighted(), c.item) << c.name;
    TearDown();
  }
}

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
  EXPECT_EQ(area_attr(0, 0, 24, 0, 79), 0x07);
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
  EXPECT_EQ(highlighted(), 3);
}

}  // namespace
