// The results report: its sub-menu, the report to the file, the screen and
// the printer (captured in memory), and the report file's failures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "report_fixture.h"

namespace {

using namespace report_test;

// ---- The sub-menu -----------------------------------------------------------

class SubMenu : public Report {
 protected:
  // The sub-menu item painted as selected, or 0 unless exactly one is.
  static int highlighted() { return highlighted_item(1, 12, 3, 58, 66, yellow_on_black); }
};

TEST_F(SubMenu, PaintsTheBoxBesideTheMainMenu) {
  open_submenu();
  run();
  EXPECT_EQ(pc::shown_page(), 1);
  // The sub-menu's box right of the main menu, its first item highlighted.
  EXPECT_TRUE(shows_screen(1, "report_menu"));
  EXPECT_EQ(pcm::text(1, 12, 60, 5),
            "\x9D\xAA"
            "p\xA0\xAD");  // the Latin p of "Экpан"
  EXPECT_EQ(pcm::text(1, 14, 59, 7), "\x8F" "p\xA8\xAD\xE2\xA5" "p");  // and of "Пpинтеp"
  int r, c;
  pc::get_cursor(1, r, c);
  EXPECT_EQ(r, 25);
}

TEST_F(SubMenu, EscWritesNothingAndLeavesTheMenuAsItWas) {
  fixture_ballot();
  open_submenu();
  down();
  down();
  esc();
  EXPECT_EQ(run().how, pcm::ending::keys_ran_out);
  EXPECT_EQ(pc::shown_page(), 1);
  EXPECT_TRUE(shows_screen(1, "main_menu_on_report"));  // the sub-menu gone
  EXPECT_FALSE(exists("vokar.rep"));
  EXPECT_EQ(pcm::printed(), "");
  EXPECT_EQ(row(0, 0, 0, 4), "0стр");  // page 0 untouched
  EXPECT_EQ(app::C, nullptr);
  EXPECT_EQ(main_highlighted(), 3);
}

struct way_out {
  const char* name;
  std::vector<stroke> keys;
  const char* screen;  // page 1 after it
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// way_out.
void PrintTo(const way_out& w, std::ostream* os) { *os << w.name; }

class SubMenuWaysOut : public SubMenu, public ::testing::WithParamInterface<way_out> {};

TEST_P(SubMenuWaysOut, MainMenuShowsItemThreeAlone) {
  const way_out& w = GetParam();
  open_submenu();
  press(w.keys);
  EXPECT_EQ(run().how, pcm::ending::keys_ran_out);
  EXPECT_EQ(pc::shown_page(), 1);
  EXPECT_EQ(main_highlighted(), 3);
  EXPECT_TRUE(shows_screen(1, w.screen));  // the main menu's box whole
}

INSTANTIATE_TEST_SUITE_P(Every, SubMenuWaysOut,
                         ::testing::ValuesIn(std::vector<way_out>{
                             {"esc at once", {key::esc}, "main_menu_on_report"},
                             {"esc after moving to the printer", {key::down, key::down, key::esc}, "main_menu_on_report"},
                             {"screen", {key::enter}, "main_menu_on_report"},
                             {"file", {key::down, key::enter}, "report_in_file"},
                             {"printer reached going up", {key::up, key::enter, typed('k')}, "report_printed"},
                             {"printer reached going down", {key::down, key::down, key::enter, typed('k')}, "report_printed"},
                         }),
                         by_name());

// ---- The report file --------------------------------------------------------

TEST_F(SubMenu, FileHoldsTheReportInDosLines) {
  fixture_ballot();
  std::string when_back;
  watch = [&] {
    if (pc::shown_page() == 1 && pcm::text(1, 13, 57, 4) != std::string(4, ' '))
      when_back = file("vokar.rep");
  };
  report_to(2);
  EXPECT_EQ(run().how, pcm::ending::keys_ran_out);
  const std::string expected = joined(fixture_lines(), "\r\n");
  EXPECT_EQ(file("vokar.rep"), expected);
  // Closed, and so whole, before the message is shown.
  EXPECT_EQ(when_back, expected);
  EXPECT_EQ(app::C, nullptr);
  EXPECT_EQ(app::C1, nullptr);

  // The message beside the menu, rows 13 and 14 from column 57, the file's
  // name blinking.
  EXPECT_TRUE(shows_screen(1, "report_in_file"));
  EXPECT_EQ(notes(), "Результаты записаны|в файл vokar.rep|");
  EXPECT_EQ(pc::shown_page(), 1);
  EXPECT_EQ(main_highlighted(), 3);
  EXPECT_EQ(pcm::printed(), "");
}

// The report is for anyone to read, never for anyone to write, whatever the
// umask: 0644 at most, the umask's bits taken off.
TEST_F(SubMenu, FileIsCreatedWritableByItsOwnerAlone) {
  for (mode_t umask_set : {0000, 0022, 0077}) {
    SCOPED_TRACE(umask_set);
    fresh_program();
    fixture_ballot();
    report_to(2);
    const mode_t before = ::umask(umask_set);
    run();
    ::umask(before);
    struct stat st{};
    ASSERT_EQ(::stat("vokar.rep", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u & ~umask_set);
  }
}

// The message stays through the other items and a vote, until the report's
// sub-menu is opened again: that erases it, and Esc there does not bring it
// back.
TEST_F(SubMenu, FileMessageStaysUntilTheReportIsChosenAgain) {
  define_ballot({1}, {"T"});
  std::vector<std::string> seen;  // rows 13 and 14 beside the menu, at every key on page 1
  watch = [&] {
    if (pc::shown_page() == 1) seen.push_back(row(1, 13, 57, 19) + "|" + row(1, 14, 57, 19));
  };
  report_to(2);
  up();
  enter();  // a voter
  esc();
  line("4082");
  down();
  enter();  // the report menu again
  esc();
  run();
  const std::string message = "Результаты записаны| в файл vokar.rep  ",
                    box = "║  Файл   ║        |║ Пpинтеp ║        ", gone = std::string(19, ' ') + "|" + std::string(19, ' ');
  ASSERT_EQ(seen.size(), 11u);  // the last at the read that finds no key
  EXPECT_EQ(seen[4], box);       // before the report
  EXPECT_EQ(seen[5], message);   // back in the main menu
  EXPECT_EQ(seen[6], message);   // on "ГОЛОСОВАНИЕ"
  EXPECT_EQ(seen[7], message);   // after the voter
  EXPECT_EQ(seen[8], message);
  EXPECT_EQ(seen[9], box);       // the sub-menu over it
  EXPECT_EQ(seen[10], gone);     // and gone with it
  EXPECT_EQ(app::nvokar, 1);
}

TEST_F(SubMenu, SecondReportReplacesTheFileWhole) {
  fixture_ballot();
  int keys_read = 0;
  watch = [&] {
    // The sixth read falls between the two reports. Without topics the second report is far
    // shorter than the first, so any remainder of the old file would show after it.
    if (++keys_read == 6) app::nspiska = 0;  // back in the main menu
  };
  report_to(2);
  report_again(2);
  run();
  EXPECT_EQ(file("vokar.rep"), std::string(100, '-') + "\r\n\r\n");
}

TEST_F(SubMenu, FileThatCannotBeCreatedIsReportedAndNothingIsLost) {
  fixture_ballot();
  // A directory in the file's place makes creation fail whatever rights the test runs with.
  ASSERT_EQ(::mkdir("vokar.rep", 0755), 0);
  std::vector<std::string> beside;  // rows 11 to 16 beside the menu, after the report
  int keys_read = 0;
  watch = [&] {
    // Five keys make the first report, so the sixth read sees its error in the main menu, before
    // the second report can change the notes.
    if (++keys_read == 6)
      for (int r = 11; r <= 16; ++r) beside.push_back(row(1, r, 56, 20));
  };
  report_to(2);
  report_again(3);  // the same results still reach the printer
  pcm::key('k');
  run();
  ASSERT_EQ(beside.size(), 6u);
  EXPECT_EQ(beside[0], " ОШИБКА! Файл       ");
  EXPECT_EQ(beside[1], " vokar.rep не создан");
  EXPECT_EQ(beside[2], " Результаты НЕ      ");
  EXPECT_EQ(beside[3], " записаны!          ");
  EXPECT_EQ(beside[4], std::string(20, ' '));
  EXPECT_EQ(beside[5], std::string(20, ' '));
  EXPECT_EQ(app::C1, nullptr);
  EXPECT_EQ(main_highlighted(), 3);
  struct stat st;
  ASSERT_EQ(::stat("vokar.rep", &st), 0);
  // The failed report must not have removed or replaced what stood under its name.
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(pcm::printed(), "-" + joined(fixture_lines(), "\n"));
}

TEST_F(SubMenu, FullDiskIsReportedAndNoPartialFileIsLeft) {
  fixture_ballot();
  write_file("vokar.rep", "the report before");
  full_disk disk;
  report_to(2);
  run();
  // The full disk takes the log too: its note stands first; the report's
  // failure after it, its last two lines blinking.
  EXPECT_TRUE(shows_screen(1, "report_file_not_written"));
  EXPECT_EQ(file("vokar.rep"), "the report before");  // kept whole
  EXPECT_FALSE(exists("vokar.rep.tmp"));
  EXPECT_EQ(app::C, nullptr);
  EXPECT_EQ(app::C1, nullptr);
  EXPECT_EQ(main_highlighted(), 3);
}

TEST_F(SubMenu, ErrorNoteComesBackAfterTheSubMenuLikeTheNoteOfSuccess) {
  ASSERT_EQ(::mkdir("vokar.rep", 0755), 0);
  report_to(2);
  enter();
  esc();
  run();
  EXPECT_EQ(notes(), "ОШИБКА! Файл|vokar.rep не создан|Результаты НЕ|записаны!|");
}

// ---- The printer, captured --------------------------------------------------

TEST_F(SubMenu, PrinterGetsALeadingHyphenAndBareLineFeeds) {
  fixture_ballot();
  std::vector<int> seen;  // the page shown at each key
  watch = [&] {
    seen.push_back(pc::shown_page());
    if (seen.size() == 7) {
      // The prompt on a cleared page 0, in the console's colours.
      EXPECT_TRUE(shows_screen(0, "printer_prompt"));
    }
  };
  report_to(3);
  pcm::key(' ');
  run();
  EXPECT_EQ(pcm::printed(), "-" + joined(fixture_lines(), "\n"));
  EXPECT_EQ(pcm::printed().substr(0, 52), std::string(51, '-') + "\n");
  ASSERT_EQ(seen.size(), 8u);
  EXPECT_EQ(seen[6], 0);  // the prompt
  EXPECT_EQ(seen[7], 1);
  EXPECT_EQ(app::C, pc::prn);
  // The sub-menu gone; the note of what became of the job in its place.
  EXPECT_EQ(notes(), "Отчет принят|принтером целиком|");
  EXPECT_TRUE(shows_screen(1, "report_printed"));
  EXPECT_FALSE(exists("vokar.rep"));
}

TEST_F(SubMenu, ReportWithoutTopicsIsOneLineOfHyphens) {
  report_to(2);
  report_again(3);
  // Answers the printer's prompt. The printed line has 101 hyphens against 100 in the file because
  // of the leading one.
  enter();
  run();
  EXPECT_EQ(file("vokar.rep"), std::string(100, '-') + "\r\n\r\n");
  EXPECT_EQ(pcm::printed(), std::string(101, '-') + "\n\n");
}

// The name is followed directly by the column line, with no padding, and the title keeps its 25
// trailing blanks however long it is.
TEST_F(SubMenu, NamesAndTitlesAreNeverCut) {
  std::string longest(91, 'N'), title(43, 'T');
  app::nvokar = 2;
  topic(0, title, {{longest, 1, 1, 0}});
  report_to(2);
  run();
  std::string f = file("vokar.rep");
  EXPECT_NE(f.find(" " + cp("ТЕМА ГОЛОСОВАНИЯ: ") + title + std::string(25, ' ') + "\r\n"),
            std::string::npos);
  EXPECT_NE(f.find(cp("║ ") + longest + cp("│1     │1     │0    ║\r\n")), std::string::npos);
}

}  // namespace

// ---- The report on the screen -------------------------------------------------

namespace {

struct shot {
  std::vector<std::string> rows;  // page 0, UTF-8
  int cursor_row, cursor_col;
};

// One screen of the report: which topic, and its candidates first to last.
struct screen_of {
  // Candidates are counted from 1. A topic without any is written as first 1, last 0, so a loop
  // from first to last does nothing.
  int topic, first, last;
};

struct paging_case {
  const char* name;
  std::vector<int> candidates;  // per topic
  std::vector<screen_of> screens;
};
void PrintTo(const paging_case& c, std::ostream* os) { *os << c.name; }

// A row of 80 characters.
std::string padded(const std::string& utf8_text) {
  std::size_t chars = 0;
  // Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx): "Тема" is 8
  // bytes but 4 characters and gets 76 blanks. The text must not be longer than 80 characters,
  // since the subtraction is unsigned.
  for (unsigned char c : utf8_text) chars += (c & 0xC0) != 0x80;
  return utf8_text + std::string(80 - chars, ' ');
}

// 17 characters, so 6 blanks fill it to 23.
std::string name_of(int t, int k) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "Тема%d кандидат %02d", t + 1, k);
  return buf;
}

// Page 0 is photographed whenever a key is read while it is shown, so a shot is a screen as the
// operator sees it at a prompt. Reads at the main menu, on page 1, are left out, and the shots can
// be matched one to one with the expected screens.
class ReportScreen : public Report {
 protected:
  void SetUp() override {
    Report::SetUp();
    shots.clear();
    watch = [this] {
      if (pc::shown_page() != 0) return;
      shot s;
      for (int r = 0; r < 25; ++r) s.rows.push_back(row(0, r));
      pc::get_cursor(0, s.cursor_row, s.cursor_col);
      shots.push_back(s);
    };
  }

  // The votes for a candidate equal its number, so a row out of place shows at once. The
  // abstentions are 7 - k % 8: 6 for candidate 1, 0 for candidate 7, 7 for candidate 8.
  void ballot_of(const std::vector<int>& counts) {
    app::nvokar = 7;
    for (std::size_t t = 0; t < counts.size(); ++t) {
      std::vector<candidate> list;
      for (int k = 1; k <= counts[t]; ++k)
        list.push_back({name_of(static_cast<int>(t), k), k, 0, 7 - k % 8});
      topic(static_cast<int>(t), "Тема номер " + std::to_string(t + 1), list);
    }
  }

  static void expect_screen(const shot& s, const screen_of& want, const std::string& name) {
    const std::string what = std::string(name) + ", topic " + std::to_string(want.topic + 1) +
                             " from candidate " + std::to_string(want.first);
    EXPECT_EQ(s.rows[0], padded(std::string(50, '-'))) << what;
    EXPECT_EQ(s.rows[1], padded(" В голосовании пpиняло участие 7 человек.           ")) << what;
    EXPECT_EQ(s.rows[2], padded(" ТЕМА ГОЛОСОВАНИЯ: Тема номер " + std::to_string(want.topic + 1) +
                                std::string(25, ' ')))
        << what;
    EXPECT_EQ(s.rows[3], padded("╔════════════════════════╤══════╤══════╤═════╗")) << what;
    EXPECT_EQ(s.rows[4], padded("║       КАНДИДАТ         │  ЗА  │ПРОТИВ│ВОЗД.║")) << what;
    EXPECT_EQ(s.rows[5], padded("╟────────────────────────┼──────┼──────┼─────╢")) << what;
    // The heading takes rows 0 to 5. Sixteen candidates fill rows 6 to 21 and the bottom border
    // lands on row 22, just above the prompt; with no candidates the border is on row 6.
    int r = 6;
    for (int k = want.first; k <= want.last; ++k, ++r) {
      char totals[32];
      std::snprintf(totals, sizeof totals, "│%-6d│%-6d│%-5d║", k, 0, 7 - k % 8);
      EXPECT_EQ(s.rows[r], padded("║ " + name_of(want.topic, k) + "      " + totals))
          << what << " row " << r;
    }
    EXPECT_EQ(s.rows[r], padded("╚════════════════════════╧══════╧══════╧═════╝"))
        << what << " row " << r;
    // Steps past the border, then wants blanks down to the prompt, so that a short screen shows
    // nothing left from a longer one before it. After sixteen candidates r is already 23 and no
    // row is checked.
    for (++r; r <= 22; ++r) EXPECT_EQ(s.rows[r], std::string(80, ' ')) << what << " row " << r;
    EXPECT_EQ(s.rows[23], padded("Нажмите любую клавишу для пpодолжения")) << what;
    EXPECT_EQ(s.rows[24], std::string(80, ' ')) << what;
    // The line feed after the prompt leaves the cursor at the start of the last row, and the page
    // has not scrolled.
    EXPECT_EQ(s.cursor_row, 24) << what;
    EXPECT_EQ(s.cursor_col, 0) << what;
  }

  std::vector<shot> shots;  // page 0 at every key read while it is shown
};

class ReportPaging : public ReportScreen, public ::testing::WithParamInterface<paging_case> {};

}  // namespace

TEST_P(ReportPaging, SixteenCandidatesAtATimeWithEveryPromptOnRow23) {
  const paging_case& c = GetParam();
  ballot_of(c.candidates);
  report_to(1);
  for (std::size_t i = 0; i < c.screens.size(); ++i) pcm::key('a');
  EXPECT_EQ(run().how, pcm::ending::keys_ran_out);
  EXPECT_EQ(pcm::keys_left(), 0u);
  ASSERT_EQ(shots.size(), c.screens.size());
  for (std::size_t i = 0; i < shots.size(); ++i) expect_screen(shots[i], c.screens[i], c.name);
  EXPECT_EQ(pc::shown_page(), 1);
  EXPECT_TRUE(shows_screen(1, "main_menu_on_report"));  // the sub-menu gone, no note
  EXPECT_EQ(app::C, pc::conout);
  EXPECT_FALSE(exists("vokar.rep"));
}

// Counts on both sides of a full screen: 16 and 32 must not add an empty screen, and 17 puts one
// candidate alone on the second. In the last case the 31 candidates split into 16 and 15, and the
// next topic starts a new screen.
INSTANTIATE_TEST_SUITE_P(Ballots, ReportPaging,
                         ::testing::ValuesIn(std::vector<paging_case>{
                             {"no candidates", {0}, {{0, 1, 0}}},
                             {"one candidate", {1}, {{0, 1, 1}}},
                             {"sixteen", {16}, {{0, 1, 16}}},
                             {"seventeen", {17}, {{0, 1, 16}, {0, 17, 17}}},
                             {"thirty-two", {32}, {{0, 1, 16}, {0, 17, 32}}},
                             {"a second topic rewrites the first one's screen",
                              {17, 3},
                              {{0, 1, 16}, {0, 17, 17}, {1, 1, 3}}},
                             {"four topics", {2, 0, 31, 1}, {{0, 1, 2}, {1, 1, 0}, {2, 1, 16}, {2, 17, 31}, {3, 1, 1}}},
                         }),
                         by_name());

// The 100 hyphens wrap at column 80, giving 80 on row 0 and 20 on row 1; the two line feeds after
// them bring the cursor to row 3. No prompt is shown, so there is no shot.
TEST_F(ReportScreen, WithoutTopicsPageOneReturnsAtOnce) {
  report_to(1);
  run();
  EXPECT_TRUE(shots.empty());
  EXPECT_EQ(pc::shown_page(), 1);
  EXPECT_EQ(row(0, 0), std::string(80, '-'));
  EXPECT_EQ(row(0, 1), padded(std::string(20, '-')));
  int r, c;
  pc::get_cursor(0, r, c);
  EXPECT_EQ(r, 3);
  pc::get_cursor(1, r, c);
  EXPECT_EQ(r, 25);
  EXPECT_EQ(main_highlighted(), 3);
}

// Seventeen candidates make two screens and so two prompts, yet one shot is taken: the second half
// of the key is already waiting at the last prompt, which passes without a new key being read.
TEST_F(ReportScreen, AnExtendedKeyAnswersTwoPrompts) {
  ballot_of({17});
  report_to(1);
  down();  // 0 answers the first prompt, 80 the last one
  EXPECT_EQ(run().how, pcm::ending::keys_ran_out);
  EXPECT_EQ(shots.size(), 1u);
  EXPECT_EQ(pc::shown_page(), 1);
  EXPECT_EQ(main_highlighted(), 3);  // the 80 did not reach the main menu
}
