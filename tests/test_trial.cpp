// A trial election (vokar --trial) and the real one in the same directory,
// through the whole program: the trial's own files, marked log lines,
// screens and report; the real start after it from zero; neither election
// ever takes the other's count, on the screen or on the command line; a
// trial's totals against the commission's plan.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"
#include "harness.h"
#include "pc.h"
#include "vokar.h"

namespace {

using namespace harness;

// Two topics: two candidates, then one.
const std::string ballot_file = "2\r\n" + cp("Совет") + "\r\n" + cp("Мэр") + "\r\n2\r\n" + cp("Иванов") + "\r\n" +
                                cp("Петров") + "\r\n1\r\n" + cp("Сидоров") + "\r\n";

// A voter's marks, a character a candidate in order: '+' for, '-' against, '0' abstain.
using marks = std::string;

using cli_test::cli_result;
using cli_test::vokar;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The machine's public key (the harness's key, in the test's directory) as
// the commission holds it, for verify --key.
std::string machine_pub(const std::string& dir) {
  std::string name = dir + "/machine.pub";
  write_file(name, file(dir + "/.machine.key").substr(64, 64) + "\n");
  return name;
}

class Trial : public cli_test::ProgramWithCommandLine {
 protected:

  // One run of the program in this directory, a trial or the real
  // election: the ballot loaded from vokar.dat, each voter marking and
  // casting, the lock opened; the report to its file; then, when asked,
  // "В Ы Х О Д".
  pcm::outcome hold(bool trial, const std::vector<marks>& voters, bool leave = true) {
    restart_program();
    app::trial_election = trial;
    write_file("vokar.dat", ballot_file);
    choose_file();
    vote(voters);
    down();  // "О Т Ч Е Т", "Файл"
    enter();
    down();
    enter();
    if (leave) {
      down();  // "В Ы Х О Д"
      enter();
    }
    return run();
  }
  // Every candidate's three totals differ, and so do the candidates' totals
  // of each mark: Иванов 3, 1, 0; Петров 1, 0, 3; Сидоров 0, 3, 1; a mark
  // counted for another mark or another candidate shows.
  const std::vector<marks> trial_voters = {"++-", "+0-", "+00", "-0-"};
  const std::vector<marks> real_voters = {"0++"};
};

// The log's lines, and the events they name.
std::vector<std::string> log_lines() { return lines_of(file("vokar.log")); }
std::string event_of(const std::string& l) {
  std::size_t at = l.find("\"event\":\"");
  if (at == std::string::npos) return "";
  at += 9;
  return l.substr(at, l.find('"', at) - at);
}

// The trial keeps its count, its ended count and its report under its own
// names, says so in every log line and in the report's opening, and leaves
// the real election's files as they were: none.
TEST_F(Trial, KeepsItsOwnFilesAndMarksThem) {
  struct files_case {
    std::string name;
    bool leave;
    std::string count;  // where the trial's count is after the run
  } cases[] = {
      {"left through the menu", true, "vokar.trial.old"},
      {"still running", false, "vokar.trial"},
  };
  for (const files_case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_program();
    hold(true, trial_voters, c.leave);
    std::string count = file(c.count);
    EXPECT_TRUE(contains(count, cp("ПРОБА: пробное голосование, не итоги"))) << utf8(count);
    EXPECT_TRUE(contains(count, cp("ГОЛОСОВАЛИ: 4")));
    for (const char* real : {"vokar.sav", "vokar.old", "vokar.rep", "vokar.bad"}) EXPECT_FALSE(exists(real)) << real;
    EXPECT_EQ(exists("vokar.trial"), !c.leave);
    std::string report = file("vokar.trial.rep");
    EXPECT_EQ(report.substr(0, 50), cp("ПРОБНОЕ ГОЛОСОВАНИЕ - НЕ ИТОГИ -------------------")) << utf8(report);
    std::vector<std::string> lines = log_lines();
    ASSERT_GT(lines.size(), 5u);
    int casts = 0;
    for (const std::string& l : lines) {
      EXPECT_TRUE(contains(l, "\"event\":\"" + event_of(l) + "\",\"trial\":true,")) << l;
      casts += event_of(l) == "ballot_cast";
    }
    EXPECT_EQ(casts, 4);
  }
}

// A real election never opens on a trial's count: its first start ends a
// trial left in the directory, records the trial's end, and counts from zero.
TEST_F(Trial, RealStartAfterItEndsTheTrialAndCountsFromZero) {
  struct after_case {
    std::string name;
    bool trial_left;        // the trial left through the menu, or stopped
    std::string ended_as;   // in the log's trial_end line
  } cases[] = {
      {"trial left through the menu", true, "null"},
      {"trial stopped while running", false, "\"vokar.trial.old\""},
  };
  for (const after_case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_program();
    hold(true, trial_voters, c.trial_left);
    std::size_t trial_lines = log_lines().size();
    restart_program();
    app::trial_election = false;
    run();  // the real start, the menu left waiting
    EXPECT_EQ(app::nvokar, 0);
    EXPECT_FALSE(exists("vokar.trial"));
    EXPECT_TRUE(exists("vokar.trial.old"));
    EXPECT_FALSE(exists("vokar.trial.old2"));
    std::vector<std::string> lines = log_lines();
    ASSERT_GT(lines.size(), trial_lines + 2);
    EXPECT_EQ(event_of(lines[trial_lines]), "start");
    EXPECT_EQ(event_of(lines[trial_lines + 1]), "trial_end");
    EXPECT_TRUE(contains(lines[trial_lines + 1], "\"ended_as\":" + c.ended_as)) << lines[trial_lines + 1];
    for (std::size_t i = trial_lines; i < lines.size(); ++i) EXPECT_FALSE(contains(lines[i], "\"trial\"")) << lines[i];

    // The real election's own count from its first voter; a later start records no trial's end again.
    hold(false, real_voters, false);
    EXPECT_TRUE(contains(file("vokar.sav"), cp("ГОЛОСОВАЛИ: 1")));
    EXPECT_FALSE(contains(file("vokar.sav"), cp("ПРОБА")));
    int trial_ends = 0;
    for (const std::string& l : log_lines()) trial_ends += event_of(l) == "trial_end";
    EXPECT_EQ(trial_ends, 1);
    EXPECT_EQ(file("vokar.rep").substr(0, 50), std::string(50, '-'));
  }
}

// The real start after a trial says beside the menu that the trial was
// closed, and under which name, until the first voter.
TEST_F(Trial, RealStartSaysTheTrialWasClosedUntilTheFirstVoter) {
  struct closed_case {
    std::string name;
    bool trial_left;
    std::string note;
    std::string picture;  // of the menu as the real start shows it; "" for none
  } cases[] = {
      {"trial left through the menu", true, "Проба закрыта.|Итоги - с нуля.|", ""},
      {"trial stopped while running", false, "Проба закрыта как|vokar.trial.old|Итоги - с нуля.|",
       "main_menu_after_trial"},
  };
  for (const closed_case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_program();
    hold(true, trial_voters, c.trial_left);
    restart_program();
    app::trial_election = false;
    std::vector<std::string> at_menu;
    pcm::on_key([&] {
      if (pc::shown_page() != 1) return;
      if (at_menu.empty() && !c.picture.empty()) {
        EXPECT_TRUE(shows_screen(1, c.picture));
      }
      at_menu.push_back(notes());
    });
    write_file("vokar.dat", ballot_file);
    choose_file();
    vote({""});  // one voter, no mark
    run();
    ASSERT_GE(at_menu.size(), 2u);
    EXPECT_TRUE(contains(at_menu.front(), c.note)) << at_menu.front();
    EXPECT_FALSE(contains(at_menu.back(), "Проба")) << at_menu.back();
  }
}

// A count of the other election under this one's name is never taken: it is
// kept aside, the start says so and counts from zero.
TEST_F(Trial, NeitherStartTakesTheOthersCount) {
  struct swap_case {
    std::string name;
    bool held_as_trial;  // the election that wrote the count
    std::string from, to;
    bool start_as_trial;
    std::string kept_as, why;
  } cases[] = {
      {"a trial's count as vokar.sav", true, "vokar.trial", "vokar.sav", false, "vokar.bad", "trial"},
      {"a real count as vokar.trial", false, "vokar.sav", "vokar.trial", true, "vokar.trial.bad", "not_trial"},
  };
  for (const swap_case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_program();
    hold(c.held_as_trial, trial_voters, false);
    ASSERT_EQ(std::rename(c.from.c_str(), c.to.c_str()), 0);
    std::string moved = file(c.to);
    restart_program();
    app::trial_election = c.start_as_trial;
    run();
    EXPECT_EQ(app::nvokar, 0);
    EXPECT_EQ(file(c.kept_as), moved);
    EXPECT_FALSE(exists(c.to));
    EXPECT_TRUE(contains(notes(), "Итоги - с нуля.")) << notes();
    std::string damaged;
    for (const std::string& l : log_lines())
      if (event_of(l) == "count_damaged") damaged = l;
    EXPECT_TRUE(contains(damaged, "\"why\":\"" + c.why + "\"")) << damaged;
  }
}

// Every screen of a trial shows "ПРОБА" where nothing else stands: above the
// banner and below the help line of the menu, beside the title box of each
// ballot page, above and below the lock's box; the report on the screen
// opens with its words. The real election's pages are tested as they always
// were (tests/screens/main_menu, ballot, lock).
TEST_F(Trial, EveryScreenSaysSo) {
  app::trial_election = true;
  define_ballot({2, 17}, {"Совет", "Мэр"});
  bool menu_seen = false, ballot_seen = false, second_seen = false, lock_seen = false;
  // Each page as it is first shown waiting for a key.
  pcm::on_key([&] {
    int p = pc::shown_page();
    if (p == 1 && !menu_seen) menu_seen = shows_screen(1, "trial_main_menu");
    if ((p == 2 || p == 3) && contains(row(p, 1), "Тема 1") && !ballot_seen)
      ballot_seen = shows_screen(p, "trial_ballot");
    if ((p == 2 || p == 3) && contains(row(p, 1), "Тема 2") && !second_seen)
      second_seen = shows_screen(p, "trial_ballot_17_candidates");
    if (p == 0 && contains(row(0, 9), "Г О Л О С О В А Н И Е") && !lock_seen) lock_seen = shows_screen(0, "trial_lock");
  });
  down();
  enter();  // the booth
  pgdn();
  esc();  // cast: the lock
  line("4082");
  down();  // the report to the screen
  enter();
  enter();
  run();
  EXPECT_TRUE(menu_seen);
  EXPECT_TRUE(ballot_seen);
  EXPECT_TRUE(second_seen);
  EXPECT_TRUE(lock_seen);
  EXPECT_EQ(pc::shown_page(), 0);
  EXPECT_EQ(trimmed(0, 0), "ПРОБНОЕ ГОЛОСОВАНИЕ - НЕ ИТОГИ -------------------");
}

// The screens of page 0, where the console writes, each in a trial and in
// the real election: the trial's shows " ПРОБА " in cells the console has
// left free (the top right corner while questions scroll, the bottom row
// under the report, above and below a message's lines), the real one is as
// it always was.
TEST_F(Trial, PageZeroScreensSaySo) {
  struct screen_case {
    std::string name;
    std::function<void(bool trial)> keys;  // from the main menu's first item
    std::function<bool()> is_shown;        // the screen to picture, waiting for a key
    std::string real, trial;               // tests/screens
  } cases[] = {
      {"data entry's questions, scrolled",
       [](bool) {
         choose_keyboard();
         line("1");
         line("Совет");
         line("12");
         for (int k = 1; k <= 12; ++k) line("Кандидат" + std::to_string(k));
       },
       [] { return pc::shown_page() == 0 && contains(row(0, 24), "КАНДИДАТ 12-й"); }, "data_entry_questions",
       "trial_data_entry_questions"},
      {"the report's first screen of a topic of 17",
       [](bool) {
         define_ballot({17}, {"Совет"});
         down();
         down();
         enter();
         enter();  // "Экpан"
         pcm::key(' ');
         pcm::key(' ');
       },
       [] { return pc::shown_page() == 0 && contains(row(0, 23), "Нажмите любую клавишу"); }, "report_screen",
       "trial_report_screen"},
      {"the printer's prompt",
       [](bool) {
         define_ballot({2}, {"Совет"});
         down();
         down();
         enter();
         down();
         down();
         enter();  // "Пpинтеp"
         pcm::key(' ');
       },
       [] { return pc::shown_page() == 0 && contains(row(0, 12), "ПОДГОТОВЬТЕ ПРИНТЕР"); }, "printer_prompt",
       "trial_printer_prompt"},
      {"the exit with ballots not on the disk",
       [](bool) {
         write_file("vokar.dat", ballot_file);
         choose_file();
         down();
         enter();
         esc();
         line("4082");
         esc();
         pcm::key('x');
       },
       [] { return pc::shown_page() == 0 && contains(row(0, 9), "ИТОГИ НЕ СОХРАНЕНЫ"); }, "exit_unsaved",
       "trial_exit_unsaved"},
      {"the lock after a restart with a voter in the booth",
       [this](bool trial) {
         write_file("vokar.dat", ballot_file);
         choose_file();
         down();
         enter();
         run();  // the program is gone with the voter in the booth
         restart_program();
         app::trial_election = trial;
         line("4082");
       },
       [] { return pc::shown_page() == 0 && contains(row(0, 9), "БЮЛЛЕТЕНЬ НЕ ПРИНЯТ"); }, "lock_ballot_not_taken",
       "trial_lock_ballot_not_taken"},
  };
  for (const screen_case& c : cases)
    for (bool trial : {false, true}) {
      SCOPED_TRACE(c.name + (trial ? ", trial" : ", real"));
      fresh_program();
      app::trial_election = trial;
      std::optional<full_disk> disk;
      c.keys(trial);
      bool pictured = false;
      pcm::on_key([&] {
        // The exit's case: the disk fills once the voter is in.
        if (c.real == "exit_unsaved" && pc::shown_page() == 2 && !disk) disk.emplace();
        if (!pictured && c.is_shown()) {
          pictured = true;
          EXPECT_TRUE(shows_screen(0, trial ? c.trial : c.real));
        }
      });
      run();
      disk.reset();
      EXPECT_TRUE(pictured);
    }
}

// While the questions scroll, the trial's page 0 is the real one's but for
// the mark in the top row's right corner, and the mark never covers the
// console's text: long names, whose lines wrap, scroll through that corner.
TEST_F(Trial, DataEntrysMarkNeverCoversItsText) {
  std::vector<std::vector<std::string>> seen[2];  // real, trial: page 0's rows at each question
  for (bool trial : {false, true}) {
    fresh_program();
    app::trial_election = trial;
    pcm::on_key([&] {
      if (pc::shown_page() != 0) return;
      std::vector<std::string> rows;
      for (int r = 0; r < 25; ++r) rows.push_back(row(0, r));
      if (seen[trial].empty() || seen[trial].back() != rows) seen[trial].push_back(rows);
    });
    choose_keyboard();
    line("1");
    line("Совет");
    line("14");
    for (int k = 1; k <= 14; ++k) line(std::to_string(k) + "-" + std::string(k % 3 == 0 ? 60 : 4, 'x'));
    run();
  }
  ASSERT_EQ(seen[0].size(), seen[1].size());
  int marked = 0, left_free = 0;
  for (std::size_t i = 0; i < seen[0].size(); ++i) {
    SCOPED_TRACE("screen " + std::to_string(i));
    const std::vector<std::string>& real = seen[0][i];
    const std::vector<std::string>& trial = seen[1][i];
    for (int r = 1; r < 25; ++r) EXPECT_EQ(trial[r], real[r]) << "row " << r;
    std::string corner = real[0].substr(real[0].size() - 7);
    if (corner == std::string(7, ' ')) {
      EXPECT_EQ(trial[0], real[0].substr(0, real[0].size() - 7) + " ПРОБА ");
      ++marked;
    } else {
      EXPECT_EQ(trial[0], real[0]);
      ++left_free;
    }
  }
  // Both kinds of screen were seen.
  EXPECT_GT(marked, 0);
  EXPECT_GT(left_free, 0);
}

// ---- the command line ----------------------------------------------------------------

// Both elections held in one directory, "m": the trial first, then the real one.
class TrialAndReal : public Trial {
 protected:
  void SetUp() override {
    Trial::SetUp();
    ASSERT_EQ(::mkdir("m", 0700), 0);
    ASSERT_EQ(::chdir("m"), 0);
    hold(true, trial_voters, true);
    hold(false, real_voters, false);
    ASSERT_EQ(::chdir(dir.c_str()), 0);
  }
};

// results and verify take a trial's counts with --trial only, a real one's
// without it only, and never the two together.
TEST_F(TrialAndReal, ResultsAndVerifyNeverMixThem) {
  struct mix_case {
    std::string name;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> said;  // on standard error
  } cases[] = {
      {"results: a trial's file without --trial", {"results", "m/vokar.trial.old"}, 1,
       {"m/vokar.trial.old", "только с --trial"}},
      {"results: a real file with --trial", {"results", "--trial", "m/vokar.sav"}, 1,
       {"m/vokar.sav", "с --trial берутся только пробные"}},
      {"results: both together", {"results", "m/vokar.sav", "m/vokar.trial.old"}, 1,
       {"m/vokar.trial.old", "вместе с итогами голосования", "m/vokar.sav"}},
      {"results --trial: both together", {"results", "--trial", "m", "m/vokar.sav"}, 1,
       {"m/vokar.sav", "вместе с пробными", "m/vokar.trial.old"}},
      {"verify: a trial's file without --trial", {"verify", "m/vokar.trial.old"}, 1,
       {"m/vokar.trial.old", "только с --trial"}},
      {"verify: both together", {"verify", "--trial", "m/vokar.trial.old", "m/vokar.sav"}, 1,
       {"m/vokar.sav", "вместе с пробными", "m/vokar.trial.old"}},
      {"verify: a real file with --trial", {"verify", "--trial", "m/vokar.sav"}, 1,
       {"m/vokar.sav", "с --trial берутся только пробные"}},
      {"--expect without --trial", {"results", "--expect", "plan.csv", "m"}, 2, {"нужен и --trial"}},
  };
  for (const mix_case& c : cases) {
    SCOPED_TRACE(c.name);
    cli_result r = vokar(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    std::size_t at = 0;
    for (const std::string& s : c.said) {
      at = r.err.find(s, at);
      EXPECT_NE(at, std::string::npos) << "\"" << s << "\" in: " << r.err;
      if (at == std::string::npos) break;
    }
  }
  // A directory with only a trial's count is refused too, not "no count file".
  ASSERT_EQ(std::rename("m/vokar.sav", "m/elsewhere.sav"), 0);
  cli_result r = vokar({"results", "m"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "только пробные итоги")) << r.err;
  ASSERT_EQ(std::rename("m/elsewhere.sav", "m/vokar.sav"), 0);
}

// Each election taken alone from the directory they share: its own totals,
// its own casts in the shared log; a trial's output says so on every line.
TEST_F(TrialAndReal, EachTakenAloneFromTheSharedDirectory) {
  cli_result real = vokar({"results", "m"});
  ASSERT_EQ(real.status, 0) << real.err;
  EXPECT_TRUE(contains(real.out, "голосовали всего: 1"));
  EXPECT_FALSE(contains(real.out, "ПРОБ"));

  cli_result trial = vokar({"results", "--trial", "m"});
  ASSERT_EQ(trial.status, 0) << trial.err;
  EXPECT_TRUE(contains(trial.out, "m/vokar.trial.old: голосовали 4"));
  EXPECT_TRUE(contains(trial.out, "ПРОБНОЕ ГОЛОСОВАНИЕ - НЕ ИТОГИ"));
  for (const std::string& l : lines_of(trial.out))
    if (!l.empty()) {
      EXPECT_EQ(l.rfind("ПРОБА: ", 0), 0u) << l;
    }

  cli_result csv = vokar({"results", "--trial", "--format", "csv", "m"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  std::vector<std::string> rows = lines_of(csv.out);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], "ПРОБА,Тема №,Тема,Кандидат №,Кандидат,ЗА,ПРОТИВ,ВОЗДЕР.,Голосовали,Состояние\r");
  EXPECT_EQ(rows[1], "ПРОБА,1,Совет,1,Иванов,3,1,0,4,ended\r");

  cli_result json = vokar({"results", "--trial", "--format", "json", "m"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out.rfind("{\n  \"trial\": \"ПРОБА\",", 0), 0u) << json.out;
  EXPECT_TRUE(contains(json.out, "\"state\": \"ended\", \"trial\": \"ПРОБА\"}"));

  for (bool as_trial : {false, true}) {
    SCOPED_TRACE(as_trial ? "verify --trial" : "verify");
    std::vector<std::string> args = {"verify", "--key", machine_pub(dir)};
    if (as_trial) args.push_back("--trial");
    args.push_back("m");
    cli_result v = vokar(args);
    EXPECT_EQ(v.status, 0) << v.out << v.err;
    EXPECT_TRUE(contains(v.out, "Все проверки пройдены."));
    EXPECT_TRUE(contains(v.out, as_trial ? "поданные бюллетени: OK (4, как в файле итогов)"
                                         : "поданные бюллетени: OK (1, как в файле итогов)"))
        << v.out;
    EXPECT_TRUE(contains(v.out, "цепочка журнала: OK"));
    for (const std::string& l : lines_of(v.out)) EXPECT_EQ(l.rfind("ПРОБА: ", 0) == 0, as_trial) << l;
  }
}

// A trial held while a real count waits in the directory: the real one
// resumes after it with its own ballots only, its log check finds none of
// the trial's casts "not counted", and each count's casts in the shared log
// are its own.
TEST_F(Trial, BetweenTwoRunsOfTheRealElection) {
  hold(false, {"+++", "-0+"}, false);
  hold(true, trial_voters, true);
  restart_program();
  app::trial_election = false;
  down();
  enter();
  esc();
  line("4082");
  run();
  EXPECT_EQ(app::nvokar, 3);
  for (const std::string& l : log_lines()) EXPECT_NE(event_of(l), "cast_not_counted") << l;
  for (bool as_trial : {false, true}) {
    SCOPED_TRACE(as_trial ? "verify --trial" : "verify");
    std::vector<std::string> args = {"verify", "--key", machine_pub(dir)};
    if (as_trial) args.push_back("--trial");
    args.push_back(".");
    cli_result v = vokar(args);
    EXPECT_EQ(v.status, 0) << v.out << v.err;
    EXPECT_TRUE(contains(v.out, as_trial ? "поданные бюллетени: OK (4," : "поданные бюллетени: OK (3,")) << v.out;
  }
}

// The trial's totals against the commission's plan: each difference named,
// status 0 only when all agree.
TEST_F(TrialAndReal, ExpectComparesWithThePlan) {
  const std::string head = "Тема №,Тема,Кандидат №,Кандидат,ЗА,ПРОТИВ,ВОЗДЕР.,Голосовали\r\n";
  const std::string rows = "1,Совет,1,Иванов,3,1,0,4\r\n1,Совет,2,Петров,1,0,3,4\r\n2,Мэр,1,Сидоров,0,3,1,4\r\n";
  struct plan_case {
    std::string name, plan;
    int status;
    std::vector<std::string> said;  // on standard output, in this order
  } cases[] = {
      {"the plan agrees", head + rows, 0, {"ПРОБА: итоги совпадают с планом."}},
      {"only the columns needed, in another order",
       "ВОЗДЕР.,ЗА,ПРОТИВ,Кандидат №,Тема №\n0,3,1,1,1\n3,1,0,2,1\n1,0,3,1,2\n", 0, {"совпадают"}},
      {"the output of --format csv itself", "", 0, {"совпадают"}},
      {"one total differs",
       head + "1,Совет,1,Иванов,3,1,0,4\r\n1,Совет,2,Петров,2,1,3,4\r\n2,Мэр,1,Сидоров,0,3,1,4\r\n", 1,
       {"ПРОБА: тема 1, кандидат 2 (Петров): ЗА: по плану 2, в итогах 1",
        "ПРОБА: тема 1, кандидат 2 (Петров): ПРОТИВ: по плану 1, в итогах 0", "расхождений с планом: 2."}},
      {"a candidate missing, one not on the ballot, another name and voters",
       head + "1,Совет,1,Иванова,3,1,0,5\r\n2,Мэр,1,Сидоров,0,3,1,4\r\n3,Х,1,Y,0,0,0,4\r\n", 1,
       {"тема 1, кандидат 1 (Иванов): в плане другое имя", "тема 1, кандидат 1 (Иванов): голосовали: по плану 5, в итогах 4",
        "строка 4: тема 3, кандидат 1: нет в бюллетене", "тема 1, кандидат 2 (Петров): нет в плане",
        "расхождений с планом: 4."}},
  };
  for (const plan_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string plan = c.plan;
    if (plan.empty()) plan = vokar({"results", "--trial", "--format", "csv", "m"}).out;
    write_file("plan.csv", plan);
    cli_result r = vokar({"results", "--trial", "--expect", "plan.csv", "m"});
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    std::size_t at = 0;
    for (const std::string& s : c.said) {
      at = r.out.find(s, at);
      EXPECT_NE(at, std::string::npos) << "\"" << s << "\" in: " << r.out;
      if (at == std::string::npos) break;
    }
  }
  // A plan that is not one: the commission is told, not given a comparison.
  struct bad_plan {
    std::string name, plan, said;
  } bad[] = {
      {"no column ЗА", "Тема №,Кандидат №,ПРОТИВ,ВОЗДЕР.\n1,1,1,0\n", "нет столбца"},
      {"a total that is not a number", head + "1,Совет,1,Иванов,три,1,0,4\r\n", "строка 2: столбец 5: не число"},
      {"a quote never closed", head + "1,\"Совет,1,Иванов,3,1,0,4\r\n", "не CSV"},
      {"a candidate twice", head + rows + "1,Совет,1,Иванов,3,1,0,4\r\n", "кандидат уже в строке 2"},
  };
  for (const bad_plan& c : bad) {
    SCOPED_TRACE(c.name);
    write_file("plan.csv", c.plan);
    cli_result r = vokar({"results", "--trial", "--expect", "plan.csv", "m"});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, c.said)) << r.err;
    EXPECT_FALSE(contains(r.out, "совпадают"));
  }
  cli_result none = vokar({"results", "--trial", "--expect", "no-such-plan.csv", "m"});
  EXPECT_EQ(none.status, 2);
  EXPECT_TRUE(contains(none.err, "no-such-plan.csv")) << none.err;
}

// In an English locale the comparison and the plan's faults are said in
// English; the mark, the columns and the names stay as the files have them.
TEST_F(TrialAndReal, ExpectSpeaksEnglishWhenAsked) {
  cli_test::english_locale english;
  const std::string head = "Тема №,Тема,Кандидат №,Кандидат,ЗА,ПРОТИВ,ВОЗДЕР.,Голосовали\r\n";
  struct plan_case {
    std::string name, plan;
    int status;
    std::vector<std::string> said;  // on standard output, then on standard error, in this order
  } cases[] = {
      {"the plan agrees", "", 0, {"ПРОБА: the results are those of the plan."}},
      {"totals differ, a candidate missing, one not on the ballot",
       head + "1,Совет,1,Иванова,3,1,0,5\r\n1,Совет,2,Петров,2,0,3,4\r\n3,Х,1,Y,0,0,0,4\r\n", 1,
       {"ПРОБА: topic 1, candidate 1 (Иванов): another name in the plan",
        "ПРОБА: topic 1, candidate 1 (Иванов): voters: 5 in the plan, 4 in the results",
        "ПРОБА: topic 1, candidate 2 (Петров): ЗА: 2 in the plan, 1 in the results",
        "ПРОБА: the plan, line 4: topic 3, candidate 1: not on the ballot",
        "ПРОБА: topic 2, candidate 1 (Сидоров): not in the plan", "ПРОБА: differences from the plan: 5."}},
      {"no column ЗА", "Тема №,Кандидат №,ПРОТИВ,ВОЗДЕР.\n1,1,1,0\n", 2,
       {"plan.csv: line 1: no column \"ЗА\" (the plan's columns are those of --format csv)"}},
      {"a total that is not a number", head + "1,Совет,1,Иванов,три,1,0,4\r\n", 2, {"line 2: column 5: not a number"}},
      {"a quote never closed", head + "1,\"Совет,1,Иванов,3,1,0,4\r\n", 2, {"a line that is not CSV (RFC 4180)"}},
  };
  for (const plan_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string plan = c.plan;
    if (plan.empty()) plan = vokar({"results", "--trial", "--format", "csv", "m"}).out;
    write_file("plan.csv", plan);
    cli_result r = vokar({"results", "--trial", "--expect", "plan.csv", "m"});
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    std::string said = r.out + r.err;
    std::size_t at = 0;
    for (const std::string& s : c.said) {
      at = said.find(s, at);
      EXPECT_NE(at, std::string::npos) << "\"" << s << "\" in: " << said;
      if (at == std::string::npos) break;
    }
  }
}

// The operator's guide's plan of ballots, cast as its rule says, agrees with
// the guide's CSV plan, and gives every candidate totals of its own.
TEST_F(Trial, TheGuidesPlanAgrees) {
  std::ifstream guide(std::string(VOKAR_TEST_SOURCE) + "/../doc/operators.md");
  ASSERT_TRUE(guide.good());
  std::string plan, l;
  bool in_plan = false;
  while (std::getline(guide, l)) {
    if (l == "and its plan:") in_plan = true;
    else if (in_plan && l.rfind("    ", 0) == 0) plan += l.substr(4) + "\n";
    else if (in_plan && !plan.empty()) break;
  }
  std::vector<std::string> rows = lines_of(plan);
  ASSERT_EQ(rows.size(), 4u) << plan;
  // Ballot v marks candidate k (of N, the whole ballot's) for when v <= k,
  // against when v <= N + 2k, abstain after that; 5N + 1 ballots.
  const int N = 3;
  std::vector<marks> voters;
  for (int v = 1; v <= 5 * N + 1; ++v) {
    marks m;
    for (int k = 1; k <= N; ++k) m += v <= k ? '+' : v <= N + 2 * k ? '-' : '0';
    voters.push_back(m);
  }
  hold(true, voters);
  write_file("plan.csv", plan);
  cli_result r = vokar({"results", "--trial", "--expect", "plan.csv", "."});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Of each mark, no two candidates alike; of each candidate, no two marks alike.
  std::vector<std::vector<std::string>> totals;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    std::vector<std::string> fields;
    std::istringstream in(rows[i]);
    for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
    ASSERT_EQ(fields.size(), 8u) << rows[i];
    totals.push_back({fields[4], fields[5], fields[6]});
    EXPECT_NE(fields[4], fields[5]);
    EXPECT_NE(fields[5], fields[6]);
    EXPECT_NE(fields[4], fields[6]);
  }
  for (int mark = 0; mark < 3; ++mark)
    for (std::size_t a = 0; a < totals.size(); ++a)
      for (std::size_t b = a + 1; b < totals.size(); ++b) EXPECT_NE(totals[a][mark], totals[b][mark]);
}

}  // namespace
