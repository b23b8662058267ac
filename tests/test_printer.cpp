// The report to a real printer setting: a file or device path, or a command
// that gets each report as one job; and each way a printer can fail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "report_fixture.h"

namespace {

using namespace report_test;

const std::string prompt_row = "     ПОДГОТОВЬТЕ ПРИНТЕР К РАБОТЕ.";
const std::string printing_row = "     ИДЕТ ПЕЧАТЬ ОТЧЕТА.";
const std::string printing_esc_row = "     Esc - прервать печать и вернуться в меню.";
const std::string failure_row = "     ОШИБКА ПРИНТЕРА: ОТЧЕТ НЕ НАПЕЧАТАН.";
const std::string check_row = "     Проверьте принтер и переменную VOKAR_PRINTER.";
const std::string back_row = "     Нажмите любую клавишу для возврата в меню.";
const std::string given_up_row = "     Печать прервана клавишей Esc.";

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
        for (int r = 12; r <= 17; ++r) rows.push_back(trimmed(row(0, r)));
        page0.push_back(rows);
      }
      if (at_key) at_key(keys_read);
    };
  }
  void TearDown() override {
    unsetenv("VOKAR_UNLOCK");
    Report::TearDown();
  }

  // The program's waits take their time for real, for the commands and
  // devices that work meanwhile.
  static void real_time() {
    pcm::on_wait([](int ms) { usleep(static_cast<useconds_t>(ms) * 1000); });
  }

  void expect_failure(std::size_t at, const std::string& why, const std::string& detail,
                      const std::string& name) {
    ASSERT_GT(page0.size(), at) << name;
    const std::vector<std::string>& rows = page0[at];
    EXPECT_EQ(rows[0], failure_row) << name;
    EXPECT_EQ(rows[1], why) << name;
    EXPECT_EQ(rows[2], detail) << name;
    EXPECT_EQ(rows[4], check_row) << name;
    EXPECT_EQ(rows[5], back_row) << name;
  }

  // One report to the printer and the key for its prompt.
  static void print(bool first) {
    first ? report_to(3) : report_again(3);
    pcm::key('k');
  }
  // The keys read up to the main menu after the first report: six to the
  // printer, one for its prompt.
  static constexpr int back_after_first = 8;

  static std::string fixture_printout() { return "-" + joined(fixture_lines(), "\n"); }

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
  EXPECT_EQ(notes(), "Отчет принят|принтером целиком|");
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
  EXPECT_EQ(notes(), "Отчет принят|принтером целиком|");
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
  expect_failure(1, "     Команда печати завершилась с ошибкой (код 1).", "", "exit 1");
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
  std::string why, detail;  // rows 13 and 14, trimmed
};

TEST_F(Printer, FailureIsShownWithItsReasonAndTheMenuReturns) {
  const failing_printer cases[] = {
      {"a path that cannot be opened", "no-such-dir/printer",
       "     Устройство или файл принтера не открывается.", "     No such file or directory"},
      {"a full device", "/dev/full", "     Устройство или файл принтера не принимает данные.",
       "     No space left on device"},
      {"a command that fails", "|exit 3", "     Команда печати завершилась с ошибкой (код 3).", ""},
      {"a command that is not there", "|no-such-command-for-vokar",
       "     Команда печати завершилась с ошибкой (код 127).", ""},
      {"a command killed", "|kill -9 $$", "     Команда печати прервана сигналом 9.", ""},
      {"a command that stops reading midway", "|head -c 10 >/dev/null",
       "     Команда печати завершилась, не приняв отчет целиком.", ""},
      {"a command that reads nothing", "|true",
       "     Команда печати завершилась, не приняв отчет целиком.", ""},
  };
  for (const failing_printer& c : cases) {
    fresh_program();
    real_time();
    fixture_ballot();
    pcm::printer_setting(c.setting);
    print(true);
    pcm::key('m');
    EXPECT_EQ(run().how, pcm::ending::keys_ran_out) << c.name;
    EXPECT_EQ(pcm::keys_left(), 0u) << c.name;
    EXPECT_EQ(page0.size(), 2u) << c.name;
    if (!page0.empty()) {
      EXPECT_EQ(page0[0][0], prompt_row) << c.name;
    }
    expect_failure(1, c.why, c.detail, c.name);
    EXPECT_EQ(pc::shown_page(), 1) << c.name;
    EXPECT_EQ(main_highlighted(), 3) << c.name;
    EXPECT_EQ(notes(), "Отчет НЕ напечатан|") << c.name;
    EXPECT_EQ(file("out"), "<missing>") << c.name;
    // The results are still there for another destination.
    EXPECT_EQ(app::nvokar, 1000000) << c.name;
    EXPECT_EQ(app::sumvozd[0][2], 999954) << c.name;
  }
}

TEST_F(Printer, SettingThatCanNeverWorkRefusesTheStart) {
  const struct {
    const char* name;
    std::string setting;
  } cases[] = {
      {"empty", ""},
      {"an empty command", "|"},
      {"a command of blanks", "|  \t"},
      {"cups without a name", "cups:"},
      {"cups with an instance alone", "cups:/copy"},
      {"cups with a blank in the name", "cups:hall printer"},
      {"cups with a name too long", "cups:" + std::string(128, 'p')},
      {"too long to keep whole", "|cat > out #" + std::string(2000, 'x')},
  };
  for (const auto& c : cases) {
    fresh_program();
    fixture_ballot();
    pcm::printer_setting(c.setting);
    pcm::key(13);
    testing::internal::CaptureStderr();
    pcm::outcome o = run();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(o.how, pcm::ending::exited) << c.name;
    EXPECT_EQ(o.status, 2) << c.name;
    EXPECT_EQ(pcm::keys_left(), 1u) << c.name;
    EXPECT_EQ(err.rfind("vokar: VOKAR_PRINTER", 0), 0u) << c.name << ": " << err;
    EXPECT_NE(err.find("; программа не запущена.\n"), std::string::npos) << c.name << ": " << err;
    for (int r = 0; r < pc::rows; ++r)  // nothing painted: the page as the machine powered on
      for (int col = 0; col < pc::cols; ++col)
        ASSERT_TRUE(pcm::ch(0, r, col) == ' ' && pcm::attr(0, r, col) == 0x07) << c.name << " " << r << "," << col;
  }
}

TEST_F(Printer, SettingsThatMayWorkStart) {
  for (const std::string setting : {"cups:hall", "cups:hall/copy", "|lp", "/dev/null"}) {
    fresh_program();
    pcm::printer_setting(setting);
    esc();
    EXPECT_EQ(run().how, pcm::ending::returned) << setting;
  }
}

// The state letter of a process in /proc, or 0 once it is gone.
char process_state(pid_t pid) {
  std::string stat = file("/proc/" + std::to_string(pid) + "/stat");
  std::size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? 0 : stat[paren + 2];
}

bool ends_soon(pid_t pid) {
  for (int i = 0; i < 200; ++i) {
    char st = process_state(pid);
    if (st == 0 || st == 'Z') return true;
    usleep(10000);
  }
  return false;
}

TEST_F(Printer, EscEndsACommandThatNeverFinishesAndAllItStarted) {
  fixture_ballot();
  real_time();
  pcm::printer_setting("|echo $$ > pid; sleep 1000 & echo $! > child; cat > out; wait");
  std::vector<std::string> printing;
  pcm::on_wait([&](int ms) {
    usleep(static_cast<useconds_t>(ms) * 1000);
    if (printing.empty() && pc::shown_page() == 0) printing = {trimmed(row(0, 12)), trimmed(row(0, 15))};
  });
  print(true);
  pcm::key_after(500, 27);
  pcm::key('m');
  EXPECT_EQ(run().how, pcm::ending::keys_ran_out);
  EXPECT_GE(pcm::waited_ms(), 500);
  EXPECT_EQ(printing, (std::vector<std::string>{printing_row, printing_esc_row}));
  expect_failure(2, given_up_row, "", "Esc");
  ASSERT_EQ(page0.size(), 3u);  // the prompt, the Esc, the failure
  EXPECT_EQ(page0[1][0], printing_row);
  EXPECT_EQ(pc::shown_page(), 1);
  EXPECT_EQ(main_highlighted(), 3);
  for (const char* name : {"pid", "child"}) {
    pid_t pid = std::atoi(file(name).c_str());
    ASSERT_GT(pid, 0) << name;
    EXPECT_TRUE(ends_soon(pid)) << name;
  }
}

TEST_F(Printer, KeysTypedWhileTheCommandWorksAnswerNothing) {
  // A Space typed meanwhile must not answer the failure before it is drawn,
  // nor a second Esc after the one that gives up the main menu's Esc.
  fixture_ballot();
  real_time();
  pcm::printer_setting("|sleep 0.3; exit 4");
  print(true);
  pcm::key_after(20, ' ');
  pcm::key_after(20, 'x');
  pcm::key('m');
  print(false);
  pcm::key_after(100, 27);
  pcm::key_after(0, 27);
  EXPECT_EQ(run().how, pcm::ending::keys_ran_out);
  // The screen at each key read: the prompt, the two keys dropped while
  // printing, the failure that waited for 'm'; the second prompt, both Escs
  // while printing, and the failure waiting for a key that never came.
  ASSERT_EQ(page0.size(), 8u);
  EXPECT_EQ(page0[1][0], printing_row);
  EXPECT_EQ(page0[2][0], printing_row);
  expect_failure(3, "     Команда печати завершилась с ошибкой (код 4).", "", "exit 4");
  EXPECT_EQ(page0[4][0], prompt_row);
  EXPECT_EQ(page0[5][0], printing_row);
  EXPECT_EQ(page0[6][0], printing_row);
  expect_failure(7, given_up_row, "", "Esc Esc");
  EXPECT_EQ(pc::shown_page(), 0);
}

TEST_F(Printer, DeviceThatTakesDataSlowlyGetsItAllAndOneThatStopsIsGivenUp) {
  auto largest_ballot = [this] {
    app::nvokar = 7;
    for (int t = 0; t < 4; ++t) {
      std::vector<candidate> list;
      for (int k = 0; k < 32; ++k)
        list.push_back({std::string(59, static_cast<char>('a' + k % 26)) + std::to_string(t), k, 1, 2});
      topic(t, "Тема", list);
    }
  };
  largest_ballot();
  print(true);  // into the capture first, for the bytes to compare
  run();
  const std::string captured = pcm::printed();
  ASSERT_GT(captured.size(), 8192u);  // more than two fills of the device
  for (bool reader_stops : {false, true}) {
    fresh_program();
    largest_ballot();
    ASSERT_EQ(mkfifo("device", 0600), 0);
    int reader = open("device", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_GE(fcntl(reader, F_SETPIPE_SZ, 4096), 4096);
    std::string got;
    int waits = 0;
    pcm::on_wait([&](int ms) {
      usleep(static_cast<useconds_t>(ms) * 1000);
      ++waits;
      if (reader_stops && got.size() > 0) return;
      char buf[1024];  // a slow device: a kilobyte at a time
      ssize_t n = read(reader, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    });
    pcm::printer_setting("device");
    print(true);
    if (reader_stops) {
      pcm::key_after(300, 27);
      pcm::key('m');
    }
    EXPECT_EQ(run().how, pcm::ending::keys_ran_out);
    char buf[4096];
    for (ssize_t n; (n = read(reader, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    close(reader);
    EXPECT_GT(waits, 5) << reader_stops;
    if (reader_stops) {
      expect_failure(2, given_up_row, "", "a device that stops");
      EXPECT_LT(got.size(), 10000u);
    } else {
      EXPECT_EQ(page0.size(), 1u);
      EXPECT_EQ(got, captured);
    }
  }
}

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
