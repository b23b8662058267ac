// The report to a real printer setting: a file or device path, or a command
// that gets each report as one job; and each way a printer can fail.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "report_fixture.h"

namespace {

using namespace report_test;

const std::string prompt_row = "     ПОДГОТОВЬТЕ ПРИНТЕР К РАБОТЕ.";
const std::string failure_rows[3] = {
    "     ОШИБКА ПРИНТЕРА: ОТЧЕТ НЕ НАПЕЧАТАН.",
    "     Проверьте принтер и переменную VOKAR_PRINTER.",
    "     Нажмите любую клавишу для возврата в меню.",
};

class Printer : public Report {
 protected:
  void SetUp() override {
    Report::SetUp();
    page0.clear();
    keys_read = 0;
    at_key = nullptr;
    watch = [this] {
      ++keys_read;
      if (pc::shown_page() == 0) {
        std::vector<std::string> rows;
        for (int r = 12; r <= 14; ++r) rows.push_back(trimmed(row(0, r)));
        page0.push_back(rows);
      }
      if (at_key) at_key(keys_read);
    };
  }
  void TearDown() override {
    unsetenv("VOKAR_UNLOCK");
    Report::TearDown();
  }

  // One report to the printer and the key for its prompt.
  static void print(bool first) {
    first ? report_to(3) : report_again(3);
    pcm::key('k');
  }
  // The keys read up to the main menu after the first report: six to the
  // printer, one for its prompt.
  static constexpr int back_after_first = 8;

  void expect_no_failure_shown() {
    for (const auto& rows : page0) EXPECT_EQ(rows[0], prompt_row);
  }

  std::vector<std::vector<std::string>> page0;  // rows 12 to 14 of page 0 at its keys
  int keys_read = 0;
  std::function<void(int)> at_key;
};

TEST_F(Printer, FileGetsEachReportAppendedWhenTheReportEnds) {
  fixture_ballot();
  pcm::printer_setting("printout");
  std::string after_first;
  at_key = [&](int k) {
    if (k == back_after_first) after_first = file("printout");
  };
  print(true);
  print(false);
  EXPECT_EQ(run().how, pcm::ending::keys_ran_out);
  EXPECT_EQ(after_first, fixture_printout());
  EXPECT_EQ(file("printout"), fixture_printout() + fixture_printout());
  EXPECT_EQ(page0.size(), 2u);
  expect_no_failure_shown();
  EXPECT_EQ(pcm::printed(), "");  // nothing went to the capture
  EXPECT_EQ(main_highlighted(), 3);
}

TEST_F(Printer, CommandGetsEachReportAsOneJob) {
  fixture_ballot();
  pcm::printer_setting("|cat > out");
  std::string after_first;
  at_key = [&](int k) {
    if (k != back_after_first) return;
    after_first = file("out");
    app::nvokar = 5;
  };
  print(true);
  print(false);
  EXPECT_EQ(run().how, pcm::ending::keys_ran_out);
  EXPECT_EQ(after_first, fixture_printout());
  // The second job's command rewrote the file: it got the second report alone.
  std::vector<std::string> second = fixture_lines();
  second[1] = second[11] = " В голосовании пpиняло участие 5 человек.           ";
  EXPECT_EQ(file("out"), "-" + joined(second, "\n"));
  expect_no_failure_shown();
}

TEST_F(Printer, CommandTakesTheLargestReportWhole) {
  // Four topics of 32 candidates with names of 91 characters.
  auto largest_ballot = [this] {
    app::nvokar = 30000;
    for (int t = 0; t < 4; ++t) {
      std::vector<candidate> list;
      for (int k = 0; k < 32; ++k)
        list.push_back({std::string(90, static_cast<char>('A' + k % 26)) + std::to_string(t), k,
                        2 * k, 29999});
      topic(t, std::string(43, static_cast<char>('a' + t)), list);
    }
  };
  largest_ballot();
  print(true);  // into the capture first, for the bytes to compare
  run();
  const std::string captured = pcm::printed();
  ASSERT_GT(captured.size(), 15000u);

  fresh_program();
  largest_ballot();
  pcm::printer_setting("|cat > out");
  print(true);
  run();
  EXPECT_EQ(file("out"), captured);
  expect_no_failure_shown();
}

TEST_F(Printer, FailedJobLeavesNothingForTheNextOne) {
  fixture_ballot();
  pcm::printer_setting("|if [ -e once ]; then cat > out; else touch once; exit 1; fi");
  print(true);
  pcm::key('m');  // the failure message
  print(false);
  EXPECT_EQ(run().how, pcm::ending::keys_ran_out);
  ASSERT_EQ(page0.size(), 3u);
  EXPECT_EQ(page0[1][0], failure_rows[0]);
  EXPECT_EQ(page0[2][0], prompt_row);
  EXPECT_EQ(file("out"), fixture_printout());
}

TEST_F(Printer, CommandInheritsNeitherTheUnlockCodeNorTheScreen) {
  setenv("VOKAR_UNLOCK", "1234", 1);
  fixture_ballot();
  pcm::printer_setting(
      "|env > env.txt; readlink /proc/$$/fd/1 /proc/$$/fd/2 | cat > fd.txt; cat > out");
  print(true);
  EXPECT_EQ(run().how, pcm::ending::keys_ran_out);
  EXPECT_EQ(app::unlock_code, 1234);
  std::string env = file("env.txt");
  EXPECT_NE(env.find("PATH="), std::string::npos);
  EXPECT_EQ(env.find("VOKAR_UNLOCK"), std::string::npos);
  EXPECT_EQ(env.find("1234"), std::string::npos);
  EXPECT_EQ(file("fd.txt"), "/dev/null\n/dev/null\n");
  EXPECT_EQ(file("out"), fixture_printout());
}

struct failing_printer {
  const char* name;
  std::string setting;
};

void PrintTo(const failing_printer& c, std::ostream* os) { *os << c.name; }

class FailingPrinter : public Printer, public ::testing::WithParamInterface<failing_printer> {};

TEST_P(FailingPrinter, FailureIsShownInPlaceOfThePromptAndTheMenuReturns) {
  fixture_ballot();
  pcm::printer_setting(GetParam().setting);
  print(true);
  pcm::key('m');
  EXPECT_EQ(run().how, pcm::ending::keys_ran_out);
  EXPECT_EQ(pcm::keys_left(), 0u);
  EXPECT_EQ(page0.size(), 2u);
  if (page0.size() == 2) {
    EXPECT_EQ(page0[0][0], prompt_row);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(page0[1][i], failure_rows[i]) << i;
  }
  EXPECT_EQ(pc::shown_page(), 1);
  EXPECT_EQ(main_highlighted(), 3);
  for (int r = 11; r <= 15; ++r) EXPECT_EQ(pcm::text(1, r, 56, 20), std::string(20, ' ')) << r;
  EXPECT_EQ(file("out"), "<missing>");
  // The results are still there for another destination.
  EXPECT_EQ(app::nvokar, 1000000);
  EXPECT_EQ(app::sumvozd[0][2], 999954);
}

INSTANTIATE_TEST_SUITE_P(Settings, FailingPrinter,
                         ::testing::ValuesIn(std::vector<failing_printer>{
                             {"a directory", "."},
                             {"a path that cannot be opened", "no-such-dir/printer"},
                             {"a full device", "/dev/full"},
                             {"an empty path", ""},
                             {"a command that fails", "|exit 3"},
                             {"a command that is not there", "|no-such-command-for-vokar"},
                             {"a command that stops reading midway", "|head -c 10 >/dev/null"},
                             {"a command that reads nothing", "|true"},
                             {"an empty command", "|"},
                             {"a setting too long to keep whole", "|cat > out #" + std::string(2000, 'x')},
                         }),
                         by_name());

TEST_F(Printer, ProgramOutlivesAPrinterThatWentAwayAndEndsWithStatusZero) {
  fixture_ballot();
  pcm::printer_setting("|head -c 10 >/dev/null");
  print(true);
  pcm::key('m');
  down();
  enter();  // В Ы Х О Д
  pcm::outcome o = run();
  EXPECT_EQ(o.how, pcm::ending::exited);
  EXPECT_EQ(o.status, 0);
}

}  // namespace
