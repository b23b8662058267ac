// The notes beside the main menu: each says what is true now or is gone,
// and the area they share never reaches the banner, the menu box or the
// help line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "cp866.h"
#include "pc.h"
#include "tty.h"
#include "record.h"
#include "vokar.h"
#include "harness.h"

namespace {

using namespace harness;

class Notes : public Program {};

void unlock() { line("4082"); }

// From the main menu's first item: "О Т Ч Е Т", "Файл".
void report_to_file() {
  down();
  down();
  enter();
  down();
  enter();
}

// The built-in code is the one printed in the manual: the operator is told
// that it is in use, and nobody reads it on the screen.
TEST_F(Notes, BuiltInCodeIsNotedWithoutTheCode) {
  struct code_case {
    const char* name;
    bool built_in;
    const char* setting;
    std::string expected;
  } cases[] = {
      {"VOKAR_UNLOCK unset", true, nullptr, "Код разблокировки|по умолчанию|"},
      {"VOKAR_UNLOCK=4082", false, "4082", ""},
      {"VOKAR_UNLOCK=7315", false, "7315", ""},
  };
  for (const code_case& c : cases) {
    fresh_program();
    SCOPED_TRACE(c.name);
    built_in_code = c.built_in;
    if (c.setting) setenv("VOKAR_UNLOCK", c.setting, 1);
    bool code_shown = false;
    pcm::on_key([&] {
      for (int p = 0; p < 4; ++p)
        for (int r = 0; r < 25; ++r) code_shown = code_shown || pcm::text(p, r).find("4082") != std::string::npos;
    });
    define_ballot({1}, {"T"});
    down();
    enter();
    esc();
    line(c.setting ? c.setting : "4082");
    pcm::key('x');
    run();
    EXPECT_EQ(pc::shown_page(), 1);
    EXPECT_EQ(notes(), c.expected);
    EXPECT_FALSE(code_shown);
    unsetenv("VOKAR_UNLOCK");
  }
}

// The note of the fingerprint of the ballot in the store.
std::string fingerprint_note() {
  app::digest_hex hex;
  app::ballot_fingerprint(hex);
  char shown[app::shown_size];
  app::shown_form(hex, shown);
  return std::string("Отпечаток бюллетеня:|") + shown + "|";
}

// Each note lives as long as what it says is so: the wrong codes of the
// last lock only, the restore note until the first voter after it, the
// lost ballot's note until the next ballot; the message of a report to the
// file stands in its own rows, 13 and 14, until the report is chosen again.
TEST_F(Notes, EachNoteSaysWhatIsTrueNow) {
  define_ballot({2}, {"T"});
  down();
  enter();  // a voter, killed in the booth
  run();
  restart_program();
  std::vector<std::string> seen;  // the notes each time they change at the main menu
  pcm::on_key([&] {
    bool submenu = row(1, 11, 57, 11) == "╔═ ВЫВОД ═╗";
    if (pc::shown_page() != 1 || submenu) return;
    if (seen.empty() || seen.back() != notes()) seen.push_back(notes());
  });
  line("1111");  // a wrong code at the lock the restart shows
  unlock();
  pcm::key('x');
  down();
  down();  // "О Т Ч Е Т"
  enter();
  down();
  enter();  // "Файл"
  up();     // "ГОЛОСОВАНИЕ", the voter again
  enter();
  esc();
  unlock();  // at once: no wrong code this time
  pcm::key('x');
  enter();  // the next voter
  esc();
  line("2222");
  line("3333");
  unlock();
  pcm::key('x');
  pcm::outcome o = run();
  EXPECT_EQ(o.how, pcm::ending::keys_ran_out);
  EXPECT_EQ(pcm::keys_left(), 0u);
  const std::string lost = "Последний бюллетень|НЕ ЗАСЧИТАН|",
                    restored = "Итоги восстановлены|Голосовавших: 0|" + fingerprint_note();
  const std::string report = "Результаты записаны|в файл vokar.rep|";
  EXPECT_EQ(seen, (std::vector<std::string>{
                      lost + restored + "Неверных кодов: 1|",         // after the restart's lock
                      lost + report + restored + "Неверных кодов: 1|",  // after the report
                      report,                      // a ballot counted, a lock opened at the first try
                      "Неверных кодов: 2|" + report,  // the next lock's own
                  }));
  EXPECT_EQ(app::nvokar, 2);
}

// A ballot defined anew is not the one the report holds: the note of a
// report that failed goes with it. The message of a report written to the
// file stays, as it does until the report is chosen again.
TEST_F(Notes, ReportNoteGoesWithANewDefinition) {
  struct definition_case {
    const char* name;
    bool file_refused;
    std::string report;  // the notes' rows after the report
    std::string after;   // and after the new definition, below the new ballot's fingerprint
  } cases[] = {
      {"report written", false, "Результаты записаны|в файл vokar.rep|", "Результаты записаны|в файл vokar.rep|"},
      {"vokar.rep not created", true, "ОШИБКА! Файл|vokar.rep не создан|Результаты НЕ|записаны!|", ""},
  };
  for (const definition_case& c : cases) {
    fresh_program();
    SCOPED_TRACE(c.name);
    write_file("vokar.dat", "1\r\nT\r\n1\r\nA\r\n");
    if (c.file_refused) {
      ASSERT_EQ(mkdir("vokar.rep", 0755), 0);
    }
    std::vector<std::string> seen;
    pcm::on_key([&] {
      if (pc::shown_page() == 1 && row(1, 11, 57, 11) != "╔═ ВЫВОД ═╗") seen.push_back(notes());
    });
    report_to_file();
    up();
    up();
    choose_file();  // the ballot from vokar.dat
    pcm::key('x');
    run();
    EXPECT_NE(std::find(seen.begin(), seen.end(), c.report), seen.end());  // after the report
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), fingerprint_note() + c.after);  // the new ballot's, and the message only
    EXPECT_EQ(app::nspiska, 1);
  }
}

// However many notes there are, they keep to their area: columns 56 to 78,
// rows 7 to 19, the first of the list kept when not all fit and each note
// whole or not at all (one cut short could say the opposite); the report's
// sub-menu paints over them and they come back whole after it.
TEST_F(Notes, NotesKeepToTheirAreaHoweverMany) {
  down();
  down();
  enter();  // "О Т Ч Е Т": its sub-menu, then Esc
  esc();
  pcm::key('x');
  std::vector<std::string> seen;
  int key = 0;
  pcm::on_key([&] {
    if (++key == 1) {
      for (int k = 0; k < static_cast<int>(app::note::kinds); ++k)
        for (int i = 0; i < app::note_most_lines; ++i) {
          std::string text = "N" + std::to_string(k) + "." + std::to_string(i) + std::string(25, '-');
          app::add_note_line(static_cast<app::note>(k), app::note_look::plain, text.c_str());
        }
      app::paint_notes();
    }
    seen.push_back(notes());
  });
  run();
  // The notes' area full, the banner, the menu box and the help line whole.
  EXPECT_TRUE(shows_screen(1, "notes_full"));
  std::string expected;
  for (int i = 0; i < 12; ++i)  // three notes of four lines; the fourth waits
    expected += "N" + std::to_string(i / 4) + "." + std::to_string(i % 4) + std::string(19, '-') + "|";
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen[0], expected);
  EXPECT_EQ(seen.back(), expected);
}

// The message of a report to the file stands in its cells, rows 13 and 14
// from column 57 with the file's name and the two cells after it blinking
// red, whatever notes stand with it: they take the rows around it, each
// whole, and those that find no room wait.
TEST_F(Notes, ReportFileMessageHoldsItsCellsWhateverNotesStand) {
  const std::string message = "Результаты записаны|в файл vokar.rep|";
  struct with_case {
    const char* name;
    bool built_in;  // the unlock code: the default, or VOKAR_UNLOCK=4082
    bool no_key;    // no machine key
    std::function<void()> before;  // what the run does before the report, from the main menu's first item
    std::function<std::string()> expected;  // the notes' rows after the report, the message among them
    const char* screen;             // the page then, or nullptr
  } cases[] = {
      {"default code", true, false, [] {}, [&] { return "Код разблокировки|по умолчанию|" + message; },
       "report_in_file_default_code"},
      {"default code and no key", true, true, [] {},
       [&] { return "Код разблокировки|по умолчанию|" + message + "Без ключа подписи|"; }, nullptr},
      {"a ballot loaded", false, false,
       [] {
         write_file("vokar.dat", "1\r\nT\r\n1\r\nA\r\n");
         choose_file();
       },
       [&] { return fingerprint_note() + message; }, nullptr},
      {"wrong codes and the default code", true, false,
       [] {
         define_ballot({1}, {"T"});
         down();
         enter();
         esc();
         line("1111");
         unlock();
         up();
       },
       // a note of two lines finds one row above the message: it goes below, whole
       [&] { return "Неверных кодов: 1|" + message + "Код разблокировки|по умолчанию|"; }, nullptr},
  };
  for (const with_case& c : cases) {
    own_key_setting = c.no_key;
    fresh_program();
    SCOPED_TRACE(c.name);
    built_in_code = c.built_in;
    c.before();
    report_to_file();
    pcm::key('x');
    run();
    EXPECT_EQ(row(1, 13, 57, 19), "Результаты записаны");
    EXPECT_EQ(row(1, 14, 57, 19), " в файл vokar.rep  ");
    EXPECT_EQ(area_attr(1, 14, 14, 65, 75), blinking_red_on_green);
    EXPECT_EQ(area_attr(1, 13, 13, 56, 78), white_on_green);
    EXPECT_EQ(area_attr(1, 14, 14, 56, 64), white_on_green);
    EXPECT_EQ(area_attr(1, 14, 14, 76, 78), white_on_green);
    EXPECT_EQ(notes(), c.expected());
    if (c.screen != nullptr) {
      EXPECT_TRUE(shows_screen(1, c.screen));
    }
  }
  own_key_setting = false;
}

// After a restore, in the default configuration: the restore's notes, the
// default code's and the missing key's, and the report's message in its
// rows among them; every note of the program at once leaves the message
// whole too, the least urgent notes waiting.
TEST_F(Notes, ReportFileMessageHoldsItsCellsAfterARestoreAndWhenTheNotesOverflow) {
  own_key_setting = true;
  fresh_program();
  built_in_code = true;
  write_file("vokar.dat", "1\r\nT\r\n1\r\nA\r\n");
  choose_file();
  down();
  enter();
  esc();
  unlock();
  run();
  restart_program();
  std::string at_first_key;
  bool screens_match = false;
  pcm::on_key([&] {
    if (!at_first_key.empty()) return;
    at_first_key = notes();
    screens_match = shows_screen(1, "main_menu_after_restore");
  });
  report_to_file();
  pcm::key('x');
  run();
  const std::string restored = "Итоги восстановлены|Голосовавших: 1|" + fingerprint_note(),
                    code = "Код разблокировки|по умолчанию|", message = "Результаты записаны|в файл vokar.rep|";
  EXPECT_TRUE(screens_match);
  EXPECT_EQ(at_first_key, restored + code + "Без ключа подписи|");
  EXPECT_EQ(notes(), restored.substr(0, restored.find("Отпечаток")) + message + fingerprint_note() + code +
                         "Без ключа подписи|");
  EXPECT_TRUE(shows_screen(1, "report_in_file_after_restore"));

  // Every kind of note with four lines: three stand, one of them above the
  // message and two below it, and the rest wait.
  for (int k = 0; k < static_cast<int>(app::note::kinds); ++k) {
    app::clear_note(static_cast<app::note>(k));
    for (int i = 0; i < app::note_most_lines; ++i)
      app::add_note_line(static_cast<app::note>(k), app::note_look::alarm,
                         ("N" + std::to_string(k) + "." + std::to_string(i)).c_str());
  }
  app::paint_notes();
  EXPECT_EQ(row(1, 13, 57, 19), "Результаты записаны");
  EXPECT_EQ(row(1, 14, 57, 19), " в файл vokar.rep  ");
  EXPECT_EQ(area_attr(1, 14, 14, 65, 75), blinking_red_on_green);
  EXPECT_EQ(area_attr(1, 13, 13, 56, 78), white_on_green);
  EXPECT_EQ(notes(), "N0.0|N0.1|N0.2|N0.3|" + message + "N1.0|N1.1|N1.2|N1.3|");
  own_key_setting = false;
}

}  // namespace
