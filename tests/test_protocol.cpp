// The commission's protocol: who is elected by each rule, with seats, ties
// and the quorum; the text protocol against a golden file; `vokar protocol`
// over elections held through the whole program, refusing what `results`
// refuses; the PDF read back by poppler's own tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "cli_run.h"
#include "output.h"
#include "harness.h"
#include "protocol.h"
#include "digests.h"
#include "vokar.h"

namespace {

using namespace harness;
using protocol::outcome;
using protocol::rule;

// ---- who is elected ------------------------------------------------------------------

constexpr outcome E = outcome::elected, N = outcome::not_elected, T = outcome::tie;

struct mark_counts {
  int yes, no, abstain;
};

struct election_case {
  const char* name;
  rule by;
  int seats;
  long long registered;  // -1: not given
  int quorum_tenths;     // -1: none
  int voters;
  std::vector<mark_counts> candidates;
  std::vector<outcome> expected;
};
void PrintTo(const election_case& c, std::ostream* os) { *os << c.name; }

app::ballot one_topic(int voters, const std::vector<mark_counts>& candidates) {
  app::ballot b{};
  b.definition.nspiska = 1;
  b.definition.n[0] = static_cast<short>(candidates.size());
  b.totals.nvokar = voters;
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    b.totals.sumyes[0][k] = candidates[k].yes;
    b.totals.sumno[0][k] = candidates[k].no;
    b.totals.sumvozd[0][k] = candidates[k].abstain;
  }
  return b;
}

class Outcome : public ::testing::TestWithParam<election_case> {};

TEST_P(Outcome, EachCandidate) {
  const election_case& c = GetParam();
  app::ballot b = one_topic(c.voters, c.candidates);
  protocol::rules r;
  r.by = c.by;
  r.seats = c.seats;
  r.registered = c.registered;
  r.quorum_tenths = c.quorum_tenths;
  outcome of[app::max_candidates];
  protocol::decide(b, 0, r, of);
  for (std::size_t k = 0; k < c.expected.size(); ++k)
    EXPECT_EQ(static_cast<int>(of[k]), static_cast<int>(c.expected[k])) << "candidate " << k + 1;
}

// Ten voters unless said; the marks of each candidate ЗА/ПРОТИВ/ВОЗДЕР.
INSTANTIATE_TEST_SUITE_P(
    Rules, Outcome,
    ::testing::Values(
        // voters: more than half of those who voted
        election_case{"voters: half is not more than half", rule::voters, 0, -1, -1, 10,
                      {{6, 4, 0}, {5, 5, 0}, {5, 0, 5}, {0, 0, 10}}, {E, N, N, N}},
        election_case{"voters: an odd number of voters", rule::voters, 0, -1, -1, 7,
                      {{4, 3, 0}, {3, 0, 4}}, {E, N}},
        election_case{"voters: nobody voted", rule::voters, 0, -1, -1, 0, {{0, 0, 0}}, {N}},
        // registered: more than half of those entitled, whoever voted
        election_case{"registered: a majority of voters is not one of the entitled", rule::registered, 0, 19, -1, 10,
                      {{10, 0, 0}, {9, 1, 0}, {6, 4, 0}}, {E, N, N}},
        election_case{"registered: the entitled as many as voted", rule::registered, 0, 10, -1, 10,
                      {{6, 4, 0}, {5, 5, 0}}, {E, N}},
        // two-thirds: at least two thirds of those who voted
        election_case{"two-thirds: exactly two thirds pass", rule::two_thirds, 0, -1, -1, 9,
                      {{6, 3, 0}, {5, 0, 4}, {9, 0, 0}}, {E, N, E}},
        election_case{"two-thirds: 60 % is not enough, 70 % is", rule::two_thirds, 0, -1, -1, 10,
                      {{6, 0, 4}, {7, 3, 0}}, {N, E}},
        election_case{"two-thirds: nobody voted", rule::two_thirds, 0, -1, -1, 0, {{0, 0, 0}}, {N}},
        // more-for: more for than against, the abstentions aside
        election_case{"more-for: abstentions do not count", rule::more_for, 0, -1, -1, 10,
                      {{2, 1, 7}, {3, 3, 4}, {0, 0, 10}, {1, 2, 7}}, {E, N, N, N}},
        // seats: the passing ones with the most ЗА; a tie at the last seat stays one
        election_case{"seats: fewer pass than there are seats", rule::voters, 3, -1, -1, 10,
                      {{9, 1, 0}, {6, 4, 0}, {2, 8, 0}}, {E, E, N}},
        election_case{"seats: the most ЗА take them", rule::voters, 2, -1, -1, 10,
                      {{6, 4, 0}, {9, 1, 0}, {7, 3, 0}, {8, 2, 0}}, {N, E, N, E}},
        election_case{"seats: a tie at the last seat", rule::voters, 2, -1, -1, 10,
                      {{9, 1, 0}, {7, 3, 0}, {7, 2, 1}, {6, 4, 0}}, {E, T, T, N}},
        election_case{"seats: a tie for the only seat", rule::voters, 1, -1, -1, 10,
                      {{8, 2, 0}, {8, 1, 1}, {8, 0, 2}}, {T, T, T}},
        election_case{"seats: a tie above the last seat is elected", rule::voters, 3, -1, -1, 10,
                      {{8, 2, 0}, {8, 1, 1}, {7, 3, 0}, {6, 4, 0}}, {E, E, E, N}},
        election_case{"seats: a tie that fills the seats exactly", rule::voters, 2, -1, -1, 10,
                      {{8, 2, 0}, {8, 1, 1}, {6, 4, 0}}, {E, E, N}},
        election_case{"seats: a tie among those who fail the rule is no tie", rule::voters, 1, -1, -1, 10,
                      {{9, 1, 0}, {4, 6, 0}, {4, 6, 0}}, {E, N, N}},
        election_case{"seats: more-for with a tie at the last of two seats", rule::more_for, 2, -1, -1, 10,
                      {{3, 1, 6}, {2, 1, 7}, {2, 0, 8}, {1, 0, 9}}, {E, T, T, N}},
        election_case{"seats: registered with two seats", rule::registered, 2, 12, -1, 10,
                      {{7, 3, 0}, {7, 3, 0}, {9, 1, 0}, {6, 4, 0}}, {T, T, E, N}},
        // quorum: met, not met (no one elected), at its edge
        election_case{"quorum met", rule::voters, 0, 20, 500, 10, {{6, 4, 0}, {4, 6, 0}}, {E, N}},
        election_case{"quorum not met: no one is elected", rule::voters, 0, 21, 500, 10, {{10, 0, 0}}, {N}},
        election_case{"quorum not met with seats and a tie", rule::voters, 1, 30, 500, 10,
                      {{8, 2, 0}, {8, 2, 0}}, {N, N}},
        election_case{"quorum of 66,6 % met by 10 of 15", rule::two_thirds, 0, 15, 666, 10,
                      {{7, 3, 0}}, {E}},
        election_case{"quorum of 66,7 % not met by 10 of 15", rule::two_thirds, 0, 15, 667, 10,
                      {{10, 0, 0}}, {N}},
        election_case{"quorum with more-for and registered given", rule::more_for, 0, 10, 1000, 10,
                      {{1, 0, 9}}, {E}}),
    [](const ::testing::TestParamInfo<election_case>& info) { return test_name(info.param.name); });

TEST(Share, OneDecimalWithACommaRoundedHalfUp) {
  struct {
    long long part, whole;
    const char* text;
  } cases[] = {{2, 3, "66,7 %"}, {1, 3, "33,3 %"}, {0, 7, "0,0 %"}, {7, 7, "100,0 %"},
               {1, 8, "12,5 %"}, {1, 16, "6,3 %"}, {1, 2000, "0,1 %"}, {1, 2001, "0,0 %"},
               {999999999, 999999999, "100,0 %"}, {5, 0, "-"}};
  for (const auto& c : cases) {
    char text[protocol::share_size];
    protocol::share_text(c.part, c.whole, text);
    EXPECT_STREQ(text, c.text) << c.part << "/" << c.whole;
  }
}

// ---- the text protocol ---------------------------------------------------------------------

std::string source_file(const std::string& name) {
  std::ifstream in(std::string(VOKAR_TEST_SOURCE) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Two topics, one with seats and a tie, names longer than their line;
// three machines, one unsigned, one stopped with a voter in the booth, one
// whose log was not found.
struct fixture_election {
  app::ballot b{};
  protocol::machine_row rows[3]{};
  protocol::election e{};
  fixture_election() {
    auto set_name = [](char* into, const std::string& utf8_name) { std::strcpy(into, cp(utf8_name).c_str()); };
    app::ballot_definition& d = b.definition;
    d.nspiska = 2;
    set_name(d.zag_spiska[0], "Совет дома (2 места)");
    set_name(d.zag_spiska[1], "Ревизор");
    d.n[0] = 4;
    set_name(d.kand[0][0], "Иванов Иван Иванович");
    set_name(d.kand[0][1], "Петрова Мария Сергеевна");
    set_name(d.kand[0][2], "Сидоров-Кузнецов Александр Владимирович, инженер-теплотехник, кв. 117, "
                           "предложен советом");
    set_name(d.kand[0][3], "Орлов");
    d.n[1] = 1;
    set_name(d.kand[1][0], "Смирнова Ольга");
    app::ballot_totals& t = b.totals;
    t.nvokar = 96;
    int marks[5][3] = {{70, 20, 6}, {52, 40, 4}, {52, 30, 14}, {12, 80, 4}, {64, 32, 0}};
    for (int k = 0; k < 5; ++k) {
      int topic = k < 4 ? 0 : 1, c = k < 4 ? k : 0;
      t.sumyes[topic][c] = marks[k][0];
      t.sumno[topic][c] = marks[k][1];
      t.sumvozd[topic][c] = marks[k][2];
    }
    rows[0] = {"room1/vokar.old", "9B04 B99D 6467 3B6B", 50, "24.12.2026 09:14:03", "24.12.2026 17:58:40",
               nullptr, "итоги закрыты"};
    rows[1] = {"room2/vokar.sav", "", 46, "24.12.2026 09:20:11", "24.12.2026 18:02:59", nullptr,
               "итоги не закрыты: избиратель в кабине"};
    rows[2] = {"/media/commission/usb-stick-of-the-second-shift/polling-station-12/room-2/machine-b/vokar.old", "2EAC 64FC DB2E 1149", 0, "", "", "журнала vokar.log нет",
               "итоги не закрыты: заперто"};
    e.ballot = &b;
    e.fingerprint = "84c6f10a4e3ca8a7d1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718";
    e.fingerprint_shown = "84C6 F10A 4E3C A8A7";
    e.machines = rows;
    e.machine_count = 3;
    e.counted_by.seats = 2;
    e.counted_by.registered = 120;
    e.counted_by.quorum_tenths = 500;
    e.title = "Общее собрание членов товарищества собственников жилья «Рассвет», "
              "г. Тверь, ул. Советская, д. 12";
    e.made = "25.12.2026 10:30";
    e.signers = 2;
  }
};

std::string composed(const protocol::election& e) {
  static char text[1 << 20];
  long long n = protocol::compose_text(e, text, sizeof text);
  EXPECT_GE(n, 0);
  return n < 0 ? "" : std::string(text, static_cast<std::size_t>(n));
}

int columns_of(const std::string& line) {
  int w = 0;
  for (unsigned char c : line) w += (c & 0xC0) != 0x80;
  return w;
}

TEST(TextProtocol, AsTheGoldenFile) {
  fixture_election f;
  std::string text = composed(f.e);
  const std::string golden = "tests/data/protocol.txt";
  if (std::getenv("VOKAR_UPDATE_SCREENS") != nullptr) {
    std::ofstream(std::string(VOKAR_TEST_SOURCE) + "/data/protocol.txt", std::ios::binary) << text;
  }
  EXPECT_EQ(text, source_file("data/protocol.txt")) << text;
  std::istringstream lines(text);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    EXPECT_LE(columns_of(line), 80) << "line " << number << ": " << line;
    EXPECT_TRUE(line.empty() || line.back() != ' ') << "line " << number << " ends in a blank: " << line;
  }
}

// A trial's protocol is the same protocol with its mark at the head and the
// foot of every block of 60 lines: so any printed page of 59 lines or more
// shows it, and nothing of the protocol itself is left out or changed.
TEST(TextProtocol, ATrialsMarkedAtEveryBlock) {
  fixture_election f;
  f.e.signers = 12;  // a protocol of three blocks
  std::string real = composed(f.e);
  f.e.trial = true;
  std::string text = composed(f.e);
  if (std::getenv("VOKAR_UPDATE_SCREENS") != nullptr) {
    std::ofstream(std::string(VOKAR_TEST_SOURCE) + "/data/protocol_trial.txt", std::ios::binary) << text;
  }
  EXPECT_EQ(text, source_file("data/protocol_trial.txt")) << text;
  const std::string mark = protocol::trial_mark_line;
  EXPECT_EQ(columns_of(mark), 80);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GT(lines.size(), 2u * protocol::trial_block_lines);  // more than one block's break
  EXPECT_EQ(lines.front(), mark);
  EXPECT_EQ(lines.back(), mark);
  std::string without_marks;
  int since_mark = 0, most_between = 0;
  for (const std::string& line : lines) {
    EXPECT_LE(columns_of(line), 80) << line;
    if (line == mark) {
      since_mark = 0;
      continue;
    }
    without_marks += line + "\n";
    most_between = std::max(most_between, ++since_mark);
  }
  EXPECT_EQ(most_between, protocol::trial_block_lines - 2);
  EXPECT_EQ(without_marks, real);
}

// A text that does not fit is refused whole, never cut.
TEST(TextProtocol, TooSmallABufferIsRefused) {
  fixture_election f;
  std::string text = composed(f.e);
  std::vector<char> small(text.size() - 1);
  EXPECT_EQ(protocol::compose_text(f.e, small.data(), small.size()), -1);
}

// ---- `vokar protocol` over the machines' files ---------------------------------------------

using cli_test::cli_result;
using cli_test::vokar;

// What a command prints on its standard output, and its status.
std::pair<int, std::string> shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return {-1, ""};
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int status = ::pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// One topic of three candidates: a voter's ballot a mark each, '+' for,
// '-' against, '0' abstain.
std::string council_dat(const std::string& third) {
  return "1\r\n" + cp("Совет") + "\r\n3\r\n" + cp("Иванов") + "\r\n" + cp("Петров") + "\r\n" + cp(third) + "\r\n";
}

class ProtocolCommand : public cli_test::ProgramWithCommandLine {
 protected:
  ProtocolCommand() { own_key_setting = true; }

  // An election held through the whole program in the directory `machine`:
  // the ballot loaded from vokar.dat, each voter let in, marking, casting
  // and the lock opened; the program then stopped with the count on disk.
  // With a key (a pair `vokar --new-key` made in the directory key_dir), it signs.
  void hold(const std::string& machine, const std::string& dat, const std::vector<std::string>& voters,
            const std::string& key_dir = "") {
    ASSERT_EQ(::mkdir(machine.c_str(), 0700), 0);
    ASSERT_EQ(::chdir(machine.c_str()), 0);
    restart_program();
    if (!key_dir.empty()) setenv("VOKAR_KEY_FILE", (dir + "/" + key_dir + "/vokar.key").c_str(), 1);
    write_file("vokar.dat", dat);
    choose_file();
    cast(voters);
    unsetenv("VOKAR_KEY_FILE");
  }
  // The same election later: the program started again, more voters.
  void go_on(const std::string& machine, const std::vector<std::string>& voters) {
    ASSERT_EQ(::chdir(machine.c_str()), 0);
    restart_program();
    cast(voters);
  }
  // The election ended through "В Ы Х О Д" (its count kept as vokar.old),
  // and a new one held in the same directory, going on in the same log.
  void end_and_hold_again(const std::string& machine, const std::vector<std::string>& voters) {
    ASSERT_EQ(::chdir(machine.c_str()), 0);
    restart_program();
    down();
    down();
    down();
    enter();  // "В Ы Х О Д"
    run();
    restart_program();
    choose_file();
    cast(voters);
  }
  void cast(const std::vector<std::string>& voters) {
    vote(voters);
    run();
    ASSERT_EQ(::chdir(dir.c_str()), 0);
  }

  // The times of a log's ballot_cast lines, as the protocol shows them.
  static std::vector<std::string> cast_times(const std::string& log) {
    std::vector<std::string> times;
    std::istringstream lines(file(log));
    for (std::string l; std::getline(lines, l);) {
      if (l.find("\"event\":\"ballot_cast\"") == std::string::npos) continue;
      std::size_t at = l.find("\"time\":\"") + 8;
      std::string t = l.substr(at, 19);  // 2026-12-24T09:14:03
      times.push_back(t.substr(8, 2) + "." + t.substr(5, 2) + "." + t.substr(0, 4) + " " + t.substr(11, 8));
    }
    return times;
  }

  const std::vector<std::string> a_voters = {"+++", "-0+", "+-0", "00-"};
  const std::vector<std::string> b_voters = {"0++", "++-", "-+0"};
};

// The messages but the warnings that a count still under way gives (the
// elections here are held without the exit that ends them).
std::string faults(const std::string& err) {
  std::string kept;
  std::istringstream lines(err);
  for (std::string l; std::getline(lines, l);)
    if (l.find(": предупреждение: итоги не закрыты") == std::string::npos) kept += l + "\n";
  return kept;
}

// The line of the protocol that holds the text, or "".
std::string line_with(const std::string& text, const std::string& part) {
  std::istringstream lines(text);
  for (std::string l; std::getline(lines, l);)
    if (l.find(part) != std::string::npos) return l;
  return "";
}

// The outcome word at the end of a candidate's line.
std::string outcome_on(const std::string& line) {
  std::size_t gap = line.rfind("  ");
  return gap == std::string::npos ? "" : line.substr(gap + 2);
}

TEST_F(ProtocolCommand, TwoMachinesWithTheirCastsTurnoutAndOutcomes) {
  // Machine a's voters a second apart, at two runs of the program.
  hold("a", council_dat("Сидоров"), {a_voters[0], a_voters[1]});
  ::sleep(1);
  go_on("a", {a_voters[2], a_voters[3]});
  hold("b", council_dat("Сидоров"), b_voters);
  // Summed: Иванов 3 for, 2 against, 2 abstain; Петров 4, 1, 2; Сидоров 3, 2, 2; 7 voters.
  cli_result r = vokar({"protocol", "--registered", "10", "--quorum", "60", "--seats", "1", "--title",
                        "Собрание ТСЖ", "a", "b"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, vokar({"results", "a", "b"}).err) << "the warnings results gives, and no more";
  EXPECT_NE(r.out.find("Собрание ТСЖ"), std::string::npos) << r.out;
  std::vector<std::string> a_times = cast_times("a/vokar.log"), b_times = cast_times("b/vokar.log");
  ASSERT_EQ(a_times.size(), 4u);
  ASSERT_EQ(b_times.size(), 3u);
  ASSERT_NE(a_times[0], a_times[3]);
  EXPECT_NE(r.out.find(" 1. a/vokar.sav\n    без подписи; голосовали 4; итоги не закрыты: в меню\n    первый бюллетень " + a_times[0] +
                       ", последний " + a_times[3] + "\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" 2. b/vokar.sav\n    без подписи; голосовали 3; итоги не закрыты: в меню\n    первый бюллетень " + b_times[0] +
                       ", последний " + b_times[2] + "\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(line_with(r.out, "Имеют право голоса"), "  Имеют право голоса:             10");
  EXPECT_EQ(line_with(r.out, "Приняли участие"), "  Приняли участие в голосовании:   7    70,0 %");
  EXPECT_EQ(line_with(r.out, "Кворум"), "  Кворум (не менее 60 %):         есть");
  // Only Петров has more than half of the 7 for.
  EXPECT_EQ(outcome_on(line_with(r.out, "Иванов")), "НЕ ИЗБРАН");
  EXPECT_EQ(outcome_on(line_with(r.out, "Петров")), "ИЗБРАН");
  EXPECT_EQ(outcome_on(line_with(r.out, "Сидоров")), "НЕ ИЗБРАН");
  EXPECT_NE(r.out.find("ИЗБРАН\n           ЗА   4  57,1 %   ПРОТИВ   1  14,3 %  ВОЗДЕР.   2  28,6 %\n"),
            std::string::npos)
      << r.out;
  // More for than against passes all three; two seats: Петров, then a tie.
  r = vokar({"protocol", "--rule", "more-for", "--seats", "2", "a", "b"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(outcome_on(line_with(r.out, "Петров")), "ИЗБРАН");
  EXPECT_EQ(outcome_on(line_with(r.out, "Иванов")), "РАВЕНСТВО ГОЛОСОВ");
  EXPECT_EQ(outcome_on(line_with(r.out, "Сидоров")), "РАВЕНСТВО ГОЛОСОВ");
  EXPECT_EQ(line_with(r.out, "Имеют право голоса"), "  Имеют право голоса:             не указано");
  EXPECT_EQ(line_with(r.out, "Приняли участие"), "  Приняли участие в голосовании:  7");
  // A quorum not met: no one elected, and said.
  r = vokar({"protocol", "--registered", "15", "--quorum", "50", "a", "b"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(outcome_on(line_with(r.out, "Петров")), "НЕ ИЗБРАН");
  EXPECT_EQ(line_with(r.out, "Кворум"), "  Кворум (не менее 50 %):         нет: голосование не состоялось, никто не избран");
}

// The protocol is a Russian document in any locale; only what is said on
// standard error follows the locale.
TEST_F(ProtocolCommand, ARussianDocumentInAnEnglishLocale) {
  hold("a", council_dat("Сидоров"), a_voters);
  auto without_when = [](std::string text) {
    std::size_t at = text.find("Протокол составлен:");
    return at == std::string::npos ? text : text.erase(at, text.find('\n', at) - at);
  };
  cli_result in_russian = vokar({"protocol", "a"});
  ASSERT_EQ(in_russian.status, 0) << in_russian.err;
  cli_result in_english, refused;
  {
    cli_test::english_locale english;
    in_english = vokar({"protocol", "a"});
    refused = vokar({"protocol", "--registered", "2", "a"});
  }
  ASSERT_EQ(in_english.status, 0) << in_english.err;
  EXPECT_NE(in_russian.out.find("голосовали 4; итоги не закрыты: в меню\n"), std::string::npos) << in_russian.out;
  EXPECT_EQ(without_when(in_english.out), without_when(in_russian.out));
  EXPECT_NE(in_english.err.find("vokar: a/vokar.sav: warning: "), std::string::npos) << in_english.err;
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err.substr(refused.err.rfind("vokar: ")), "vokar: 4 voted, more than are entitled to vote (--registered 2)\n");
}

// An ended count's casts are those of its own election, not of the one
// held after it in the same log.
TEST_F(ProtocolCommand, EachCountsOwnElectionInALogOfSeveral) {
  hold("a", council_dat("Сидоров"), {a_voters[0], a_voters[1]});
  ::sleep(1);
  end_and_hold_again("a", {a_voters[2]});
  std::vector<std::string> times = cast_times("a/vokar.log");
  ASSERT_EQ(times.size(), 3u);
  ASSERT_NE(times[1], times[2]);
  cli_result ended = vokar({"protocol", "a/vokar.old"});
  ASSERT_EQ(ended.status, 0) << ended.err;
  EXPECT_NE(ended.out.find("голосовали 2; "), std::string::npos) << ended.out;
  EXPECT_NE(ended.out.find("\n    первый бюллетень " + times[0] + ", последний " + times[1] + "\n"), std::string::npos)
      << ended.out;
  cli_result going_on = vokar({"protocol", "a/vokar.sav"});
  ASSERT_EQ(going_on.status, 0) << going_on.err;
  EXPECT_NE(going_on.out.find("голосовали 1; итоги не закрыты: в меню\n    первый бюллетень " + times[2] +
                              ", последний " + times[2] + "\n"),
            std::string::npos)
      << going_on.out;
}

// A log that cannot vouch for a count's casts gives no times, and says why.
TEST_F(ProtocolCommand, NoCastTimesFromALogThatLacksTheCount) {
  hold("a", council_dat("Сидоров"), a_voters);
  std::string log = file("a/vokar.log");
  std::string first_two = log.substr(0, log.find('\n', log.find('\n') + 1) + 1);
  struct damage {
    const char* name;
    std::function<void()> done;
    bool times;       // the casts' times still shown
    std::string said;  // the line's lines joined
  } cases[] = {
      {"cut short", [&] { write_file("a/vokar.log", first_two); }, false,
       "бюллетеней в журнале нет (в журнале нет строки файла итогов: проверьте vokar verify)\n"},
      {"removed", [&] { ::unlink("a/vokar.log"); }, false, "бюллетеней в журнале нет (журнала vokar.log нет)\n"},
  };
  for (const damage& c : cases) {
    write_file("a/vokar.log", log);
    c.done();
    cli_result r = vokar({"protocol", "a"});
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    std::string joined = r.out;  // a machine's lines, indented by four, as one
    for (std::size_t at; (at = joined.find("\n    ")) != std::string::npos;) joined.replace(at, 5, " ");
    EXPECT_NE(joined.find(c.said), std::string::npos) << c.name << ":\n" << r.out;
    EXPECT_EQ(joined.find("первый бюллетень") != std::string::npos, c.times) << c.name;
  }
}

// The same reading as `vokar results`: what it refuses, the protocol refuses
// with the same words and status, and prints nothing.
TEST_F(ProtocolCommand, RefusesWhatResultsRefuses) {
  hold("a", council_dat("Сидоров"), a_voters);
  hold("b", council_dat("Сидоров"), b_voters);
  hold("other", council_dat("Смирнов"), b_voters);
  write_file("cut.sav", file("b/vokar.old").substr(0, 40));
  ASSERT_EQ(::symlink("a/vokar.sav", "link.sav"), 0);
  struct refusal {
    std::vector<std::string> paths;
    int status;
  } cases[] = {{{"a", "other"}, 1}, {{"a", "link.sav"}, 1}, {{"a", "cut.sav"}, 1}, {{"a", "nothing"}, 2}};
  for (const refusal& c : cases) {
    std::vector<std::string> results_args = {"results"}, protocol_args = {"protocol"};
    results_args.insert(results_args.end(), c.paths.begin(), c.paths.end());
    protocol_args.insert(protocol_args.end(), c.paths.begin(), c.paths.end());
    cli_result results = vokar(results_args), made = vokar(protocol_args);
    EXPECT_EQ(made.status, c.status) << c.paths[1] << ": " << made.err;
    EXPECT_EQ(made.status, results.status) << c.paths[1];
    EXPECT_EQ(made.err, results.err) << c.paths[1];
    EXPECT_NE(made.err, "") << c.paths[1];
    EXPECT_EQ(made.out, "") << c.paths[1];
  }
}

TEST_F(ProtocolCommand, CommandLinesThatCannotBeRun) {
  hold("a", council_dat("Сидоров"), a_voters);
  struct fault {
    std::vector<std::string> args;
    int status;
    std::string said;  // the first line of the messages
  } cases[] = {
      {{"--rule", "registered", "a"}, 2, "vokar: правилу registered нужно число имеющих право голоса: --registered N"},
      {{"--quorum", "50", "a"}, 2, "vokar: кворуму нужно число имеющих право голоса: --registered N"},
      {{"--rule", "half", "a"}, 2, "vokar: неизвестное правило (voters, registered, two-thirds, more-for): half"},
      {{"--seats", "0", "a"}, 2, "vokar: --seats: нужно число мест от 1 до 32: 0"},
      {{"--seats", "33", "a"}, 2, "vokar: --seats: нужно число мест от 1 до 32: 33"},
      {{"--registered", "-5", "a"}, 2, "vokar: --registered: нужно число имеющих право голоса, от 1: -5"},
      {{"--registered", "10", "--quorum", "100,5", "a"}, 2,
       "vokar: --quorum: нужен процент от 0 до 100 (50 или 66,7): 100,5"},
      {{"--registered", "10", "--quorum", "50,55", "a"}, 2,
       "vokar: --quorum: нужен процент от 0 до 100 (50 или 66,7): 50,55"},
      {{"--signers", "51", "a"}, 2, "vokar: --signers: нужно число членов от 0 до 50: 51"},
      {{"--format", "html", "a"}, 2, "vokar: неизвестный формат: html"},
      {{"--title"}, 2, "vokar: после --title нужен текст"},
      {{"-o"}, 2, "vokar: после -o нужен файл"},
      {{"-o", "a/vokar.sav", "a"}, 2, "vokar: -o: файлы машины (vokar.*) протокол не заменяет: a/vokar.sav"},
      {{"-o", "vokar.log", "a"}, 2, "vokar: -o: файлы машины (vokar.*) протокол не заменяет: vokar.log"},
      {{"--registered", "10"}, 2, "vokar: не указан ни один файл итогов или каталог"},
      {{"--registered", "3", "a"}, 1, "vokar: голосовали 4, больше, чем имеют право голоса (--registered 3)"},
  };
  for (const fault& c : cases) {
    std::vector<std::string> args = {"protocol"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    cli_result r = vokar(args);
    EXPECT_EQ(r.status, c.status) << c.said;
    EXPECT_NE(("\n" + r.err).find("\n" + c.said + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << c.said;
  }
}

// --key: the commission's keys, read and checked as `vokar results` does:
// the same status and words, and no protocol where it refuses.
TEST_F(ProtocolCommand, TheCommissionsKeysAsResultsTakesThem) {
  for (const char* d : {"k1", "k2", "k3"}) {
    ASSERT_EQ(::mkdir(d, 0700), 0);
    ASSERT_EQ(vokar({"--new-key", d}).status, 0);
  }
  hold("a", council_dat("Сидоров"), a_voters, "k1");
  hold("b", council_dat("Сидоров"), b_voters, "k2");
  hold("c", council_dat("Сидоров"), b_voters);
  write_file("both.pub", file("k1/vokar.pub") + file("k2/vokar.pub"));
  write_file("three.pub", file("k1/vokar.pub") + file("k2/vokar.pub") + file("k3/vokar.pub"));
  write_file("bad.pub", file("k1/vokar.pub") + "not a key\n");
  const std::vector<std::vector<std::string>> cases = {
      {"--key", "k1/vokar.pub", "--key=k2/vokar.pub", "a", "b"},  // each machine's key
      {"--key", "both.pub", "a", "b"},                               // one list
      {"--key", "k1/vokar.pub", "a", "b"},                           // b signed by a key not listed
      {"--key", "three.pub", "a", "b"},                              // a machine not handed in
      {"--key", "both.pub", "c"},                                    // an unsigned count
      {"--key", "bad.pub", "a"},                                     // a key file that is none
      {"--key", "none.pub", "a"},                                    // no key file
  };
  const int statuses[] = {0, 0, 1, 1, 1, 2, 2};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::vector<std::string> protocol_args = {"protocol"}, results_args = {"results"};
    protocol_args.insert(protocol_args.end(), cases[i].begin(), cases[i].end());
    results_args.insert(results_args.end(), cases[i].begin(), cases[i].end());
    cli_result made = vokar(protocol_args), results = vokar(results_args);
    EXPECT_EQ(made.status, statuses[i]) << i << ": " << made.err;
    EXPECT_EQ(made.status, results.status) << i;
    EXPECT_EQ(made.err, results.err) << i;
    if (statuses[i] != 0) {
      EXPECT_NE(made.err, "") << i;
      EXPECT_EQ(made.out, "") << i;
    } else {
      char shown[20];
      record::key_fingerprint(file("k1/vokar.pub").substr(0, 64).c_str(), shown);
      EXPECT_NE(made.out.find(" 1. a/vokar.sav\n    ключ " + std::string(shown) + "; голосовали 4;"), std::string::npos)
          << made.out;
    }
  }
}

// -o FILE: the protocol in UTF-8, in place of what the file held, and
// nothing left beside it.
TEST_F(ProtocolCommand, WrittenToAFileWhole) {
  hold("a", council_dat("Сидоров"), a_voters);
  write_file("protocol.txt", "old\n");
  cli_result r = vokar({"protocol", "-o", "protocol.txt", "a"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  std::string written = file("protocol.txt");
  EXPECT_EQ(written.substr(0, written.find('\n')), std::string(36, ' ') + "ПРОТОКОЛ");
  // The same text as on a terminal in UTF-8, when it was made aside.
  auto without_when = [](std::string text) {
    std::size_t at = text.find("Протокол составлен:");
    return at == std::string::npos ? text : text.erase(at, text.find('\n', at) - at);
  };
  EXPECT_EQ(without_when(written), without_when(vokar({"protocol", "a"}).out));
  EXPECT_FALSE(exists("protocol.txt.tmp"));
  // A full disk: the protocol not written, the file as it was, nothing beside it.
  {
    full_disk full;
    r = vokar({"protocol", "-o", "protocol.txt", "--title", "Другое", "a"});
  }
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(faults(r.err), "vokar: protocol.txt: не записан: ошибка записи на диск\n");
  EXPECT_EQ(file("protocol.txt"), written);
  EXPECT_FALSE(exists("protocol.txt.tmp"));
  // A temporary file left by a write cut short is never written over.
  write_file("protocol.txt.tmp", "left\n");
  r = vokar({"protocol", "-o", "protocol.txt", "--title", "Другое", "a"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(faults(r.err), "vokar: protocol.txt.tmp: уже есть (от прерванной записи?): удалите его и повторите\n");
  EXPECT_EQ(file("protocol.txt.tmp"), "left\n");
  EXPECT_EQ(file("protocol.txt").find("Другое"), std::string::npos);
}

// ---- the PDF ----------------------------------------------------------------------------------

// A field of pdfinfo's answer ("Pages:          6").
std::string info_field(const std::string& info, const std::string& name) {
  std::size_t at = info.find("\n" + name + ":");
  if (at == std::string::npos) return "";
  at = info.find_first_not_of(' ', at + name.size() + 2);
  return info.substr(at, info.find('\n', at) - at);
}

// A 4 x 32 ballot counted on ten machines, each a count file the program
// saved from its store; no machine has a log. The protocol lays its head
// (the ten machines, the turnout, the rule) on page 1, each topic from the
// top of a page of its own (32 rows fit on one), and the signatures, kept
// on one page, after the last topic: the five of them do not fit below its
// 32 rows, so on a sixth page.
TEST_F(ProtocolCommand, PdfOfFourTopicsOfThirtyTwoOverTenMachines) {
  if (shell("command -v pdftotext pdffonts pdfinfo >/dev/null").first != 0) GTEST_SKIP() << "no poppler-utils";
  std::vector<std::string> args = {"protocol", "--format", "pdf", "-o", "protocol.pdf", "--registered", "400",
                                   "--title", "Конференция делегатов"};
  for (int m = 1; m <= 10; ++m) {
    std::string machine = "m" + std::to_string(m);
    ASSERT_EQ(::mkdir(machine.c_str(), 0700), 0);
    ASSERT_EQ(::chdir(machine.c_str()), 0);
    restart_program();
    app::nspiska = 4;
    for (int t = 0; t < 4; ++t) {
      std::strcpy(app::zag_spiska[t], cp("Список " + std::to_string(t + 1)).c_str());
      app::n[t] = 32;
      for (int k = 0; k < 32; ++k) {
        std::strcpy(app::kand[t][k], cp("Кандидат " + std::to_string(t + 1) + "-" + std::to_string(k + 1)).c_str());
        app::sumyes[t][k] = (k + m) % 30;
        app::sumno[t][k] = 30 - (k + m) % 30;
        app::sumvozd[t][k] = 0;
      }
    }
    app::nvokar = 30;
    ASSERT_TRUE(app::save_count());
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    args.push_back(machine);
  }
  cli_result r = vokar(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  auto [info_status, info] = shell("pdfinfo protocol.pdf");
  ASSERT_EQ(info_status, 0) << info;
  EXPECT_EQ(info_field(info, "Page size"), "595.28 x 841.89 pts (A4)") << info;
  EXPECT_EQ(info_field(info, "Pages"), "6") << info;
  EXPECT_EQ(protocol::pdf_pages(), 6);

  auto [text_status, text] = shell("pdftotext -layout protocol.pdf -");
  ASSERT_EQ(text_status, 0);
  std::vector<std::string> pages;
  for (std::size_t from = 0, at; (at = text.find('\f', from)) != std::string::npos; from = at + 1)
    pages.push_back(text.substr(from, at - from));
  ASSERT_EQ(pages.size(), 6u) << text;
  std::string fingerprint = r.err;  // the fingerprint as the results of the same files show it
  cli_result results = vokar({"results", "--format", "json", "m1"});
  std::size_t at = results.out.find("\"ballot_fingerprint_shown\": \"");
  ASSERT_NE(at, std::string::npos);
  std::string shown = results.out.substr(at + 29, 19);
  for (std::size_t p = 0; p < pages.size(); ++p) {
    EXPECT_NE(pages[p].find("Страница " + std::to_string(p + 1) + " из 6"), std::string::npos) << "page " << p + 1;
    EXPECT_NE(pages[p].find("Отпечаток бюллетеня " + shown), std::string::npos) << "page " << p + 1;
  }
  EXPECT_NE(pages[0].find("Конференция делегатов"), std::string::npos);
  EXPECT_NE(pages[0].find("m10/vokar.sav"), std::string::npos) << pages[0];
  EXPECT_NE(pages[0].find("Приняли участие в голосовании"), std::string::npos);
  for (int t = 0; t < 4; ++t) {
    const std::string& page = pages[static_cast<std::size_t>(t) + 1];
    EXPECT_NE(page.find("Тема " + std::to_string(t + 1) + ". Список " + std::to_string(t + 1)), std::string::npos)
        << page;
    EXPECT_NE(page.find("Кандидат " + std::to_string(t + 1) + "-32"), std::string::npos) << page;
  }
  // Each candidate's outcome on its own row: more than half of the 300 for.
  for (int k = 0; k < 32; ++k) {
    int yes = 0;
    for (int m = 1; m <= 10; ++m) yes += (k + m) % 30;
    std::string row = line_with(pages[1], "Кандидат 1-" + std::to_string(k + 1) + " ");
    EXPECT_EQ(outcome_on(row), 2 * yes > 300 ? "ИЗБРАН" : "НЕ ИЗБРАН") << row;
  }
  EXPECT_NE(pages[5].find("Председатель комиссии"), std::string::npos) << pages[5];
  EXPECT_NE(pages[5].find("Секретарь комиссии"), std::string::npos);

  // Every font DejaVu Sans, and embedded.
  auto [fonts_status, fonts] = shell("pdffonts protocol.pdf");
  ASSERT_EQ(fonts_status, 0);
  std::istringstream rows(fonts);
  std::string row;
  std::getline(rows, row);
  std::getline(rows, row);  // the heading and its rule
  int listed = 0;
  for (; std::getline(rows, row); ++listed) {
    EXPECT_NE(row.find("DejaVuSans"), std::string::npos) << row;
    std::istringstream fields(row.substr(row.find(' ')));
    std::string type1, type2, encoding, emb;
    fields >> type1 >> type2 >> encoding >> emb;
    EXPECT_EQ(emb, "yes") << row;
  }
  EXPECT_GT(listed, 0) << fonts;
}

// A trial's counts make a protocol only with --trial, and never together
// with a real election's; its text is marked at its head and its foot, and
// every page of its PDF has the band, where a real one's has none.
TEST_F(ProtocolCommand, ATrialsOnlyWithTrialAndMarkedOnEveryPage) {
  // Machine t held a trial of a 4 x 32 ballot, machine r the real election.
  for (const std::string machine : {"t", "r"}) {
    ASSERT_EQ(::mkdir(machine.c_str(), 0700), 0);
    ASSERT_EQ(::chdir(machine.c_str()), 0);
    restart_program();
    app::trial_election = machine == "t";
    app::nspiska = 4;
    for (int t = 0; t < 4; ++t) {
      std::strcpy(app::zag_spiska[t], cp("Список " + std::to_string(t + 1)).c_str());
      app::n[t] = 32;
      for (int k = 0; k < 32; ++k) {
        std::strcpy(app::kand[t][k], cp("Кандидат " + std::to_string(t + 1) + "-" + std::to_string(k + 1)).c_str());
        app::sumyes[t][k] = k % 5;
        app::sumno[t][k] = 5 - k % 5;
      }
    }
    app::nvokar = 5;
    ASSERT_TRUE(app::save_count());
    ASSERT_EQ(::chdir(dir.c_str()), 0);
  }
  struct mix_case {
    std::vector<std::string> args;
    std::string said;
  } refused[] = {
      {{"protocol", "t"}, "только с --trial"},
      {{"protocol", "--trial", "r"}, "с --trial берутся только пробные"},
      {{"protocol", "--trial", "t", "r/vokar.sav"}, "вместе с пробными"},
      {{"protocol", "r/vokar.sav", "t/vokar.trial"}, "вместе с итогами голосования"},
  };
  for (const mix_case& c : refused) {
    SCOPED_TRACE(c.args.back());
    cli_result r = vokar(c.args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }

  cli_result text = vokar({"protocol", "--trial", "t"});
  ASSERT_EQ(text.status, 0) << text.err;
  const std::string mark = std::string(protocol::trial_mark_line) + "\n";
  EXPECT_EQ(text.out.substr(0, mark.size()), mark);
  EXPECT_EQ(text.out.substr(text.out.size() - mark.size()), mark);
  cli_result real_text = vokar({"protocol", "r"});
  ASSERT_EQ(real_text.status, 0) << real_text.err;
  EXPECT_EQ(real_text.out.find("ПРОБ"), std::string::npos);

  if (shell("command -v pdftotext pdfinfo >/dev/null").first != 0) GTEST_SKIP() << "no poppler-utils";
  for (bool trial : {true, false}) {
    SCOPED_TRACE(trial ? "trial" : "real");
    std::vector<std::string> args = {"protocol", "--format", "pdf", "-o", "protocol.pdf"};
    if (trial) args.push_back("--trial");
    args.push_back(trial ? "t" : "r");
    cli_result r = vokar(args);
    ASSERT_EQ(r.status, 0) << r.err;
    auto [text_status, pdf_text] = shell("pdftotext protocol.pdf -");
    ASSERT_EQ(text_status, 0);
    std::vector<std::string> pages;
    for (std::size_t from = 0, at; (at = pdf_text.find('\f', from)) != std::string::npos; from = at + 1)
      pages.push_back(pdf_text.substr(from, at - from));
    ASSERT_EQ(pages.size(), 6u) << pdf_text;  // the head, a page a topic, the signatures
    for (std::size_t p = 0; p < pages.size(); ++p) {
      EXPECT_EQ(pages[p].find("ПРОБА: ПРОБНОЕ ГОЛОСОВАНИЕ - НЕ ИТОГИ") != std::string::npos, trial)
          << "page " << p + 1 << ": " << pages[p];
    }
    if (!trial) {
      EXPECT_EQ(pdf_text.find("ПРОБ"), std::string::npos);
    }
  }
}

// Without pango the PDF is refused, naming what is missing, and no file is
// left behind; the text protocol needs none of it.
TEST_F(ProtocolCommand, PdfWithoutItsLibrariesIsRefused) {
  hold("a", council_dat("Сидоров"), a_voters);
  const char* real = protocol::pangocairo_library;
  protocol::pangocairo_library = "libpangocairo-missing.so.0";
  cli_result r = vokar({"protocol", "--format", "pdf", "-o", "protocol.pdf", "a"});
  cli_result text = vokar({"protocol", "a"});
  protocol::pangocairo_library = real;
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(faults(r.err).rfind("vokar: не загружается библиотека libpangocairo-missing.so.0 (Debian: libcairo2, "
                        "libpango-1.0-0, libpangocairo-1.0-0): ",
                        0),
            0u)
      << r.err;
  EXPECT_NE(r.err.find("vokar: protocol.pdf: не записан"), std::string::npos) << r.err;
  EXPECT_FALSE(exists("protocol.pdf"));
  EXPECT_FALSE(exists("protocol.pdf.tmp"));
  EXPECT_EQ(text.status, 0) << text.err;
  // Loaded again under their own names, they serve.
  r = vokar({"protocol", "--format", "pdf", "-o", "protocol.pdf", "a"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(file("protocol.pdf").substr(0, 5), "%PDF-");
  // To standard output when it is no terminal (a pipe, a file).
  r = vokar({"protocol", "--format", "pdf", "a"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 5), "%PDF-");
  EXPECT_EQ(r.out.substr(r.out.size() - 6), "%%EOF\n");
}

// The protocol in a terminal whose encoding is not UTF-8: every character
// converted, also one that the converter's chunks would cut; a title typed
// there taken back into UTF-8.
TEST(ProtocolEncoding, KoiTerminal) {
  cli::use_encoding("KOI8-R");
  std::string text = "a";
  for (int i = 0; i < 1500; ++i) text += "Я";
  FILE* f = std::tmpfile();
  cli::say_utf8(f, text.data(), text.size());
  std::rewind(f);
  std::string got(4096, 0);
  got.resize(std::fread(got.data(), 1, got.size(), f));
  std::fclose(f);
  char title[64];
  cli::utf8_of_terminal("\xe9\xd7\xc1\xce\xcf\xd7 \xff", title, sizeof title);
  cli::use_encoding("UTF-8");
  EXPECT_EQ(got, "a" + std::string(1500, '\xf1'));
  EXPECT_STREQ(title, "Иванов Ъ");
}

// Without DejaVu Sans the PDF is refused, never set in another font: the
// executable itself, where fontconfig is started afresh with no font at all.
TEST_F(ProtocolCommand, PdfWithoutItsFontIsRefused) {
  hold("a", council_dat("Сидоров"), a_voters);
  write_file("fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" + dir + "/cache</cachedir></fontconfig>\n");
  auto [status, out] = shell("FONTCONFIG_FILE=" + dir + "/fonts.conf " + VOKAR_EXECUTABLE +
                             " protocol --format pdf -o protocol.pdf a 2>err");
  EXPECT_EQ(status, 2);
  EXPECT_EQ(out, "");
  std::string said;  // the program's own lines (a sanitizer's build adds its own after them)
  std::istringstream lines(file("err"));
  for (std::string l; std::getline(lines, l);)
    if (l.rfind("vokar: ", 0) == 0) said += l + "\n";
  EXPECT_EQ(faults(said), "vokar: нет шрифта DejaVu Sans (Debian: fonts-dejavu-core)\nvokar: protocol.pdf: не записан\n");
  EXPECT_FALSE(exists("protocol.pdf"));
  EXPECT_FALSE(exists("protocol.pdf.tmp"));
}

}  // namespace
