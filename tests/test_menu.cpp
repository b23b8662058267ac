// Start-up, the title screen and the main menu, from main.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pc.h"
#include "tty.h"
#include "vokar.h"
#include "harness.h"

namespace {

using namespace harness;

// Starts the program from main with a scripted key queue and checks the title screen, the movement
// in the three menus and the two ways out. Keys are queued first, run() plays them, and the
// painted cells are examined afterwards; the item in force is read from its colours, not from a
// variable. Page 1 holds the title and menus, while page 0 is what remains when the program ends.
// The data entry and report menus are opened through the main menu, so their tests queue those
// keys before their own.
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
  // An undefined title is 43 blanks, not an empty string.
  EXPECT_EQ(std::string(app::zag_spiska[2]), std::string(43, ' '));
}

// The three menus are one routine: the same keys move each of them, and
// each wraps round at its own number of items.
enum class which { main, data_entry, report };

// The keys are pressed once the menu in question is open; item is the expected choice, counted
// from 1.
struct move_case {
  const char* name;
  which menu;
  std::vector<stroke> keys;
  int item;
};
void PrintTo(const move_case& c, std::ostream* os) { *os << c.name; }

class MenuMoves : public Menu, public ::testing::WithParamInterface<move_case> {};

// The item painted as chosen, or 0 unless exactly one is, with the others plain.
int highlighted(which menu) {
  // Items of both submenus start at row 12. They differ in the number of items, 2 against 3, and
  // in the columns they occupy.
  switch (menu) {
    case which::data_entry: return highlighted_item(1, 12, 2, 9, 16, yellow_on_black);
    case which::report: return highlighted_item(1, 12, 3, 58, 66, yellow_on_black);
    default: return main_highlighted();
  }
}

TEST_P(MenuMoves, HighlightMovesAndWrapsAround) {
  const move_case& c = GetParam();
  if (c.menu == which::data_entry) enter();
  if (c.menu == which::report) press({key::down, key::down, key::enter});
  press(c.keys);
  EXPECT_EQ(run().how, pcm::ending::keys_ran_out);
  EXPECT_EQ(highlighted(c.menu), c.item);
  if (c.menu != which::main) {
    EXPECT_EQ(main_highlighted(), c.menu == which::report ? 3 : 1);
  }
  if (c.menu == which::data_entry) {
    EXPECT_TRUE(shows_screen(1, c.item == 1 ? "data_entry_menu" : "data_entry_menu_file"));  // its box whole
  }
}

// Capital P and H have the same values as the scan codes of Down and Up, so they move the bar as
// well. In the main menu P, P, H goes 1, 2, 3, 2; in data entry, with two items, it goes 1, 2, 1,
// 2.
INSTANTIATE_TEST_SUITE_P(Keys, MenuMoves,
                         ::testing::ValuesIn(std::vector<move_case>{
                             {"main menu: nothing", which::main, {}, 1},
                             {"main menu: down", which::main, {key::down}, 2},
                             {"main menu: up wraps to the last", which::main, {key::up}, 4},
                             {"main menu: down wraps to the first", which::main, {key::down, key::down, key::down, key::down}, 1},
                             {"main menu: capital P and H", which::main, {typed('P'), typed('P'), typed('H')}, 2},
                             {"main menu: small p and h do nothing", which::main, {typed('p'), typed('h')}, 1},
                             {"main menu: other extended keys do nothing", which::main,
                              {key::left, key::right, key::pgup, key::pgdn}, 1},
                             {"data entry: nothing", which::data_entry, {}, 1},
                             {"data entry: down", which::data_entry, {key::down}, 2},
                             {"data entry: up wraps to the file", which::data_entry, {key::up}, 2},
                             {"data entry: down wraps to the screen", which::data_entry, {key::down, key::down}, 1},
                             {"data entry: capital P and H", which::data_entry, {typed('P'), typed('P'), typed('H')}, 2},
                             {"data entry: small p and h do nothing", which::data_entry, {typed('p'), typed('h')}, 1},
                             {"data entry: other extended keys do nothing", which::data_entry,
                              {key::left, key::right, key::pgup, key::pgdn}, 1},
                             {"report: nothing", which::report, {}, 1},
                             {"report: down", which::report, {key::down}, 2},
                             {"report: up from the screen goes to the printer", which::report, {key::up}, 3},
                             {"report: down from the printer goes to the screen", which::report,
                              {key::down, key::down, key::down}, 1},
                             {"report: up twice", which::report, {key::up, key::up}, 2},
                             {"report: capital P and H", which::report, {typed('P'), typed('P'), typed('H')}, 2},
                             {"report: small p and h do nothing", which::report, {typed('p'), typed('h')}, 1},
                             {"report: other keys do nothing", which::report,
                              {key::left, key::right, key::pgup, key::pgdn, typed('x'), typed(200)}, 1},
                         }),
                         by_name());

TEST_F(Menu, EscReturnsFromMainLeavingPageZeroBlank) {
  down();
  esc();
  down();  // never read
  pcm::outcome o = run();
  EXPECT_EQ(o.how, pcm::ending::returned);
  EXPECT_EQ(o.status, 0);
  // The second Down is still queued, so nothing was read after Esc.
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
  // Up from item 1 wraps to item 4, the exit. Unlike Esc, which returns from main, this ends the
  // process directly, and the screen has to be cleared all the same.
  up();
  enter();
  pcm::outcome o = run();
  EXPECT_EQ(o.how, pcm::ending::exited);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(pc::shown_page(), 0);
  for (int r = 0; r < 25; ++r) EXPECT_EQ(pcm::text(0, r), std::string(80, ' ')) << r;
}

// Opening the report must not set the main menu back to item 1; after Down twice it stays on 3.
TEST_F(Menu, ItemKeepsItsHighlightAcrossAJob) {
  down();
  down();
  enter();
  run();
  EXPECT_EQ(pc::shown_page(), 1);
  EXPECT_EQ(main_highlighted(), 3);
}

// The screens the program specifies are the same in the setup a new user
// first has (no VOKAR_UNLOCK: the built-in code; no machine key; no printer
// setting: the CUPS default) as in the one README sets up: the menu, data
// entry, the booth, the lock, the report on the screen, to the file and the
// printer's prompt, at every key read; only the notes beside the menu
// differ (not the report-file message among them), and what became of the
// print job.
TEST_F(Menu, SpecifiedScreensAreTheSameInTheDefaultSetupAsInTheConfiguredOne) {
  struct setup {
    const char* name;
    bool built_in;
    const char* menu_screen;
  } setups[] = {{"default", true, "main_menu_default_setup"}, {"configured", false, "main_menu"}};
  std::vector<std::string> seen[2];
  for (int k = 0; k < 2; ++k) {
    const setup& c = setups[k];
    own_key_setting = c.built_in;
    fresh_program();
    SCOPED_TRACE(c.name);
    built_in_code = c.built_in;
    if (c.built_in) {
      pcm::printer_unset();
      // libcups's own server, a socket nobody serves: the report never
      // reaches a print server of the machine the tests run on.
      setenv("CUPS_SERVER", (dir + "/no-cupsd.sock").c_str(), 1);
    }
    bool menu_matches = false, printing_answered = false;
    int keys = 0;
    pcm::on_key([&] {
      if (++keys == 1) menu_matches = shows_screen(1, c.menu_screen);
      if (printing_answered) return;
      int p = pc::shown_page();
      std::string page = std::to_string(p) + ":";
      // The report-file message, wherever it shows, is the report's: its
      // rows 13 and 14 are compared too.
      bool message = false;
      for (int r = 7; r <= 19; ++r) message = message || (p == 1 && row(1, r, 56, 23).find("Результаты записаны") != std::string::npos);
      for (int r = 0; r < 25; ++r)
        for (int col = 0; col < 80; ++col) {
          bool note_cell = p == 1 && r >= 7 && r <= 19 && col >= 56 && col <= 78 && !(message && (r == 13 || r == 14));
          page += note_cell ? std::string(2, ' ') : std::string{static_cast<char>(pcm::ch(p, r, col)),
                                                                 static_cast<char>(pcm::attr(p, r, col))};
        }
      seen[k].push_back(page);
      if (p == 0 && trimmed(0, 12, 5) == "ПОДГОТОВЬТЕ ПРИНТЕР К РАБОТЕ.") printing_answered = true;
    });
    pcm::key('x');
    choose_keyboard();
    line("1");
    line("Тема");
    line("2");
    line("Иванов");
    line("Петров");
    down();
    enter();  // the booth
    enter();  // against
    down();
    esc();
    line("4082");  // the built-in code, and the one set
    down();
    enter();
    enter();  // the report on the screen
    pcm::key(' ');
    enter();
    down();
    enter();  // to the file
    enter();
    up();
    enter();  // to the printer
    pcm::key(' ');
    pcm::key(' ');  // what became of the job, where it is said
    run();
    unsetenv("CUPS_SERVER");
    EXPECT_TRUE(menu_matches);
    EXPECT_TRUE(printing_answered);
    EXPECT_EQ(app::nvokar, 1);
    EXPECT_EQ(app::sumno[0][0], 1);
    EXPECT_NE(file("vokar.rep").find(cp("║ Иванов                 │0     │1     │0    ║")), std::string::npos);
  }
  ASSERT_EQ(seen[0].size(), seen[1].size());
  for (std::size_t i = 0; i < seen[0].size(); ++i) EXPECT_TRUE(seen[0][i] == seen[1][i]) << "at key " << i + 1;
  own_key_setting = false;
}

}  // namespace
