// Files that the permissions forbid: vokar.dat that cannot be read or
// replaced, vokar.rep that cannot be replaced, a directory where nothing can
// be created; and named pipes with nobody at the other end in the place of
// the files and the printer. Each time a clear message, the store and the
// results kept, and nothing on disk lost. (A directory in the files' place,
// a full disk and the printer's other faults are in test_vvod.cpp,
// test_report.cpp and test_printer.cpp.)
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "report_fixture.h"

namespace {

using namespace report_test;

// Rows of page 1 from a column, trimmed, one per line.
std::string rows_of_page1(int first, int last, int col, int width) {
  std::string s;
  for (int r = first; r <= last; ++r) s += trimmed(row(1, r, col, width)) + "\n";
  return s;
}

const std::string earlier_dat = "1\r\n" + cp("Прежняя") + "\r\n2\r\n" + cp("Иванов") + "\r\n" + cp("Петров") + "\r\n";
const std::string earlier_rep = cp("Отчёт о прошлом голосовании") + "\r\n";

class Faults : public Report {
 protected:
  void TearDown() override {
    ::chmod(dir.c_str(), 0755);  // so that the directory can be removed
    Report::TearDown();
  }
  // The message beside the main menu during each pause of data entry:
  // rows 11 to 15, columns 3 to 22.
  std::string data_entry_messages;
  void watch_pauses() {
    data_entry_messages.clear();
    pcm::on_pause([this] { data_entry_messages += rows_of_page1(11, 15, 3, 20) + "--\n"; });
  }
  // The report file's message beside the menu when the menu reads its key
  // after the report: rows 11 to 14, columns 57 to 75.
  std::string report_message;
  void watch_report_message(int at_key) {
    report_message.clear();
    auto keys_read = std::make_shared<int>(0);
    watch = [this, at_key, keys_read] {
      if (++*keys_read == at_key) report_message = rows_of_page1(11, 14, 57, 19);
    };
  }
};

const std::string cannot_read = "\n Файл vokar.dat\n не читается.\n Данные не изменены\n\n--\n";
const std::string cannot_create = "\n Файл vokar.dat\n создать нельзя.\n Данные не изменены\n\n--\n";
// From column 3: the load's lines stand from column 5.
const std::string loaded = "\n\n   Исходные данные\n  считанны из файла\n     vokar.dat\n--\n";
const std::string rep_not_created = "ОШИБКА! Файл\nvokar.rep не создан\nРезультаты НЕ\nзаписаны!\n";

TEST_F(Faults, DefinitionFileThatCannotBeReadLeavesStoreAndFileAsTheyWere) {
  write_file("vokar.dat", earlier_dat);
  ASSERT_EQ(::chmod("vokar.dat", 0200), 0);
  std::string seen = where_modes_bind(dir, [this] {
    fixture_ballot();
    std::string before = store_bytes();
    watch_pauses();
    choose_file();
    run();
    return data_entry_messages + (store_bytes() == before ? "store kept" : "store changed");
  });
  EXPECT_EQ(seen, cannot_read + "store kept");
  EXPECT_EQ(file("vokar.dat"), earlier_dat);
}

TEST_F(Faults, DefinitionFileThatCannotBeReplacedIsKeptAndStillLoads) {
  write_file("vokar.dat", earlier_dat);
  ASSERT_EQ(::chmod("vokar.dat", 0444), 0);
  std::string seen = where_modes_bind(dir, [this] {
    fixture_ballot();
    std::string before = store_bytes();
    choose_keyboard();  // refused before any question
    std::string after_refusal;
    int pauses = 0;
    pcm::on_pause([&] {
      data_entry_messages += rows_of_page1(11, 15, 3, 20) + "--\n";
      if (++pauses == 1) after_refusal = store_bytes() == before ? "store kept\n" : "store changed\n";
    });
    choose_file();  // the file kept loads as it was
    run();
    return data_entry_messages + after_refusal + std::to_string(app::nspiska) + " " +
           std::to_string(app::n[0]) + " " + utf8(app::kand[0][1]);
  });
  // The fixture's voters' totals now stand against the names loaded.
  const std::string carried = " Голосовало: 1000000\n итоги у новых имён\n";
  EXPECT_EQ(seen, cannot_create + carried + loaded.substr(2) + "store kept\n1 2 Петров");
  EXPECT_EQ(file("vokar.dat"), earlier_dat);
}

TEST_F(Faults, DirectoryWhereNothingCanBeCreatedKeepsTheResultsForThePrinter) {
  ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
  std::string seen = where_modes_bind(dir, [this] {
    fixture_ballot();
    std::string before = store_bytes();
    watch_pauses();
    choose_keyboard();
    // Back on item 1: two Down to "О Т Ч Е Т", then "Файл"; the menu reads
    // its 8th key after the report.
    watch_report_message(8);
    down();
    down();
    enter();
    choose(2);
    report_again(3);
    pcm::key('k');
    run();
    return data_entry_messages + (store_bytes() == before ? "store kept\n" : "store changed\n") +
           report_message + (pcm::printed() == fixture_printout() ? "printed whole" : "printout differs");
  });
  // The log cannot be created there either: its note stands first.
  EXPECT_EQ(seen, cannot_create + "store kept\nЖУРНАЛ НЕ ПИШЕТСЯ\n" +
                      rep_not_created.substr(0, rep_not_created.rfind("записаны!")) + "printed whole");
  EXPECT_EQ(file("vokar.dat"), "<missing>");
  EXPECT_EQ(file("vokar.rep"), "<missing>");
}

TEST_F(Faults, ReportFileThatCannotBeReplacedKeepsTheEarlierReport) {
  write_file("vokar.rep", earlier_rep);
  ASSERT_EQ(::chmod("vokar.rep", 0444), 0);
  std::string seen = where_modes_bind(dir, [this] {
    fixture_ballot();
    watch_report_message(6);
    report_to(2);
    report_again(3);
    pcm::key('k');
    run();
    return report_message + (pcm::printed() == fixture_printout() ? "printed whole" : "printout differs");
  });
  EXPECT_EQ(seen, rep_not_created + "printed whole");
  EXPECT_EQ(file("vokar.rep"), earlier_rep);
}

// ---- named pipes that nobody serves ------------------------------------------------

struct pipe_case {
  const char* name;
  const char* fifo;
  std::function<void()> keys;
  std::function<std::string()> seen;
  std::string expected;
};

TEST_F(Faults, NamedPipesThatNobodyServesAreRefusedNotWaitedFor) {
  const std::string refused_incomplete =
      " Файл vokar.dat\n отвергнут:\n файл неполный\n Данные не изменены\n\n--\n";
  const pipe_case cases[] = {
      {"vokar.dat loaded", "vokar.dat", [] { choose_file(); }, [this] { return data_entry_messages; },
       cannot_read},
      {"vokar.dat written", "vokar.dat", [] { choose_keyboard(); }, [this] { return data_entry_messages; },
       cannot_create},
      {"vokar.rep", "vokar.rep", [] { report_to(2); }, [this] { return report_message; }, rep_not_created},
      {"the printer", "printer",
       [] {
         pcm::printer_setting("printer");
         report_to(3);
         pcm::key('k');
       },
       [] { return trimmed(row(0, 12)); }, "     ОШИБКА ПРИНТЕРА: ОТЧЕТ НЕ НАПЕЧАТАН."},
  };
  for (const pipe_case& c : cases) {
    fresh_program();
    SCOPED_TRACE(c.name);
    ASSERT_EQ(::mkfifo(c.fifo, 0600), 0);
    fixture_ballot();
    std::string before = store_bytes();
    watch_pauses();
    watch_report_message(6);
    c.keys();
    ::alarm(10);  // a program that waits for the other end never gets there
    run();
    ::alarm(0);
    EXPECT_EQ(c.seen(), c.expected);
    EXPECT_EQ(store_bytes(), before);
    EXPECT_EQ(pcm::keys_left(), 0u);
  }
}

}  // namespace
