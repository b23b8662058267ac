// Defining the ballot: the sub-menu, keyboard entry, vokar.dat, file loading.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "cp866.h"
#include "pc.h"
#include "tty.h"
#include "vokar.h"
#include "harness.h"

namespace {

using namespace harness;

// The store as the file would hold it, with DOS line ends.
std::string definition_text() {
  std::string s = std::to_string(app::nspiska) + "\r\n";
  for (int t = 0; t < app::nspiska; ++t) s += std::string(app::zag_spiska[t]) + "\r\n";
  for (int t = 0; t < app::nspiska; ++t) {
    s += std::to_string(app::n[t]) + "\r\n";
    for (int k = 0; k < app::n[t]; ++k) s += std::string(app::kand[t][k]) + "\r\n";
  }
  return s;
}

// An earlier definition, so that a refused load can be seen to keep it.
void define_old_ballot() {
  app::nspiska = 2;
  std::strcpy(app::zag_spiska[0], cp("Старая").c_str());
  std::strcpy(app::zag_spiska[1], cp("Прежняя").c_str());
  std::strcpy(app::zag_spiska[3], cp("Забытая").c_str());
  app::n[0] = 1;
  app::n[1] = 2;
  std::strcpy(app::kand[0][0], cp("Кто").c_str());
  std::strcpy(app::kand[1][0], cp("Один").c_str());
  std::strcpy(app::kand[1][1], cp("Другой").c_str());
  std::strcpy(app::kand[2][5], cp("Лишний").c_str());
}

class DataEntry : public Program {
 protected:

  // What the area beside the menu showed during the pause of the common ending.
  struct paused_view {
    int shown_page = -1;
    std::string rows[7];  // rows 11 to 17, columns 3 to 22
    int attrs[7] = {};
    std::string load_lines[3];  // rows 13 to 15 from column 5
  };
  paused_view seen;
  void watch_pause() {
    pcm::on_pause([this] {
      seen.shown_page = pc::shown_page();
      for (int i = 0; i < 7; ++i) {
        seen.rows[i] = row(1, 11 + i, 3, 20);
        seen.attrs[i] = area_attr(1, 11 + i, 11 + i, 3, 22);
      }
      for (int i = 0; i < 3; ++i) seen.load_lines[i] = row(1, 13 + i, 5, 17);
    });
  }
  // A message of up to seven lines, each blinking red on green.
  void expect_message(const std::vector<std::string>& lines) {
    EXPECT_EQ(seen.shown_page, 1);
    for (int i = 0; i < 7; ++i) {
      std::string want = i < static_cast<int>(lines.size()) ? lines[i] : "";
      want.resize(want.size() + 20 - cp(want).size(), ' ');
      EXPECT_EQ(seen.rows[i], want) << "row " << 11 + i;
      EXPECT_EQ(seen.attrs[i], want == std::string(20, ' ') ? white_on_green : blinking_red_on_green)
          << "row " << 11 + i;
    }
  }
  // After the common ending the area left of the menu is page background
  // again (the notes beside the menu depend on the ballot).
  static void expect_area_blank() {
    for (int r = 11; r <= 17; ++r) EXPECT_EQ(row(1, r, 3, 23), std::string(23, ' ')) << r;
    EXPECT_EQ(area_attr(1, 11, 17, 3, 25), white_on_green);
  }
};

// ---- the sub-menu ------------------------------------------------------------

TEST_F(DataEntry, SubMenuIsPaintedLeftOfTheMainMenu) {
  enter();
  EXPECT_EQ(run().how, pcm::ending::keys_ran_out);
  EXPECT_EQ(pc::shown_page(), 1);
  // The sub-menu's box left of the main menu, its first item highlighted.
  EXPECT_TRUE(shows_screen(1, "data_entry_menu"));
  EXPECT_EQ(pcm::text(1, 12, 10, 3), "\x9D\xAA" "p");  // the Latin p of "Экpан"
}

TEST_F(DataEntry, EscLeavesFileAndStoreAsTheyWere) {
  for (bool file_exists : {true, false}) {
    fresh_program();
    define_old_ballot();
    std::string before = store_bytes();
    if (file_exists) write_file("vokar.dat", "old");
    enter();
    down();
    esc();
    run();
    SCOPED_TRACE(file_exists ? "file exists" : "no file");
    EXPECT_EQ(file("vokar.dat"), file_exists ? "old" : "<missing>");
    EXPECT_EQ(store_bytes(), before);
    EXPECT_EQ(pc::shown_page(), 1);
    EXPECT_EQ(pcm::paused_seconds(), 0u);
    EXPECT_TRUE(shows_screen(1, "main_menu"));  // the sub-menu gone
  }
}

// ---- keyboard entry ----------------------------------------------------------

TEST_F(DataEntry, KeyboardEntryAsksOnPageZeroAndSavesEachAnswer) {
  std::vector<int> pages_while_typing;
  unsigned paused_at_menu = 99;
  int keys_read = 0;
  pcm::on_key([&] {
    ++keys_read;
    if (keys_read > 2) pages_while_typing.push_back(pc::shown_page());
    paused_at_menu = pcm::paused_seconds();
  });
  watch_pause();
  choose_keyboard();
  line("2");
  line("Выборы");
  line("Совет");
  line("2");
  line("Иванов");
  line("Петров");
  line("1");
  line("Сидоров");
  EXPECT_EQ(run().how, pcm::ending::keys_ran_out);

  EXPECT_EQ(file("vokar.dat"),
            "2\r\n"
            "\x82\xEB\xA1\xAE\xE0\xEB\r\n"
            "\x91\xAE\xA2\xA5\xE2\r\n"
            "2\r\n"
            "\x88\xA2\xA0\xAD\xAE\xA2\r\n"
            "\x8F\xA5\xE2\xE0\xAE\xA2\r\n"
            "1\r\n"
            "\x91\xA8\xA4\xAE\xE0\xAE\xA2\r\n");
  EXPECT_EQ(app::nspiska, 2);
  EXPECT_EQ(std::string(app::zag_spiska[0]), cp("Выборы"));
  EXPECT_EQ(std::string(app::zag_spiska[1]), cp("Совет"));
  EXPECT_EQ(std::string(app::zag_spiska[0] + 7, 36), std::string(36, ' '));  // the blanks behind stay
  EXPECT_EQ(app::n[0], 2);
  EXPECT_EQ(app::n[1], 1);
  EXPECT_EQ(std::string(app::kand[0][0]), cp("Иванов"));
  EXPECT_EQ(std::string(app::kand[0][1]), cp("Петров"));
  EXPECT_EQ(std::string(app::kand[1][0]), cp("Сидоров"));

  const char* dialogue[] = {
      "",
      " Введите количество тем голосования:2",
      "",
      " Название 1-й темы голосования: Выборы",
      "",
      " Название 2-й темы голосования: Совет",
      "",
      " Введите количество кандидатов в 1 списке: 2",
      "",
      " Список 1 КАНДИДАТ 1-й : ФИО: Иванов",
      "",
      " Список 1 КАНДИДАТ 2-й : ФИО: Петров",
      "",
      " Введите количество кандидатов в 2 списке: 1",
      "",
      " Список 2 КАНДИДАТ 1-й : ФИО: Сидоров",
      "",
  };
  for (int r = 0; r < 17; ++r) EXPECT_EQ(trimmed(0, r), dialogue[r]) << "row " << r;

  // Every typed key was read on page 0; the menu key after the pause on page 1.
  ASSERT_FALSE(pages_while_typing.empty());
  for (std::size_t i = 0; i + 1 < pages_while_typing.size(); ++i) EXPECT_EQ(pages_while_typing[i], 0);
  EXPECT_EQ(pages_while_typing.back(), 1);
  EXPECT_EQ(paused_at_menu, 3u);
  EXPECT_EQ(seen.shown_page, 1);
  expect_message({});
  expect_area_blank();
  EXPECT_EQ(pc::shown_page(), 1);
}

struct entry_case {
  const char* name;
  std::vector<std::string> lines;  // typed lines, UTF-8
  std::string file;                 // the bytes of vokar.dat, code page 866
};

void PrintTo(const entry_case& c, std::ostream* os) { *os << c.name; }

class KeyboardEntry : public DataEntry, public ::testing::WithParamInterface<entry_case> {};

TEST_P(KeyboardEntry, SavesWhatItRead) {
  const entry_case& c = GetParam();
  choose_keyboard();
  for (const std::string& l : c.lines) line(l);
  EXPECT_EQ(run().how, pcm::ending::keys_ran_out);
  EXPECT_EQ(file("vokar.dat"), c.file);
  EXPECT_EQ(definition_text(), c.file);
  EXPECT_EQ(pc::shown_page(), 1);
}

std::vector<entry_case> entry_cases() {
  const std::string long_title(50, 'T'), long_name(100, 'N');
  return {
      {"no topics", {"0"}, "0\r\n"},
      {"a topic without candidates", {"1", "Тема", "0"}, "1\r\n" + cp("Тема") + "\r\n0\r\n"},
      {"a two-word title answers the next question too",
       {"2", "Альфа Бета", "1", "Иванов", "0"},
       "2\r\n" + cp("Альфа") + "\r\n" + cp("Бета") + "\r\n1\r\n" + cp("Иванов") + "\r\n0\r\n"},
      {"counts that are not numbers or out of range are asked again",
       {"abc 1", "7", "-1", "4294967297", "1", "Тема", "33 2", "1", "Кто"},
       "1\r\n" + cp("Тема") + "\r\n1\r\n" + cp("Кто") + "\r\n"},
      {"a sign and no digits", {"- 1", "+1", "Тема", "0"}, "1\r\n" + cp("Тема") + "\r\n0\r\n"},
      {"over-long words are cut and their rest answers nothing",
       {"2", long_title, "Вторая", "1", long_name, "0"},
       "2\r\n" + std::string(43, 'T') + "\r\n" + cp("Вторая") + "\r\n1\r\n" + std::string(91, 'N') +
           "\r\n0\r\n"},
      {"the keys run out: empty words and zero counts", {"2"}, "2\r\n\r\n\r\n0\r\n0\r\n"},
      // A count is a whole word: "2abc" is asked again, and "abc" answers nothing.
      {"a count followed by letters", {"2abc", "1x", "1", "Тема", "0"}, "1\r\n" + cp("Тема") + "\r\n0\r\n"},
      {"a candidate count followed by letters",
       {"1", "Тема", "2abc", "1", "Кто"}, "1\r\n" + cp("Тема") + "\r\n1\r\n" + cp("Кто") + "\r\n"},
      // Control characters other than the line editor's own (Esc gives up)
      // never enter a word.
      {"control characters typed into a name",
       {"1", "Те\x7fма", "1", "[31mКто\a\x01\x7f\x1a"},
       "1\r\n" + cp("Тема") + "\r\n1\r\n" + cp("[31mКто") + "\r\n"},
      {"the keys run out at once", {}, "0\r\n"},
  };
}

INSTANTIATE_TEST_SUITE_P(Answers, KeyboardEntry, ::testing::ValuesIn(entry_cases()), by_name());

// Each answer is in the new file beside vokar.dat as soon as it is given;
// the new file of an entry that a kill cut short is gone at the next start,
// vokar.dat as it was.
TEST_F(DataEntry, EachAnswerIsInTheNewFileAtOnceAndAnUnfinishedOneGoesAtTheNextStart) {
  write_file("vokar.dat", "1\r\nT\r\n1\r\nA\r\n");
  std::vector<std::string> in_new_file;  // at every key on page 0, when it changed
  pcm::on_key([&] {
    if (pc::shown_page() != 0) return;
    std::string now = file("vokar.dat.tmp");
    if (in_new_file.empty() || in_new_file.back() != now) in_new_file.push_back(now);
  });
  choose_keyboard();
  line("2");
  line("Выборы");
  type("Со");  // the third answer, not given yet
  run();  // at the end of the keys the entry takes what is left as empty answers
  EXPECT_EQ(in_new_file, (std::vector<std::string>{"", "2\r\n", "2\r\n" + cp("Выборы") + "\r\n"}));

  // The next start after a kill in the entry, which leaves the new file so.
  fresh_program();
  write_file("vokar.dat", "1\r\nT\r\n1\r\nA\r\n");
  write_file("vokar.dat.tmp", "2\r\n" + cp("Выборы") + "\r\n");
  pcm::key('x');
  run();
  EXPECT_FALSE(exists("vokar.dat.tmp"));
  EXPECT_EQ(file("vokar.dat"), "1\r\nT\r\n1\r\nA\r\n");
}

TEST_F(DataEntry, RefusedCountsShowTheirRangeAndTheQuestionAgain) {
  choose_keyboard();
  line("5");
  line("1");
  line("Тема");
  line("x");
  line("0");
  run();
  EXPECT_EQ(trimmed(0, 1), " Введите количество тем голосования:5");
  EXPECT_EQ(trimmed(0, 3), " Нужно число от 0 до 4.");
  EXPECT_EQ(trimmed(0, 4), " Введите количество тем голосования:1");
  EXPECT_EQ(trimmed(0, 6), " Название 1-й темы голосования: Тема");
  EXPECT_EQ(trimmed(0, 8), " Введите количество кандидатов в 1 списке: x");
  EXPECT_EQ(trimmed(0, 10), " Нужно число от 0 до 32.");
  EXPECT_EQ(trimmed(0, 11), " Введите количество кандидатов в 1 списке: 0");
  EXPECT_EQ(definition_text(), "1\r\n" + cp("Тема") + "\r\n0\r\n");
}

TEST_F(DataEntry, WordsLeftOnTheLastLineDoNotAnswerTheNextEntry) {
  choose_keyboard();
  line("1");
  line("Тема");
  line("0 3");
  choose_keyboard();
  line("0");
  run();
  EXPECT_EQ(app::nspiska, 0);
  EXPECT_EQ(file("vokar.dat"), "0\r\n");
}

// Esc at any question gives the whole entry up: the definition, vokar.dat
// and vokar.sav stay byte for byte as they were, and the menu is back at
// once; a later entry works as ever.
TEST_F(DataEntry, EscAtAnyQuestionGivesTheEntryUp) {
  struct esc_case {
    const char* name;
    std::vector<std::string> lines;  // answered before
    std::string typed;               // typed into the question, then Esc
  };
  const esc_case cases[] = {
      {"the number of topics", {}, ""},
      {"the number of topics, half typed", {}, "2"},
      {"a title", {"2", "Выборы"}, "Сов"},
      {"a candidate count", {"1", "Выборы"}, ""},
      {"a name", {"1", "Выборы", "2", "Иванов"}, "Пет"},
      {"a name asked again", {"1", "Выборы", "2", "Иванов", "Иванов"}, ""},
  };
  for (bool dat_there : {true, false})
    for (const esc_case& c : cases) {
      fresh_program();
      SCOPED_TRACE(std::string(c.name) + (dat_there ? ", vokar.dat there" : ", no vokar.dat"));
      define_old_ballot();
      ASSERT_TRUE(app::save_count());  // the count of an earlier run, which this run restores
      const std::string sav = file("vokar.sav");
      const std::string old_dat = "1\r\n" + cp("Старая") + "\r\n1\r\n" + cp("Кто") + "\r\n";
      if (dat_there) write_file("vokar.dat", old_dat);
      restart_program();
      choose_keyboard();
      for (const std::string& l : c.lines) line(l);
      type(c.typed);
      esc();
      int main_item = -1, page = -1;
      std::string before;
      pcm::on_key([&] {
        if (before.empty()) before = store_bytes();
        if (pcm::keys_left() == 0) {
          page = pc::shown_page();
          main_item = main_highlighted();
        }
      });
      pcm::key('x');  // the next key, read where the program went
      EXPECT_EQ(run().how, pcm::ending::keys_ran_out);
      EXPECT_EQ(store_bytes(), before);
      EXPECT_EQ(file("vokar.dat"), dat_there ? old_dat : "<missing>");
      EXPECT_FALSE(exists("vokar.dat.tmp"));
      EXPECT_EQ(file("vokar.sav"), sav);
      EXPECT_EQ(app::nspiska, 2);
      EXPECT_EQ(page, 1);
      EXPECT_EQ(main_item, 1);
      EXPECT_EQ(pcm::paused_seconds(), 0u);
      EXPECT_EQ(app::C1, nullptr);
      EXPECT_EQ(row(1, 12, 8, 10), std::string(10, ' '));  // the sub-menu is gone
    }
  // The line input is not left given up: the next entry takes its answers.
  fresh_program();
  choose_keyboard();
  line("1");
  esc();
  choose_keyboard();
  for (const char* l : {"1", "Тема", "1", "Кто"}) line(l);
  run();
  EXPECT_EQ(file("vokar.dat"), "1\r\n" + cp("Тема") + "\r\n1\r\n" + cp("Кто") + "\r\n");
  EXPECT_EQ(definition_text(), file("vokar.dat"));
}

// A name that the ballot's field would show as it shows an earlier one of
// the topic is refused, naming both, and asked for again.
TEST_F(DataEntry, NameAlikeInTheBallotIsAskedAgain) {
  choose_keyboard();
  for (const char* l : {"2", "Совет", "Мэр", "3", "Константинопольский_Александр", "Константинопольский_Алексей",
                        "Иванов", "Петров", "1", "Иванов"})
    line(l);
  EXPECT_EQ(run().how, pcm::ending::keys_ran_out);
  const std::string expected = cp("2\r\nСовет\r\nМэр\r\n3\r\nКонстантинопольский_Александр\r\nИванов\r\n"
                                  "Петров\r\n1\r\nИванов\r\n");
  EXPECT_EQ(file("vokar.dat"), expected);
  EXPECT_EQ(definition_text(), expected);
  const char* dialogue[] = {
      " Список 1 КАНДИДАТ 1-й : ФИО: Константинопольский_Александр",
      "",
      " Список 1 КАНДИДАТ 2-й : ФИО: Константинопольский_Алексей",
      "",
      " \"Константинопольский_Алексей\" и \"Константинопольский_Александр\" в бюллетене не",
      "различить: видны 25 знаков.",
      " Список 1 КАНДИДАТ 2-й : ФИО: Иванов",
      "",
      " Список 1 КАНДИДАТ 3-й : ФИО: Петров",
  };
  for (int r = 0; r < 9; ++r) EXPECT_EQ(trimmed(0, 9 + r), dialogue[r]) << "row " << 9 + r;
}

// What vokar.dat would refuse is asked again at the keyboard: a full name
// (it holds one word a line), a name in Latin letters of a Cyrillic shape
// or with a no-break space beside one already given, a frame character.
TEST_F(DataEntry, NameWithABlankOrAFrameCharacterIsAskedAgain) {
  choose_keyboard();
  for (const char* l : {"1", "Сов│ет", "Совет", "2", "Иванов Пётр", "Иванов", "Ивaнов", "Иванов\u00A0", "Петров"})
    line(l);
  EXPECT_EQ(run().how, pcm::ending::keys_ran_out);
  const std::string expected = cp("1\r\nСовет\r\n2\r\nИванов\r\nПетров\r\n");
  EXPECT_EQ(file("vokar.dat"), expected);
  EXPECT_EQ(definition_text(), expected);
  const char* dialogue[] = {
      " Введите количество тем голосования:1",
      "",
      " Название 1-й темы голосования: Сов│ет",
      "",
      " Знаки рамок и теней в тексте недопустимы.",
      " Название 1-й темы голосования: Совет",
      "",
      " Введите количество кандидатов в 1 списке: 2",
      "",
      " Список 1 КАНДИДАТ 1-й : ФИО: Иванов Пётр",
      "",
      " Имя - одно слово, без пробелов.",
      " Список 1 КАНДИДАТ 1-й : ФИО: Иванов",
      "",
      " Список 1 КАНДИДАТ 2-й : ФИО: Ивaнов",
      "",
      " \"Ивaнов\" и \"Иванов\" в бюллетене не различить: видны 25 знаков.",
      " Список 1 КАНДИДАТ 2-й : ФИО: Иванов\u00A0",
      "",
      " \"Иванов\" и \"Иванов\" в бюллетене не различить: видны 25 знаков.",
      " Список 1 КАНДИДАТ 2-й : ФИО: Петров",
  };
  for (int r = 0; r < 21; ++r) EXPECT_EQ(trimmed(0, 1 + r), dialogue[r]) << "row " << 1 + r;
}

TEST_F(DataEntry, FileThatCannotBeCreatedIsReportedBeforeAnyQuestion) {
  ASSERT_EQ(mkdir("vokar.dat", 0755), 0);
  define_old_ballot();
  std::string before = store_bytes();
  watch_pause();
  choose_keyboard();
  run();
  expect_message({"", " Файл vokar.dat", " создать нельзя.", " Данные не изменены"});
  EXPECT_EQ(store_bytes(), before);
  EXPECT_EQ(row(0, 0, 0, 4), "0стр");  // page 0 was never cleared for questions
  EXPECT_EQ(row(0, 1), std::string(80, ' '));
  EXPECT_EQ(pcm::paused_seconds(), 3u);
  EXPECT_EQ(app::C1, nullptr);
  expect_area_blank();
}

TEST_F(DataEntry, FullDiskIsReportedNeverShownAsSuccess) {
  write_file("vokar.dat", "0\r\n");
  full_disk disk;
  watch_pause();
  choose_keyboard();
  line("1");
  line("Тема");
  line("1");
  line("Кто");
  run();
  expect_message({" ОШИБКА ЗАПИСИ!", " Файл vokar.dat", " не сохранён;", " данные - в памяти."});
  // What was typed is kept for this run.
  EXPECT_EQ(definition_text(), "1\r\n" + cp("Тема") + "\r\n1\r\n" + cp("Кто") + "\r\n");
  EXPECT_EQ(file("vokar.dat"), "0\r\n");  // the file before is kept whole
  EXPECT_EQ(app::C1, nullptr);
  expect_area_blank();
}

// ---- file loading ------------------------------------------------------------

TEST_F(DataEntry, FileWrittenAtTheKeyboardLoadsTheSameDefinitionInALaterRun) {
  choose_keyboard();
  for (const char* l : {"3", "Первая", "Вторая", "Третья", "2", "Иванов", "Петров", "0", "1", "Сидоров"})
    line(l);
  run();
  const std::string typed = definition_text();
  ASSERT_EQ(file("vokar.dat"), typed);

  // A later election: this one's count ended, as leaving the program ends it.
  ASSERT_EQ(std::rename("vokar.sav", "vokar.old"), 0);
  restart_program();
  define_old_ballot();
  choose_file();
  run();
  EXPECT_EQ(definition_text(), typed);
  // Slots beyond the new counts keep what they held.
  EXPECT_EQ(std::string(app::zag_spiska[3]), cp("Забытая"));
  EXPECT_EQ(std::string(app::kand[1][1]), cp("Другой"));
  EXPECT_EQ(std::string(app::kand[2][5]), cp("Лишний"));
}

struct layout_case {
  const char* name;
  std::string bytes;
};

void PrintTo(const layout_case& c, std::ostream* os) { *os << c.name; }

// The definition every layout below holds.
std::string canonical_definition() {
  return "2\r\n" + cp("Альфа") + "\r\n" + cp("Бета") + "\r\n2\r\n" + cp("Иванов") + "\r\n" + cp("Петров") +
         "\r\n0\r\n";
}

std::vector<layout_case> layout_cases() {
  const std::string A = cp("Альфа"), B = cp("Бета"), I = cp("Иванов"), P = cp("Петров");
  const std::string canonical = canonical_definition();
  return {
      {"DOS lines", canonical},
      {"blanks and tabs", "2 " + A + "\t" + B + "  2 " + I + " " + P + " 0"},
      {"empty lines", "\r\n2\r\n\r\n\r\n" + A + "\r\n" + B + "\r\n\r\n2\r\n" + I + "\r\n\r\n" + P + "\r\n0"},
      {"LF-only lines", "2\n" + A + "\n" + B + "\n2\n" + I + "\n" + P + "\n0\n"},
      {"a byte 26 at the end", canonical + "\x1a"},
      {"a byte 26 hides what follows", canonical + "\x1a" "5\r\n"},
      {"white space after the last one", canonical + " \t\r\n\r\n"},
  };
}

class FileLayout : public DataEntry, public ::testing::WithParamInterface<layout_case> {};

TEST_P(FileLayout, LoadsWhateverWhiteSpaceSeparatesTheValues) {
  write_file("vokar.dat", GetParam().bytes);
  choose_file();
  run();
  EXPECT_EQ(definition_text(), canonical_definition());
}

INSTANTIATE_TEST_SUITE_P(Layouts, FileLayout, ::testing::ValuesIn(layout_cases()), by_name());

// The field shows a name's first 25 characters: names that differ there load.
TEST_F(DataEntry, NamesTheBallotTellsApartLoad) {
  const std::string same24(24, 'N');
  const std::string file = "2\r\nA\r\nB\r\n3\r\n" + same24 + "x_one\r\n" + same24 + "y_one\r\n" + cp("Иванов") +
                           "\r\n1\r\n" + cp("Иванов") + "\r\n";
  write_file("vokar.dat", file);
  choose_file();
  run();
  EXPECT_EQ(definition_text(), file);
}

TEST_F(DataEntry, OverLongWordsInTheFileAreCut) {
  write_file("vokar.dat", "1\r\n" + std::string(50, 'T') + "\r\n1\r\n" + std::string(100, 'N') + "\r\n");
  choose_file();
  run();
  EXPECT_EQ(definition_text(), "1\r\n" + std::string(43, 'T') + "\r\n1\r\n" + std::string(91, 'N') + "\r\n");
}

TEST_F(DataEntry, LoadShowsItsLinesDuringThePauseThenBlanksThem) {
  write_file("vokar.dat", "0\r\n");
  int pauses = 0;
  pcm::on_pause([&] {
    ++pauses;
    // The sub-menu gone, the three lines in its place, the file's name blinking.
    EXPECT_TRUE(shows_screen(1, "data_entry_file_read"));
  });
  choose_file();
  run();
  EXPECT_EQ(pauses, 1);
  EXPECT_EQ(pcm::paused_seconds(), 3u);
  expect_area_blank();
}

struct refused_case {
  const char* name;
  std::string bytes;
  const char* reason;
  int line;  // the line named, 0 for none
  std::vector<std::string> below = {};  // the rows below the line's, in place of "Данные не изменены"
};

// A UTF-8 text as it stands, bytes and all.
std::string u8(const std::string& s) { return s; }

void PrintTo(const refused_case& c, std::ostream* os) { *os << c.name; }

// A word found where a number was expected, or after the definition.
std::vector<std::string> word_found(const std::string& shown) {
  return {" \"" + shown + "\"", " Имя - одно слово,", " без пробелов."};
}

// The example of vokar(5), with a blank in a name on line 5, or after the
// last one on line 10.
std::string example_dat(const std::string& fifth, const std::string& tenth) {
  return cp("2\r\nПредседатель\r\nСчётная_комиссия\r\n3\r\n" + fifth + "\r\nЁлкина_Мария\r\nСидоров\r\n2\r\nОрлова\r\n" +
            tenth + "\r\n");
}

std::vector<refused_case> refused_cases() {
  const std::string T = cp("Тема") + "\r\n";
  const std::string ivanov = cp("Иванов");
  const std::string canonical = canonical_definition();
  const char* alike = " имена неразличимы";
  return {
      {"five topics", "5\r\nA\r\nB\r\nC\r\nD\r\nE\r\n0\r\n0\r\n0\r\n0\r\n0\r\n", " тем больше 4", 1},
      {"33 candidates", "1\r\n" + T + "33\r\n", " свыше 32 кандидатов", 3},
      {"a count too long for any number", "1\r\n" + T + "4294967298\r\nA\r\nB\r\n", " свыше 32 кандидатов", 3},
      {"a negative topic count", "-1\r\n", " число меньше 0", 1},
      {"a negative candidate count", "1\r\n" + T + "-2\r\n", " число меньше 0", 3},
      {"a topic count that is a word", cp("два") + "\r\n", " ожидалось число", 1, word_found("два")},
      {"a sign alone", "1\r\n" + T + "-\r\n", " ожидалось число", 3, word_found("-")},
      // A count is a whole word: its letters must not answer the next value.
      {"a count followed by letters", "1\r\n" + T + "2abc\r\nA\r\nB\r\n", " ожидалось число", 3, word_found("2abc")},
      {"a topic count followed by a letter", "1x\r\nabc\r\n0\r\n", " ожидалось число", 1, word_found("1x")},
      {"two signs", "\r\n\r\n+-1\r\n", " ожидалось число", 3, word_found("+-1")},
      {"a count with a sign inside", "1\r\n" + T + "1-2\r\nA\r\n", " ожидалось число", 3, word_found("1-2")},
      // A blank in a name shifts every value after it: the word that stands
      // where the next count should is named, with what a name must be.
      {"a blank inside a name", example_dat("Иванов Пётр", "Щукин"), " ожидалось число", 7, word_found("Сидоров")},
      {"a long word where a number should be", "1\r\n" + T + std::string(30, 'W') + "\r\n", " ожидалось число", 3,
       word_found(std::string(15, 'W') + "..")},
      {"words after the last name", example_dat("Иванов_Пётр", "Щукин Иван"), " лишние слова", 10, word_found("Иван")},
      {"a value after the definition", canonical + "7\r\n" + cp("Альфа") + "\r\n", " лишние слова", 8, word_found("7")},
      {"a control byte in the words left over", canonical + "\r\n\r\nA\aB\r\n", " недопустимый символ", 10},
      // Names that the ballot's 25-character field shows alike: the two,
      // each by its end, where they differ.
      {"names alike in the ballot's field",
       "1\r\n" + T + "3\r\n" + cp("Константинопольский_Александр\r\nИванов\r\nКонстантинопольский_Алексей\r\n"), alike, 6,
       {" \"..ьский_Александр\"", " \"..ольский_Алексей\"", " (видны 25 знаков)"}},
      {"the same name twice", "1\r\n" + T + "2\r\n" + ivanov + "\r\n" + ivanov + "\r\n", alike, 5,
       {" \"Иванов\"", " \"Иванов\"", " (видны 25 знаков)"}},
      {"names alike in the second topic", "2\r\nA\r\nB\r\n1\r\nX\r\n2\r\n" + std::string(25, 'N') + "1\r\n" +
       std::string(25, 'N') + "2\r\n", alike, 8, {" \"..NNNNNNNNNNNNNN1\"", " \"..NNNNNNNNNNNNNN2\"", " (видны 25 знаков)"}},
      // Names the ballot's font draws alike: Latin letters of a Cyrillic
      // shape, and the code page's no-break space (255), a blank.
      {"a Latin a in a name", "1\r\n" + T + "2\r\n" + ivanov + "\r\n" + cp("Ив") + "a" + cp("нов") + "\r\n", alike, 5,
       {" \"Иванов\"", " \"Ивaнов\"", " (видны 25 знаков)"}},
      {"Latin capitals of Cyrillic shape", "1\r\n" + T + "2\r\nTOPOB\r\n" + cp("ТОРОВ") + "\r\n", alike, 5,
       {" \"TOPOB\"", " \"ТОРОВ\"", " (видны 25 знаков)"}},
      {"small Latin letters of Cyrillic shape", "1\r\n" + T + "2\r\n" + cp("Сорокa") + "\r\n" + cp("Сорока") + "\r\n",
       alike, 5, {" \"Сорокa\"", " \"Сорока\"", " (видны 25 знаков)"}},
      {"a no-break space after a name", "1\r\n" + T + "2\r\n" + ivanov + "\r\n" + ivanov + "\xFF\r\n", alike, 5,
       {" \"Иванов\"", " \"Иванов\"", " (видны 25 знаков)"}},
      {"a no-break space inside a name", "1\r\n" + T + "2\r\n" + ivanov + "\xFF" + cp("Пётр") + "\r\nX\r\n",
       " лишние слова", 5, word_found("X")},
      // Frame and shading characters would draw lines and totals of their
      // own inside the report's frame; a file in Windows-1251 is full of them.
      {"a frame and a total in a name", "1\r\n" + T + "1\r\n" + ivanov + cp("│999") + "\r\n", " символ рамки/тени", 4},
      {"shading in a title", "1\r\n" + cp("░▒▓") + "\r\n0\r\n", " символ рамки/тени", 2},
      {"box drawing in a UTF-8 name", u8("1\r\nВыборы\r\n1\r\n╔═╗\r\n"), " символ рамки/тени", 4},
      // "1, Совет, 1, Иванов" saved in Windows-1251.
      {"a file in Windows-1251", "1\r\n\xD1\xEE\xE2\xE5\xF2\r\n1\r\n\xC8\xE2\xE0\xED\xEE\xE2\r\n",
       " символ рамки/тени", 2, {" файл в кодировке", " Windows-1251?", " Данные не изменены"}},
      // Control bytes in a title or a name would shift the report's columns.
      {"a bell in a title", "1\r\n" + cp("Те") + "\a" + cp("ма") + "\r\n0\r\n", " недопустимый символ", 2},
      {"a backspace in a name", "1\r\n" + T + "2\r\n" + ivanov + "\b\b\r\nX\r\n", " недопустимый символ", 4},
      {"an escape sequence in a name", "1\r\n" + T + "2\r\nX\r\n\x1b[31m" + ivanov + "\r\n", " недопустимый символ", 5},
      {"a NUL byte in a name", "1\r\n" + T + "1\r\nA" + std::string(1, '\0') + "B\r\n", " недопустимый символ", 4},
      {"a DEL in a title", "1\r\nAB\x7f\r\n0\r\n", " недопустимый символ", 2},
      {"a control byte beyond the cut", "1\r\n" + std::string(50, 'T') + "\x07\r\n0\r\n", " недопустимый символ", 2},
      {"a control byte in a count", "1\x07\r\n" + T + "0\r\n", " недопустимый символ", 1},
      {"an empty file", "", " файл неполный", 0},
      {"a title missing", "2\r\n" + T, " файл неполный", 0},
      {"a count missing", "2\r\nA\r\nB\r\n1\r\nX\r\n", " файл неполный", 0},
      {"a name missing", "1\r\n" + T + "2\r\nX\r\n", " файл неполный", 0},
      {"a byte 26 before the last name", "1\r\n" + T + "2\r\nX\r\n\x1aY\r\n", " файл неполный", 0},
      {"a file larger than any definition", std::string(70000, ' ') + "0\r\n", " файл больше 64 КБ", 0},
      // UTF-8 with a letter that code page 866 lacks: named, with its line.
      {"UTF-8 with an e acute", u8("1\r\nВыборы\r\n1\r\nJosé\r\n"), " нет в 866: U+00E9", 4},
      {"UTF-8 with a euro sign", u8("1\r\n€uro\r\n0\r\n"), " нет в 866: U+20AC", 2},
      {"UTF-8 with a Ukrainian i", u8("1\r\nВибір\r\n0\r\n"), " нет в 866: U+0456", 2},
      {"UTF-8 with an emoji", u8("1\r\nТема\r\n1\r\nКот😀\r\n"), " нет в 866: U+1F600", 4},
      {"a byte-order mark before bytes that are not UTF-8",
       "\xEF\xBB\xBF" "1\r\n" + T + "0\r\n", " ошибка в UTF-8", 2},
  };
}

class RefusedFile : public DataEntry, public ::testing::WithParamInterface<refused_case> {};

TEST_P(RefusedFile, LeavesTheStoreExactlyAsItWas) {
  const refused_case& c = GetParam();
  define_old_ballot();
  std::string before = store_bytes();
  write_file("vokar.dat", c.bytes);
  watch_pause();
  choose_file();
  run();
  EXPECT_EQ(store_bytes(), before);
  std::vector<std::string> below = c.below.empty() ? std::vector<std::string>{" Данные не изменены"} : c.below;
  if (c.line > 0) {
    std::vector<std::string> lines = {" Файл vokar.dat", " отвергнут:", c.reason, " в строке " + std::to_string(c.line)};
    lines.insert(lines.end(), below.begin(), below.end());
    expect_message(lines);
  }
  else
    expect_message({" Файл vokar.dat", " отвергнут:", c.reason, " Данные не изменены"});
  EXPECT_EQ(app::C, nullptr);
  expect_area_blank();
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedFile, ::testing::ValuesIn(refused_cases()), by_name());

TEST_F(DataEntry, Utf8FilesLoadAsTheSameLettersInCodePage866) {
  const std::string cp866_file = cp("2\r\nВыборы\r\nСчётная_комиссия\r\n2\r\nИванов_Пётр\r\nЁлкина\r\n1\r\nЩукин\r\n");
  const layout_case cases[] = {
      {"code page 866", cp866_file},
      {"UTF-8", u8("2\r\nВыборы\r\nСчётная_комиссия\r\n2\r\nИванов_Пётр\r\nЁлкина\r\n1\r\nЩукин\r\n")},
      {"UTF-8 with a byte-order mark",
       u8("\xEF\xBB\xBF" "2\r\nВыборы\r\nСчётная_комиссия\r\n2\r\nИванов_Пётр\r\nЁлкина\r\n1\r\nЩукин\r\n")},
      {"UTF-8 with LF line ends", u8("2\nВыборы\nСчётная_комиссия\n2\nИванов_Пётр\nЁлкина\n1\nЩукин\n")},
  };
  for (const layout_case& c : cases) {
    fresh_program();
    write_file("vokar.dat", c.bytes);
    choose_file();
    run();
    EXPECT_EQ(definition_text(), cp866_file) << c.name;
  }
  fresh_program();
  // Only a mark: ASCII after it loads as it stands; letters of the code
  // page's other half (the degree sign, the numero, the square root) come
  // through too.
  write_file("vokar.dat", "\xEF\xBB\xBF" "1\r\nA\r\n1\r\n" + u8("°№√") + "\r\n");
  choose_file();
  run();
  EXPECT_EQ(definition_text(), "1\r\nA\r\n1\r\n" + cp("°№√") + "\r\n");
}

// Russian text in code page 866 is practically never well-formed UTF-8, so
// that a file written in it is not taken for one: its capital letters
// (80h to 9Fh) and the small а to п (A0h to AFh) are UTF-8 continuation
// bytes, which cannot follow a blank or begin a line.
TEST_F(DataEntry, Cp866FilesOfRussianWordsAreNeverTakenForUtf8) {
  const char* words[] = {
      "Иванов",  "Петров",   "Сидоров", "Смирнов", "Кузнецов", "Попов",  "Васильев", "Соколов",
      "Михайлов", "Новиков", "Фёдоров", "Морозов", "Волков",   "Алексеев", "Лебедев", "Семёнов",
      "Егоров",  "Павлов",   "Козлов",  "Степанов", "Николаев", "Орлова", "Андреева", "Макарова",
      "Захаров", "Зайцев",   "Соловьёв", "Борисов", "Яковлев",  "Григорьев", "Романов", "Воробьёв",
      "Щукин",   "Ёлкина",   "Юдина",   "Эйдельман", "Шубин",  "Цветков", "Чернов",  "Ульянов",
      "Председатель", "Секретарь", "Ревизор", "Совет", "Выборы", "Правление", "Комиссия", "Бюджет",
      "Устав",   "Казначей", "Иван_Иванович", "Анна_Петровна", "Пётр_Ильич", "Мария_Сергеевна",
  };
  std::string file = std::to_string(1) + "\r\n" + cp("Выборы") + "\r\n" + std::to_string(32) + "\r\n";
  int in_file = 0;
  for (const char* w : words) {
    std::string bytes = cp(w);
    bool beyond = false;
    EXPECT_GE(cp866::first_bad_utf8(reinterpret_cast<const unsigned char*>(bytes.data()),
                                    static_cast<int>(bytes.size()), beyond), 0)
        << w << " in code page 866 is well-formed UTF-8";
    if (in_file < 32) {
      file += bytes + "\r\n";
      ++in_file;
    }
  }
  write_file("vokar.dat", file);
  choose_file();
  run();
  EXPECT_EQ(definition_text(), file);
}

TEST_F(DataEntry, FileThatCannotBeReadIsReported) {
  for (bool directory : {false, true}) {
    fresh_program();
    if (directory) {
      ASSERT_EQ(mkdir("vokar.dat", 0755), 0);
    }
    define_old_ballot();
    std::string before = store_bytes();
    watch_pause();
    choose_file();
    run();
    SCOPED_TRACE(directory ? "a directory" : "missing");
    EXPECT_EQ(store_bytes(), before);
    expect_message({"", " Файл vokar.dat", " не читается.", " Данные не изменены"});
    expect_area_blank();
  }
}

// What the area beside the menu shows during the pause of a new definition,
// after voters have voted or before.
struct carry_over_case {
  const char* name;
  int voters;
  bool from_file;
  std::string file;  // vokar.dat before the job
  std::vector<std::string> message;
};

TEST_F(DataEntry, NewDefinitionAfterVotingSaysWhoseTotalsTheNewNamesCarry) {
  const std::string good = "1\r\n" + cp("Тема") + "\r\n2\r\nA\r\nB\r\n";
  const carry_over_case cases[] = {
      {"typed in after two voters", 2, false, "", {" Голосовало: 2", " итоги у новых имён"}},
      {"typed in before any voter", 0, false, "", {}},
      {"loaded after two voters", 2, true, good, {" Голосовало: 2", " итоги у новых имён"}},
      {"loaded after 1234567 voters", 1234567, true, good, {" Голосовало: 1234567", " итоги у новых имён"}},
      {"loaded before any voter", 0, true, good, {}},
      {"a refused file changes nothing", 2, true, "5\r\n",
       {" Файл vokar.dat", " отвергнут:", " тем больше 4", " в строке 1", " Данные не изменены"}},
      {"a missing file changes nothing", 2, true, "", {"", " Файл vokar.dat", " не читается.", " Данные не изменены"}},
  };
  for (const carry_over_case& c : cases) {
    fresh_program();
    SCOPED_TRACE(c.name);
    define_ballot({2}, {"Старая"});
    app::nvokar = c.voters;
    if (!c.file.empty()) write_file("vokar.dat", c.file);
    watch_pause();
    if (c.from_file) {
      choose_file();
    } else {
      choose_keyboard();
      for (const char* l : {"1", "Новая", "1", "Иванов"}) line(l);
    }
    run();
    EXPECT_EQ(seen.shown_page, 1);
    bool loaded = c.from_file && c.message.size() <= 2;
    if (loaded) {
      EXPECT_EQ(seen.load_lines[1], "считанны из файла");
    }
    for (int i = 0; i < 5; ++i) {
      std::string want = i < static_cast<int>(c.message.size()) ? c.message[i] : "";
      if (loaded && i >= 2) continue;  // the load's own lines stand there
      want.resize(want.size() + 20 - cp(want).size(), ' ');
      EXPECT_EQ(seen.rows[i], want) << "row " << 11 + i;
      EXPECT_EQ(seen.attrs[i], want == std::string(20, ' ') ? white_on_green : blinking_red_on_green) << 11 + i;
    }
    EXPECT_EQ(app::nvokar, c.voters);
    expect_area_blank();
  }
}

TEST_F(DataEntry, CarryOverIsToldBesideAFailedWrite) {
  full_disk no_room;
  app::nvokar = 3;
  watch_pause();
  choose_keyboard();
  for (const char* l : {"1", "Тема", "1", "Кто"}) line(l);
  run();
  expect_message({" ОШИБКА ЗАПИСИ!", " Файл vokar.dat", " не сохранён;", " данные - в памяти.", " Голосовало: 3"});
  expect_area_blank();
}

TEST_F(DataEntry, NewDefinitionAfterVotingKeepsTheTotals) {
  write_file("vokar.dat", "1\r\n" + cp("Тема") + "\r\n2\r\nA\r\nB\r\n");
  choose_file();
  down();
  enter();  // a voter casts the ballot as it stands
  esc();
  line("4082");
  up();
  enter();  // the definition loaded again
  down();
  enter();
  run();
  EXPECT_EQ(app::nvokar, 1);
  EXPECT_EQ(app::sumyes[0][0], 1);
  EXPECT_EQ(app::sumyes[0][1], 1);
  EXPECT_EQ(pcm::paused_seconds(), 6u);
}

}  // namespace
