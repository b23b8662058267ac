// `vokar results`: the count files of several machines, made by elections
// held through the whole program, summed, refused or taken with a warning;
// the text, CSV and JSON forms; the command line's faults.
#include <gtest/gtest.h>

#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <sodium.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli_run.h"
#include "disk.h"
#include "output.h"
#include "harness.h"
#include "signatures_ahead.h"
#include "vokar.h"

namespace {

using namespace harness;

// Two topics, three candidates; the second ballot differs in one name.
std::string ballot_dat(const std::string& mayor) {
  // The titles of all topics come first, then for each topic its number of candidates and their
  // names, each on a CRLF line. Here topic 1 has two candidates and topic 2 has one, the `mayor`
  // name, so a change of `mayor` changes topic 2, candidate 1 alone.
  return "2\r\n" + cp("Совет") + "\r\n" + cp("Мэр") + "\r\n2\r\n" + cp("Иванов") + "\r\n" + cp("Петров") +
         "\r\n1\r\n" + cp(mayor) + "\r\n";
}
// Kept in UTF-8, as the program's output is compared in it; the ballot file holds the same names
// through cp(). The index is the candidate's place across both topics, the same as in a ballot's
// marks and in `totals`.
const std::string names[3] = {"Иванов", "Петров", "Сидоров"};

// A voter's ballot: a mark a candidate, in order: '+' for, '-' against,
// '0' abstain.
using ballot = std::string;

// Expected sums, indexed by candidate across the topics: 0 and 1 stand in topic 1, 2 in topic 2.
// Every slot starts at zero, so `totals{}` is also what the refused cases carry, where the sum is
// not looked at.
struct totals {
  int yes[3]{}, no[3]{}, vozd[3]{};
  int voters = 0;
};
// Works the expected numbers out from the marks themselves, so the tests do not take them from the
// program they check. For {"+++", "-0+", "+-0", "00-"} the first candidate has the marks +, -, +,
// 0: 2 for, 1 against, 1 abstained, with 4 voters.
totals count_of(const std::vector<ballot>& voters) {
  totals t;
  for (const ballot& b : voters) {
    ++t.voters;
    // The conditional picks one of the three arrays and [k] then picks the candidate's slot in it.
    // Whatever is neither '+' nor '-' counts as an abstention, and each ballot must hold at least
    // three marks.
    for (int k = 0; k < 3; ++k) ++(b[k] == '+' ? t.yes : b[k] == '-' ? t.no : t.vozd)[k];
  }
  return t;
}

using cli_test::cli_result;
using cli_test::vokar;

// A count file edited, the CRC-32 line written again over the new bytes.
void edit_and_close_again(const std::string& name, const std::string& from_utf8, const std::string& to_utf8) {
  // The file is searched as raw bytes, so both the text looked for and its replacement go through
  // cp() first. Only the first place found is changed, so the caller's text must be long enough to
  // be found at the right line.
  std::string text = file(name);
  std::size_t at = text.find(cp(from_utf8));
  // Stops the edit where the text is not found, so a case cannot go on with an untouched file
  // unnoticed. The assertion leaves this helper only; the test calling it runs on, already marked
  // as failed.
  ASSERT_NE(at, std::string::npos) << utf8(text);
  text.replace(at, cp(from_utf8).size(), cp(to_utf8));
  // The checksum is made over the edited text, so a refusal that follows comes from the contents
  // and not from the CRC-32.
  write_file(name, with_crc(text));
}

// A machine key as vokar.key holds it: the 64 bytes of libsodium's secret
// key in hex, on one line.
void make_key(const std::string& name) {
  // sodium_init() gives 1 when the library was already set up and a negative number only on
  // failure, so a second key made in the same process passes too.
  ASSERT_GE(sodium_init(), 0);
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  // Sized for the larger of the two keys: 64 bytes make 128 digits and the closing NUL makes 129.
  // The 32-byte public key written into it afterwards needs 65.
  char hex[2 * sizeof sk + 1];
  sodium_bin2hex(hex, sizeof hex, sk, sizeof sk);
  write_file(name, std::string(hex) + "\n");
  ::chmod(name.c_str(), 0600);  // a secret key its owner's alone, as the program asks
  // The public half goes to a second file named after the first, such as key1.pub beside key1. The
  // tests give that one to --key and the secret one to the elections.
  sodium_bin2hex(hex, sizeof hex, pk, sizeof pk);
  write_file(name + ".pub", std::string(hex) + "\n");
}

// The first 16 hex digits of a count file's line, as people are shown them.
std::string shown(const std::string& count_file, const std::string& label) {
  // Reads the digits straight from the file, so the fingerprint expected in the output does not
  // come from the output. The label must include the colon and blank after it, as the digits are
  // taken from just behind it.
  std::string text = file(count_file);
  std::size_t at = text.find(cp(label));
  // A text that can match no fingerprint: a missing label then fails the comparison that uses it,
  // with the reason to be seen in the failure.
  if (at == std::string::npos) return "<none>";
  std::string hex = text.substr(at + cp(label).size(), 16);
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Upper case in four groups of four: "0a1b2c3d4e5f6071" becomes "0A1B 2C3D 4E5F 6071".
  return hex.substr(0, 4) + " " + hex.substr(4, 4) + " " + hex.substr(8, 4) + " " + hex.substr(12, 4);
}

// The base of the suites below. Elections are held in directories of their own under `dir`, and
// `results` or `verify` is then run from `dir` with relative paths. That is why the messages
// expected name files as "a/vokar.old".
class Results : public cli_test::ProgramWithCommandLine {
 protected:
  // Each machine's key is its own, and a machine without one signs nothing.
  Results() { own_key_setting = true; }

  // An election held through the whole program in the directory `machine`:
  // the ballot loaded from vokar.dat, each voter let in, marking, casting
  // and the lock opened; then the report to vokar.rep, and a voter left in
  // the booth when asked; else the count ended through the menu (vokar.old),
  // as a commission ends it, unless asked to leave the program in the menu.
  void hold(const std::string& machine, const std::string& dat, const std::vector<ballot>& voters,
            bool voter_in_booth = false, const std::string& key = "", bool end = true) {
    // A directory that is already there is used again with all it holds, so a second hold() of the
    // same name goes on with the same machine's log and earlier counts.
    if (!exists(machine)) {
      ASSERT_EQ(::mkdir(machine.c_str(), 0700), 0);  // else a later election of the same machine
    }
    // The names used from here on, vokar.dat among them, are relative, so the working directory
    // decides which machine the election belongs to.
    ASSERT_EQ(::chdir(machine.c_str()), 0);
    restart_program();
    // The key lies in `dir`, while the working directory is now the machine's own; a bare name
    // would be looked for in the wrong place.
    if (!key.empty()) setenv("VOKAR_KEY_FILE", (dir + "/" + key).c_str(), 1);
    // The ballot must be on the disk before choose_file(), which has the program load it.
    write_file("vokar.dat", dat);
    choose_file();
    vote(voters);
    down();  // "О Т Ч Е Т", "Файл"
    enter();
    down();
    enter();
    // The voter in the booth comes first: `end` is not looked at then, since a count cannot be
    // ended with the strokes used up inside the booth. From the report's item, one step up reaches
    // the voting item, and Enter lets the voter in.
    if (voter_in_booth) {
      up();
      enter();
    } else if (end) {
      esc();
    }
    // The strokes given above are played here. Where they run out decides the state the count is
    // left in: ended, in the menu, or with a voter in the booth.
    run();
    // The setting belongs to the whole process. Left in place, it would have the next machine sign
    // with this one's key, though it was given none.
    unsetenv("VOKAR_KEY_FILE");
    // Only a count ended through the menu is found as vokar.old. One left in the menu or with a
    // voter in the booth stays vokar.sav, and the cases name their files accordingly.
    if (!voter_in_booth && end) {
      ASSERT_TRUE(exists("vokar.old")) << machine;
    }
    // Back to the common directory, so that the next machine is made beside this one and not
    // inside it.
    ASSERT_EQ(::chdir(dir.c_str()), 0);
  }

  // The three elections the cases combine, and one of another ballot.
  void hold_all() {
    // Signed or not, a machine named with "a" has the four voters of `a_voters`. The others have
    // the three of `b_voters`, so two machines of different kinds always sum to 7 voters.
    hold("a", ballot_dat("Сидоров"), a_voters);
    hold("b", ballot_dat("Сидоров"), b_voters);
    hold("booth", ballot_dat("Сидоров"), b_voters, true);
    // The same votes as "b" with another name for the mayor's candidate, so that nothing but the
    // ballot can be the reason for a refusal.
    hold("other", ballot_dat("Смирнов"), b_voters);
    hold("running", ballot_dat("Сидоров"), b_voters, false, "", false);
    // Both keys must exist before the signed elections below, which are given their paths.
    make_key("key1");
    make_key("key2");
    hold("sa", ballot_dat("Сидоров"), a_voters, false, "key1");
    hold("sb", ballot_dat("Сидоров"), b_voters, false, "key2");
    // The key of "sa" with the votes of "sb": a different count signed by a machine already
    // present, which no comparison of the files' bytes would find.
    hold("sa2", ballot_dat("Сидоров"), b_voters, false, "key1");
  }
  // By candidate: 2 for, 1 against, 1 abstained; then 1, 1, 2; then 2, 1, 1. Several cases edit or
  // expect these very numbers, so a change here must be carried to them and to `a_sum`.
  const std::vector<ballot> a_voters = {"+++", "-0+", "+-0", "00-"};
  // By candidate: 1 for, 1 against, 1 abstained; then 3, 0, 0; then 1, 1, 1. The second candidate
  // has a vote from every voter, so one more is already beyond the number of voters.
  const std::vector<ballot> b_voters = {"0++", "++-", "-+0"};
};

// The rows of the CSV form, by the same rules as any CSV reader (RFC 4180).
std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
  // Starts with one open row, so rows.back() is valid from the first character on.
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false;
  // One pass with a single state, inside quotes or outside. Commas and line ends separate only
  // outside; inside quotes they belong to the field.
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      // A doubled quote must be looked for before a closing one, or it would end the field. It
      // stands for one quote, and the second of the pair is stepped over.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') quoted = true;
    else if (c == ',') rows.back().push_back(field), field.clear();
    else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // A row ends at CR LF together; either of them alone goes into the field as it is. The tests
      // that count rows therefore also notice output with bare line feeds.
      rows.back().push_back(field), field.clear();
      rows.emplace_back();
      ++i;
    } else field += c;
  }
  // The last line end has opened a row that nothing follows. Text without a final CR LF loses its
  // unfinished row here, so a cut-off output shows as a row too few.
  rows.pop_back();  // after the last line end
  return rows;
}

// ---- the combinations -------------------------------------------------------------

struct combination {
  // One run of `results` over files made by hold_all(). The name serves as the test's name and is
  // what a failure shows.
  std::string name;
  std::vector<std::string> paths;
  // Run after the elections and before the program; null where the files are taken as they were
  // made.
  std::function<void()> tamper;  // what is done to the files first
  // 0 when the files are summed, 1 when they are refused, 2 when a path given cannot be used. With
  // faults of both kinds, as in the last case, it is 2.
  int status;
  std::vector<std::string> said;  // in the messages, in this order
  totals sum;                     // when taken (status 0)
  // "ended" only where each file is known to be ended; one file in another state, or one without
  // its log, makes the sum "mixed".
  std::string state = "ended";    // of the sum, in its CSV column
};
// GoogleTest finds this by the type of its argument and prints the name, in place of a dump of the
// structure's bytes.
void PrintTo(const combination& c, std::ostream* os) { *os << c.name; }

class Combinations : public Results, public ::testing::WithParamInterface<combination> {};

// Takes the first by value and gives the changed copy back. For `a_sum` and `b_sum` the votes for
// are 3, 4, 3, those against 2, 1, 2, the abstentions 2, 2, 2, with 7 voters; each candidate's
// three numbers again add up to 7.
totals plus(totals a, const totals& b) {
  for (int k = 0; k < 3; ++k) a.yes[k] += b.yes[k], a.no[k] += b.no[k], a.vozd[k] += b.vozd[k];
  a.voters += b.voters;
  return a;
}

// One check for the sums and the refusals: the status, the messages in their order, then either an
// empty output or the whole CSV. All the elections are held anew for each case, so a case may
// damage its files freely.
TEST_P(Combinations, SumOrRefusal) {
  const combination& c = GetParam();
  hold_all();
  if (c.tamper) c.tamper();
  cli_result r = vokar([&] {
    std::vector<std::string> args = {"results", "--format", "csv"};
    args.insert(args.end(), c.paths.begin(), c.paths.end());
    return args;
  }());
  EXPECT_EQ(r.status, c.status) << r.err;
  // Each text is looked for after the end of the one before it, so the order is checked too. One
  // that is missing leaves the position where it was, and the rest are still looked for.
  std::size_t from = 0;
  for (const std::string& s : c.said) {
    std::size_t at = r.err.find(s, from);
    EXPECT_NE(at, std::string::npos) << "'" << s << "' not in:\n" << r.err;
    if (at != std::string::npos) from = at + s.size();
  }
  // A case that names no message expects silence, so a warning nobody asked for is a failure as
  // well.
  if (c.said.empty()) {
    EXPECT_EQ(r.err, "");
  }
  // A refusal ends here: the columns below exist only for a sum that was taken.
  if (c.status != 0) {
    EXPECT_EQ(r.out, "") << "a refused combination prints no result";
    return;
  }
  auto rows = csv_rows(r.out);
  // The heading and one row for each of the three candidates. It is asserted, since the rows are
  // indexed next.
  ASSERT_EQ(rows.size(), 4u) << r.out;
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Тема №", "Тема", "Кандидат №", "Кандидат", "ЗА", "ПРОТИВ",
                                               "ВОЗДЕР.", "Голосовали", "Состояние"}));
  // The rows run through the topics in order, and the candidate's number starts again at 1 in
  // each: 1.1, 1.2, 2.1.
  const char* topics[3] = {"1", "1", "2"};
  const char* titles[3] = {"Совет", "Совет", "Мэр"};
  const char* numbers[3] = {"1", "2", "1"};
  // The voters and the state belong to the whole sum, so they are repeated in every candidate's
  // row.
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(rows[k + 1], (std::vector<std::string>{topics[k], titles[k], numbers[k], names[k],
                                                     std::to_string(c.sum.yes[k]), std::to_string(c.sum.no[k]),
                                                     std::to_string(c.sum.vozd[k]), std::to_string(c.sum.voters),
                                                     c.state}))
        << "candidate " << k;
}

// The marks of Results::a_voters once more, because the list of cases below stands outside the
// fixture and cannot reach its members. The two must be changed together.
const totals a_sum = count_of({"+++", "-0+", "+-0", "00-"});
// The marks of Results::b_voters, kept equal to them for the same reason.
const totals b_sum = count_of({"0++", "++-", "-+0"});

// The path given decides the name expected in a message: a directory is shown with the count file
// found in it, a file as it was given. Where two files clash, the message is about the later one
// and names the earlier.
INSTANTIATE_TEST_SUITE_P(
    Machines, Combinations,
    ::testing::Values(
        combination{"one machine", {"a"}, nullptr, 0, {}, a_sum},
        combination{"two machines with the same ballot", {"a", "b/vokar.old"}, nullptr, 0, {}, plus(a_sum, b_sum)},
        combination{"a copy of a count file stands for its machine, its state not known without its log",
                    {"a", "copy.sav"},
                    [] { write_file("copy.sav", file("b/vokar.old")); },
                    0,
                    {"copy.sav: предупреждение: журнала vokar.log рядом нет"},
                    plus(a_sum, b_sum),
                    "mixed"},
        combination{"a count not ended through the menu is taken with a warning",
                    {"a", "running"},
                    nullptr,
                    0,
                    {"running/vokar.sav: предупреждение: итоги не закрыты: в меню (голосование не завершено"},
                    plus(a_sum, b_sum),
                    "mixed"},
        combination{"different ballots",
                    {"a", "other"},
                    nullptr,
                    1,
                    {"other/vokar.old: другой бюллетень, чем в a/vokar.old (отпечаток ", "; тема 2, кандидат 1: другое имя)"},
                    {}},
        combination{"the same file twice", {"a", "b", "a/vokar.old"}, nullptr, 1,
                    {"a/vokar.old: тот же файл, что и a/vokar.old"}, {}},
        combination{"the same file through a link",
                    {"a", "link.sav"},
                    [] { ASSERT_EQ(::link("a/vokar.old", "link.sav"), 0); },
                    1,
                    {"link.sav: тот же файл, что и a/vokar.old"},
                    {}},
        combination{"a damaged file",
                    {"a", "b"},
                    [] {
                      // The file is written back without a new CRC-32, so the checksum is what
                      // must catch the change.
                      std::string t = file("b/vokar.old");
                      // Flips the lowest bit of the first byte of the label found, a single
                      // changed byte with the length as before.
                      t[t.find(cp("ЗА 1"))] ^= 1;
                      write_file("b/vokar.old", t);
                    },
                    1,
                    {"b/vokar.old: контрольная сумма (CRC-32) не совпадает"},
                    {}},
        combination{"a file cut short",
                    {"a", "b"},
                    [] { write_file("b/vokar.old", file("b/vokar.old").substr(0, 100)); },
                    1,
                    {"b/vokar.old: контрольная сумма (CRC-32) не совпадает"},
                    {}},
        combination{"totals beyond the voters, CRC made again",
                    {"a", "b"},
                    [] { edit_and_close_again("b/vokar.old", "ИТОГ 1.2 ЗА 3", "ИТОГ 1.2 ЗА 4"); },
                    1,
                    {"b/vokar.old: строка 9: у кандидата отметок больше, чем голосовавших"},
                    {}},
        combination{"a negative total, CRC made again",
                    {"a", "b"},
                    [] { edit_and_close_again("b/vokar.old", "ИТОГ 1.1 ЗА 1", "ИТОГ 1.1 ЗА -1"); },
                    1,
                    {"b/vokar.old: строка 8: отрицательное число в итогах"},
                    {}},
        combination{"two signed machines", {"sa", "sb"}, nullptr, 0, {}, plus(a_sum, b_sum)},
        combination{"two files signed with the same key", {"sa", "sb", "sa2"}, nullptr, 1,
                    {"sa2/vokar.old: подписан ключом той же машины, что и sa/vokar.old"}, {}},
        combination{"a signed file edited, CRC made again",
                    {"sa", "sb"},
                    [] { edit_and_close_again("sb/vokar.old", "ИТОГ 1.1 ЗА 1 ПРОТИВ 1", "ИТОГ 1.1 ЗА 2 ПРОТИВ 0"); },
                    1,
                    {"sb/vokar.old: подпись не совпадает"},
                    {}},
        combination{"an unsigned file beside signed ones", {"sa", "b", "sb"}, nullptr, 1,
                    {"b/vokar.old: файл без подписи, а подписан sa/vokar.old"}, {}},
        combination{"a signature taken off, CRC made again, beside a signed file",
                    {"sa", "sb"},
                    [] {
                      std::string t = file("sb/vokar.old");
                      // Takes out everything from the key's label up to the last "CRC-32", which
                      // is the key and the signature. rfind() makes sure it is the closing line
                      // that is kept. What is left is a well-formed unsigned file with the right
                      // checksum.
                      std::size_t key = t.find(cp("КЛЮЧ: "));
                      // The piece cut is turned to UTF-8 because edit_and_close_again() turns it
                      // back before it searches.
                      edit_and_close_again("sb/vokar.old", utf8(t.substr(key, t.rfind("CRC-32") - key)), "");
                    },
                    1,
                    {"sb/vokar.old: файл без подписи, а подписан sa/vokar.old"},
                    {}},
        combination{"a voter in the booth",
                    {"a", "booth"},
                    nullptr,
                    0,
                    {"booth/vokar.sav: предупреждение: избиратель в кабине"},
                    plus(a_sum, b_sum),
                    "mixed"},
        combination{"every fault said, not only the first",
                    {"nothing", "a", "other", "a"},
                    nullptr,
                    2,
                    {"nothing: нет такого файла или каталога", "other/vokar.old: другой бюллетень",
                     "a/vokar.old: тот же файл"},
                    {}}),
    by_name{});

// ---- the forms ------------------------------------------------------------------------

TEST_F(Results, TextIsTheReportsTableOfTheSumsWithTheMachinesAbove) {
  // The unsigned "a" and "b" are summed: 4 and 3 voters, 7 in all.
  hold_all();
  cli_result r = vokar({"results", "a", "b"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string expected_head =
      "Отпечаток бюллетеня: " + shown("a/vokar.old", "ОТПЕЧАТОК: ") + "\n"
      "Файлов итогов: 2, голосовали всего: 7\n"
      " 1. a/vokar.old: голосовали 4, без подписи, итоги закрыты\n"
      " 2. b/vokar.old: голосовали 3, без подписи, итоги закрыты\n"
      "\n"
      "--------------------------------------------------\n"
      " В голосовании пpиняло участие 7 человек.";
  // Only the beginning is compared here; the table's rows are looked for one by one below, each as
  // a whole line.
  EXPECT_EQ(r.out.substr(0, expected_head.size()), expected_head) << r.out;
  totals s = plus(a_sum, b_sum);
  for (int k = 0; k < 3; ++k) {
    char row[200];
    // printf pads by bytes, not by letters, so the blanks are worked out here. "Иванов" is 12
    // bytes and 6 letters, which leaves 17 blanks to fill 23. This holds for names of Cyrillic
    // letters only.
    int letters = static_cast<int>(names[k].size() / 2);  // two bytes a Cyrillic letter
    // The blanks come from an empty string printed at the width needed. For the first candidate
    // the cells then hold 3, 2 and 2.
    std::snprintf(row, sizeof row, "║ %s%*s│%-6d│%-6d│%-5d║\n", names[k].c_str(), 23 - letters, "", s.yes[k],
                  s.no[k], s.vozd[k]);
    EXPECT_NE(r.out.find(row), std::string::npos) << row << " not in\n" << r.out;
  }
  // Unlike vokar.rep, whose lines end in CR LF, the text form has bare line feeds.
  EXPECT_EQ(r.out.find("\r"), std::string::npos);
  // The heading of a single file's report belongs to --by-machine, which was not given.
  EXPECT_EQ(r.out.find("Файл 1:"), std::string::npos);
}

// The message gives the refused file's own fingerprint first and then that of the file it was
// compared with, so a person can tell which of the two is the odd one.
TEST_F(Results, DifferentBallotsAreToldByTheirFingerprints) {
  hold_all();
  cli_result r = vokar({"results", "a", "other"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("(отпечаток " + shown("other/vokar.old", "ОТПЕЧАТОК: ") + ", там " +
                       shown("a/vokar.old", "ОТПЕЧАТОК: ") + ";"),
            std::string::npos)
      << r.err;
}

// The key's fingerprint: the first 16 hex digits of the SHA-256 of its 32 bytes.
std::string key_fingerprint(const std::string& count_file) {
  // Worked out here from the key line in the count file, apart from the program. The file must be
  // a signed one, as the label is taken to be there.
  std::string text = file(count_file);
  std::size_t at = text.find(cp("КЛЮЧ: ")) + cp("КЛЮЧ: ").size();
  unsigned char key[32], digest[crypto_hash_sha256_BYTES];
  // 64 digits fill the 32 bytes exactly. The null arguments mean that no separators are skipped
  // and that neither the length nor the end is asked for.
  sodium_hex2bin(key, sizeof key, text.c_str() + at, 64, nullptr, nullptr, nullptr);
  // The hash is taken over the key's raw bytes; over its hex text it would be another fingerprint.
  crypto_hash_sha256(digest, key, sizeof key);
  char hex[2 * sizeof digest + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  std::string h(hex, 16);
  for (char& c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return h.substr(0, 4) + " " + h.substr(4, 4) + " " + h.substr(8, 4) + " " + h.substr(12, 4);
}

TEST_F(Results, EachMachineIsShownWithItsKeysFingerprint) {
  // "sa" and "sb" are signed with key1 and key2, so the list must show a different fingerprint for
  // each in place of the words for an unsigned file.
  hold_all();
  cli_result r = vokar({"results", "sa", "sb"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" 1. sa/vokar.old: голосовали 4, ключ " + key_fingerprint("sa/vokar.old") + ", итоги закрыты\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" 2. sb/vokar.old: голосовали 3, ключ " + key_fingerprint("sb/vokar.old") + ", итоги закрыты\n"),
            std::string::npos)
      << r.out;
  // Guards the checks above: if the two were equal, lines with the keys mixed up would pass them.
  EXPECT_NE(key_fingerprint("sa/vokar.old"), key_fingerprint("sb/vokar.old"));
  // The JSON form gives the fingerprint grouped just as the text does.
  r = vokar({"results", "--format", "json", "sa", "sb"});
  EXPECT_NE(r.out.find("\"key_fingerprint\": \"" + key_fingerprint("sb/vokar.old") + "\""), std::string::npos)
      << r.out;
}

// The largest ballot, signed: every line of its count file is read.
TEST_F(Results, AFullBallotSignedIsTaken) {
  // Four topics with 32 candidates each, 128 in all. As in ballot_dat(), all the titles stand
  // before the first list of candidates.
  std::string dat = "4\r\n";
  for (int t = 1; t <= 4; ++t) dat += cp("Тема" + std::to_string(t)) + "\r\n";
  for (int t = 1; t <= 4; ++t) {
    dat += "32\r\n";
    // Each name carries its topic and number, so a row taken from the wrong place cannot look
    // right.
    for (int k = 1; k <= 32; ++k) dat += cp("Кандидат" + std::to_string(t) + "_" + std::to_string(k)) + "\r\n";
  }
  make_key("key1");
  make_key("key2");
  // One mark for each of the 128 candidates. One voter here is against everybody, and of the two
  // on the other machine one abstains and one is for everybody, so each candidate ends with 1, 1
  // and 1 out of 3 voters.
  hold("a", dat, {std::string(128, '-')}, false, "key1");
  hold("b", dat, {std::string(128, '0'), std::string(128, '+')}, false, "key2");
  cli_result r = vokar({"results", "--format", "csv", "a", "b"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto rows = csv_rows(r.out);
  // 128 candidates and the heading. The last row, checked next, is right only if the files were
  // read to their end.
  ASSERT_EQ(rows.size(), 129u);
  EXPECT_EQ(rows[128], (std::vector<std::string>{"4", "Тема4", "32", "Кандидат4_32", "1", "1", "1", "3", "ended"}));
}

// Uses the reports that hold() had each machine write before its count was ended, so the program's
// two ways of making the same report are set against each other.
TEST_F(Results, TextByMachineAddsEachFilesOwnReport) {
  hold_all();
  cli_result r = vokar({"results", "--by-machine", "a", "b"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string heads[2] = {"Файл 1: a/vokar.old\n", "Файл 2: b/vokar.old\n"};
  // The places are kept, since each report must stand directly behind its heading.
  std::size_t first = r.out.find(heads[0]), second = r.out.find(heads[1]);
  ASSERT_NE(first, std::string::npos) << r.out;
  ASSERT_NE(second, std::string::npos) << r.out;
  // Each file's report stands as its own vokar.rep holds it.
  for (auto [at, rep] : {std::pair{first + heads[0].size(), "a/vokar.rep"},
                         std::pair{second + heads[1].size(), "b/vokar.rep"}}) {
    // vokar.rep is in the DOS encoding with CR LF, while the output is UTF-8 with line feeds, so
    // the file is brought to the output's form before they are compared.
    std::string expected = utf8(file(rep));
    // Removes the CR alone and searches again until no pair is left.
    for (std::size_t p; (p = expected.find("\r\n")) != std::string::npos;) expected.erase(p, 1);
    EXPECT_EQ(r.out.substr(at, expected.size()), expected) << rep;
  }
}

TEST_F(Results, TextInTheLocalesEncodingWhereItIsNotUtf8) {
  // The encoding is a setting of the whole process; it is set back below, before the check, for
  // the tests that follow.
  cli::use_encoding("KOI8-R");
  // run() asks the locale again: the conversion itself is what is looked at.
  FILE* f = std::tmpfile();
  // say() is given the text in the program's own encoding and converts it as it writes.
  cli::say(f, cp("Голосовали: Иванов").c_str());
  // Needed between writing and reading on one stream: it also flushes what was written.
  std::rewind(f);
  char got[64] = {};
  // The number of bytes read is kept and used for the comparison, so bytes too many at the end
  // would be noticed.
  size_t n = std::fread(got, 1, sizeof got, f);
  std::fclose(f);
  cli::use_encoding("UTF-8");
  // One byte a letter: 10 for the first word, 2 for the colon and the blank, 6 for the name, 18 in
  // all. The colon and the blank are plain ASCII and stay as they were.
  EXPECT_EQ(std::string(got, n), "\xe7\xcf\xcc\xcf\xd3\xcf\xd7\xc1\xcc\xc9: \xe9\xd7\xc1\xce\xcf\xd7");
}

TEST_F(Results, CsvByMachineHasTheColumnsOfEachFile) {
  hold_all();
  cli_result r = vokar({"results", "--format=csv", "--by-machine", "a", "b"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto rows = csv_rows(r.out);
  ASSERT_EQ(rows.size(), 4u);
  // Nine columns for the sum and five for each file: for, against, abstained, voters, state. The
  // first file has columns 9 to 13, the second 14 to 18.
  ASSERT_EQ(rows[0].size(), 19u);
  EXPECT_EQ(rows[0][9], "ЗА: a/vokar.old");
  EXPECT_EQ(rows[0][13], "Состояние: a/vokar.old");
  EXPECT_EQ(rows[0][17], "Голосовали: b/vokar.old");
  // The sum's state and then both files' own numbers. With the five-column step, the second file's
  // votes for are in column 14 and its voters in 17.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(rows[k + 1][8], "ended");
    EXPECT_EQ(rows[k + 1][9], std::to_string(a_sum.yes[k]));
    EXPECT_EQ(rows[k + 1][10], std::to_string(a_sum.no[k]));
    EXPECT_EQ(rows[k + 1][11], std::to_string(a_sum.vozd[k]));
    EXPECT_EQ(rows[k + 1][12], "4");
    EXPECT_EQ(rows[k + 1][13], "ended");
    EXPECT_EQ(rows[k + 1][14], std::to_string(b_sum.yes[k]));
    EXPECT_EQ(rows[k + 1][17], "3");
  }
}

TEST_F(Results, CsvQuotesWhatNeedsQuoting) {
  // A title with a comma and two quotes, so the field must be quoted as a whole and each quote
  // inside it doubled. The row is compared as raw text, since csv_rows() would undo just what is
  // being looked at.
  std::string dat = "1\r\n" + cp("Совет,\"малый\"") + "\r\n1\r\n" + cp("Иванов") + "\r\n";
  hold("a", dat, {"+"});
  cli_result r = vokar({"results", "--format", "csv", "a"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\r\n1,\"Совет,\"\"малый\"\"\",1,Иванов,1,0,0,1,ended\r\n"), std::string::npos) << r.out;
}

// The CSV through Python's csv module and the JSON through its json module
// give the numbers of the machines' own vokar.rep, added up.
TEST_F(Results, CsvAndJsonReadBackMatchTheReports) {
#ifndef VOKAR_PYTHON
  GTEST_SKIP() << "no Python";
#else
  hold_all();
  for (const char* form : {"csv", "json"}) {
    cli_result r = vokar({"results", "--format", form, "--by-machine", "a", "b"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The output goes to out.csv and out.json in the working directory, where the script is told
    // to find them.
    write_file(std::string("out.") + form, r.out);
  }
  std::string command = std::string(VOKAR_PYTHON) + " " + VOKAR_TEST_SOURCE +
                        "/results_read_back.py out.csv out.json a/vokar.rep b/vokar.rep";
  // The comparison is made by the script; a status other than 0 is its way of saying that a number
  // differs or a file could not be read.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
#endif
}

TEST_F(Results, JsonEscapesAndEmptyTopics) {
  // A backslash and a quote in the first title, and a second topic with no candidates at all.
  std::string dat = "2\r\n" + cp("Со\\вет\"") + "\r\n" + cp("Пусто") + "\r\n1\r\n" + cp("Иванов") + "\r\n0\r\n";
  // A single mark, as the ballot has one candidate in both topics together.
  hold("a", dat, {"-"});
  cli_result r = vokar({"results", "--format", "json", "a"});
  ASSERT_EQ(r.status, 0) << r.err;
  // In the JSON itself the backslash is doubled and the quote has a backslash before it; the
  // literal here escapes each of them once more for C++.
  EXPECT_NE(r.out.find("\"title\": \"Со\\\\вет\\\"\""), std::string::npos) << r.out;
  // A topic without candidates is still listed, with the number of voters and an empty array, and
  // is not dropped.
  EXPECT_NE(r.out.find("\"title\": \"Пусто\", \"voters\": 1, \"candidates\": []}"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"name\": \"Иванов\", \"for\": 0, \"against\": 1, \"abstain\": 0}"), std::string::npos);
}

// ---- the command line -----------------------------------------------------------------

struct usage_case {
  // A command line that is refused before anything is printed as a result.
  std::string name;
  // The whole line after the program's name, so a case can leave the command out or get it wrong.
  std::vector<std::string> args;
  int status;
  // The rest of the messages may be the usage, which the UsageShown cases look at.
  std::string said;  // the first line of the messages
};
void PrintTo(const usage_case& c, std::ostream* os) { *os << c.name; }
class Usage : public Results, public ::testing::WithParamInterface<usage_case> {};

TEST_P(Usage, RefusedWithTheShortUsageOrAMessage) {
  const usage_case& c = GetParam();
  // Made for every case, though only one names it, as is the election below: the paths in the
  // other cases are then good ones, and the fault named is the only one.
  ASSERT_EQ(::mkdir("empty", 0700), 0);
  hold("a", ballot_dat("Сидоров"), {"+++"});
  cli_result r = vokar(c.args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, "");
  // Where there is no line feed, find() gives npos and the whole text is compared.
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.said) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Usage,
    ::testing::Values(
        usage_case{"no path", {"results"}, 2, "vokar: не указан ни один файл итогов или каталог"},
        usage_case{"options but no path", {"results", "--format", "csv", "--by-machine"}, 2,
                   "vokar: не указан ни один файл итогов или каталог"},
        usage_case{"a path that does not exist", {"results", "a", "nothing"}, 2,
                   "vokar: nothing: нет такого файла или каталога"},
        usage_case{"a directory without a count file", {"results", "empty"}, 2,
                   "vokar: empty: в каталоге нет файла итогов (vokar.sav, vokar.old)"},
        usage_case{"not a regular file", {"results", "/dev/null"}, 2, "vokar: /dev/null: не обычный файл"},
        usage_case{"an unknown format", {"results", "--format", "xml", "a"}, 2, "vokar: неизвестный формат: xml"},
        usage_case{"a format missing", {"results", "a", "--format"}, 2,
                   "vokar: после --format нужен формат: text, csv или json"},
        usage_case{"an unknown option of results", {"results", "-x", "a"}, 2, "vokar: неизвестный ключ: -x"},
        usage_case{"an unknown option", {"--frobnicate"}, 2, "vokar: неизвестный ключ: --frobnicate"},
        usage_case{"an unknown command", {"tally", "a"}, 2, "vokar: неизвестная команда: tally"},
        usage_case{"help with more after it", {"--help", "a"}, 2, "vokar: неизвестный ключ: --help"},
        usage_case{"a new key without its directory", {"--new-key"}, 2, "vokar: не указан каталог для ключей"},
        usage_case{"a new key in two directories", {"--new-key", "a", "b"}, 2, "vokar: лишний аргумент: b"},
        usage_case{"a paths' limit passed",
                   [] {
                     // One path more than the 4096 allowed. All are the same directory, yet the
                     // message expected is the limit's and not the one for a file given twice.
                     std::vector<std::string> args(4097, "a");
                     args.insert(args.begin(), "results");
                     return args;
                   }(),
                   2,
                   "vokar: больше 4096 файлов итогов"}),
    by_name{});

// A line that names no command shows every command's usage, one a line; a
// command's own fault only that command's.
struct usage_shown {
  // The same faults as in Usage seen from the other side: what is shown after the message.
  std::string name;
  std::vector<std::string> args;
  std::string usage;  // what follows the first line of the messages
};
void PrintTo(const usage_shown& c, std::ostream* os) { *os << c.name; }
class UsageShown : public Results, public ::testing::WithParamInterface<usage_shown> {};

TEST_P(UsageShown, AfterTheMessage) {
  const usage_shown& c = GetParam();
  cli_result r = vokar(c.args);
  EXPECT_EQ(r.status, 2);
  // Everything behind the first line feed, to the end. Without any line feed, npos + 1 is 0, and
  // the whole text is compared and fails.
  EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), c.usage);
}

// Compared as a whole, so a new command or option in the program's usage has to be added here, and
// in the single usages below as well.
const std::string every_usage =
    "Использование:\n"
    "  vokar\n"
    "  vokar results [--format text|csv|json] [--by-machine] [--key ФАЙЛ]... [--trial [--expect ФАЙЛ]] ПУТЬ...\n"
    "  vokar verify [--key ФАЙЛ]... [--trial] ПУТЬ...\n"
    "  vokar protocol [--title ТЕКСТ] [--registered N] [--rule ПРАВИЛО] [--seats N]\n"
    "      [--quorum ПРОЦЕНТ] [--signers N] [--key ФАЙЛ]... [--format text|pdf] [-o ФАЙЛ] [--trial] ПУТЬ...\n"
    "  vokar --new-key КАТАЛОГ\n"
    "  vokar --help | --version\n";

INSTANTIATE_TEST_SUITE_P(
    Lines, UsageShown,
    ::testing::Values(
        usage_shown{"an unknown option", {"--frobnicate"}, every_usage},
        usage_shown{"an unknown command", {"tally"}, every_usage},
        usage_shown{"help with more after it", {"--help", "a"}, every_usage},
        usage_shown{"results without a path", {"results"},
                    "Использование: vokar results [--format text|csv|json] [--by-machine] [--key ФАЙЛ]... [--trial [--expect ФАЙЛ]] ПУТЬ...\n"},
        usage_shown{"verify with an unknown option", {"verify", "-x", "a"},
                    "Использование: vokar verify [--key ФАЙЛ]... [--trial] ПУТЬ...\n"},
        usage_shown{"protocol with a rule it does not know", {"protocol", "--rule", "lot", "a"},
                    "Использование: vokar protocol [--title ТЕКСТ] [--registered N] [--rule ПРАВИЛО] [--seats N]\n"
                    "      [--quorum ПРОЦЕНТ] [--signers N] [--key ФАЙЛ]... [--format text|pdf] [-o ФАЙЛ] [--trial] ПУТЬ...\n"},
        usage_shown{"a new key without its directory", {"--new-key"},
                    "Использование: vokar --new-key КАТАЛОГ\n"},
        usage_shown{"a new key in two directories", {"--new-key", "a", "b"},
                    "Использование: vokar --new-key КАТАЛОГ\n"}),
    by_name{});

// Without the "--" before it, the directory's name would be read as an option; "-x" in the Usage
// cases is refused in just that way.
TEST_F(Results, APathAfterTheEndOfOptionsMayStartWithADash) {
  hold("-a", ballot_dat("Сидоров"), {"+++"});
  cli_result r = vokar({"results", "--format", "csv", "--", "-a"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Иванов,1,0,0,1"), std::string::npos) << r.out;
}

TEST_F(Results, TheFilesAreOnlyRead) {
  hold_all();
  std::map<std::string, std::string> before;
  // The bytes are taken after the elections and before the first run, so whatever `results` might
  // write into these files would show.
  for (const char* f : {"a/vokar.old", "a/vokar.rep", "a/vokar.dat", "b/vokar.old"}) before[f] = file(f);
  // Every form with --by-machine, which makes the program go through each file's own numbers as
  // well as the sum.
  for (const char* form : {"text", "csv", "json"}) vokar({"results", "--format", form, "--by-machine", "a", "b"});
  for (auto& [name, bytes] : before) EXPECT_EQ(file(name), bytes) << name;
  // Neither a temporary file beside a count nor a count of its own in the working directory may be
  // left by the command.
  EXPECT_FALSE(exists("a/vokar.sav.tmp"));
  EXPECT_FALSE(exists("vokar.sav"));
}

// ---- verify ---------------------------------------------------------------------------

std::vector<std::string> lines_of(const std::string& text) {
  // Expects a line feed after every line, the last one included, and gives the lines back without
  // it. An empty text gives no lines.
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The log written again with every "prev" made anew, as anyone can, and the
// count file's ЖУРНАЛ line and CRC-32 made to match: only a signature or
// the casts against the voters can tell then.
void chain_again(const std::string& machine, std::vector<std::string> lines) {
  // The chain starts from the hash of the empty text: that is the "prev" of the first line.
  std::string prev = sha256_hex(""), text;
  int seq = 0;
  for (std::string& l : lines) {
    std::size_t comma = l.find(',');
    // Replaces all up to the first comma, which is the opening brace and the line's number, so
    // lines put in or taken out leave no gap in the numbering.
    l.replace(0, comma, "{\"seq\":" + std::to_string(++seq));
    // "prev" must be the last field: its 64 digits with the closing quote and brace are the line's
    // last 66 characters.
    l.replace(l.size() - 66, 64, prev);
    // Hashed once both changes are made and without the line feed, as the next line must hold the
    // hash of this line in its final form.
    prev = sha256_hex(l);
    text += l + "\n";
  }
  write_file(machine + "/vokar.log", text);
  std::string sav = file(machine + "/vokar.old");
  std::size_t at = sav.find(cp("ЖУРНАЛ: ")) + cp("ЖУРНАЛ: ").size();
  std::string old = sav.substr(at, 64);
  // After the loop `prev` is the hash of the last line, so the count file now records the end of
  // the log, and no longer the line it was saved at.
  edit_and_close_again(machine + "/vokar.old", "ЖУРНАЛ: " + old, "ЖУРНАЛ: " + prev);
}

// One run of `verify` on one machine, with what was done to its files before.
struct verify_case {
  std::string name;
  std::string machine;   // a, unsigned; sa, sb, signed with key1 and key2; booth, signed, a voter in the booth
  std::vector<std::string> options;
  std::function<void()> tamper;
  // 0 when every check passed, 1 when a check failed. A count that is merely not ended is pointed
  // out and does not count as a failure.
  int status;
  std::vector<std::string> shown;  // lines of the output, in this order
};
void PrintTo(const verify_case& c, std::ostream* os) { *os << c.name; }

class Verify : public Results, public ::testing::WithParamInterface<verify_case> {
 protected:
  // Makes only what these cases need. The "booth" here is signed with key2, unlike the one of
  // hold_all(), so that its signature passes and only its state stands out.
  void hold_verified() {
    make_key("key1");
    make_key("key2");
    hold("a", ballot_dat("Сидоров"), a_voters);
    hold("sa", ballot_dat("Сидоров"), a_voters, false, "key1");
    hold("booth", ballot_dat("Сидоров"), b_voters, true, "key2");
  }
};

// sa's log: 1 start, 2 count_empty, 3 ballot_defined, then a voter in three
// lines (booth_opened, ballot_cast, unlock) four times, 16 report, 17 exit;
// the count file records line 15.
const std::vector<std::string> all_hold = {
    "sa/vokar.old: CRC-32: OK\n",
    "sa/vokar.old: подпись: OK (заданный ключ ",
    "sa/vokar.old: итоги: OK (голосовали 4)\n",
    "sa/vokar.old: ключ комиссии: OK (",
    " из key1.pub)\n",
    "sa/vokar.old: состояние: OK (итоги закрыты)\n",
    "sa/vokar.log: цепочка журнала: OK (строк: 17)\n",
    "sa/vokar.log: последняя запись журнала при сохранении: OK (строка 15)\n",
    "sa/vokar.log: поданные бюллетени: OK (4, как в файле итогов)\n",
    "Все проверки пройдены.\n"};

// The opposite of lines_of(). Nothing is hashed again here, so a change made to the lines leaves
// the chain broken.
void write_lines(const std::string& name, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  write_file(name, text);
}

// `n` counts from 1, as the program's messages do.
std::string log_line(const std::string& machine, int n) { return lines_of(file(machine + "/vokar.log"))[n - 1]; }

// Each check has its line whether it passed or not, and a failed one does not keep later ones that
// can still be made from being said. The cases give the lines that matter, in their order.
TEST_P(Verify, EachCheckOnALineOfItsOwn) {
  const verify_case& c = GetParam();
  hold_verified();
  if (c.tamper) c.tamper();
  std::vector<std::string> args = {"verify"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  // The machine comes after the options, as every case gives its key before the path.
  args.push_back(c.machine);
  cli_result r = vokar(args);
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  std::size_t from = 0;
  for (const std::string& s : c.shown) {
    std::size_t at = r.out.find(s, from);
    EXPECT_NE(at, std::string::npos) << "'" << s << "' not in order in:\n" << r.out << r.err;
    if (at != std::string::npos) from = at + s.size();
  }
  // A fault found in the files is a result of the command and is printed with the others; the
  // messages stay empty.
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Breaks, Verify,
    ::testing::Values(
        verify_case{"a clean election against the key given", "sa", {"--key", "key1.pub"}, nullptr, 0, all_hold},
        verify_case{"a clean election against its own key only: the key not checked",
                    "sa",
                    {},
                    nullptr,
                    1,
                    {"sa/vokar.old: подпись: OK (ключ ",
                     "sa/vokar.old: ключ комиссии: ОШИБКА: не сверен: --key не задан; файл подписан ключом ",
                     "sa/vokar.log: поданные бюллетени: OK (4, как в файле итогов)\n", "Не пройдено проверок: 1.\n"}},
        verify_case{"another machine's key",
                    "sa",
                    {"--key=key2.pub"},
                    nullptr,
                    1,
                    {"sa/vokar.old: подпись: ОШИБКА: подписан другим ключом: ", ", его нет среди заданных (--key)\n",
                     "key2.pub: ключи комиссии: ОШИБКА: машина с ключом ", " не сдана", "Не пройдено проверок: 2.\n"}},
        verify_case{"totals swapped, CRC made again",
                    "sa",
                    {},
                    [] { edit_and_close_again("sa/vokar.old", "ЗА 2 ПРОТИВ 1 ВОЗД 1: Иванов", "ЗА 1 ПРОТИВ 2 ВОЗД 1: Иванов"); },
                    1,
                    {"sa/vokar.old: CRC-32: OK\n", "sa/vokar.old: подпись: ОШИБКА: подпись не совпадает\n",
                     "sa/vokar.log: цепочка журнала: OK"}},
        verify_case{"a damaged count file",
                    "sa",
                    {},
                    [] {
                      std::string t = file("sa/vokar.old");
                      // The number of voters is changed and the CRC-32 is not. The file can no
                      // longer be relied on, so its signature and its recorded log line are
                      // reported as not checked, while the log's own chain still is.
                      t[t.find(cp("ГОЛОСОВАЛИ: 4")) + cp("ГОЛОСОВАЛИ: ").size()] = '5';
                      write_file("sa/vokar.old", t);
                    },
                    1,
                    {"sa/vokar.old: CRC-32: ОШИБКА: контрольная сумма", "sa/vokar.old: подпись: ОШИБКА: не проверена",
                     "sa/vokar.log: цепочка журнала: OK (строк: 17)\n",
                     "sa/vokar.log: последняя запись журнала при сохранении: ОШИБКА: не проверена"}},
        verify_case{"an unsigned count file", "a", {}, nullptr, 1,
                    {"a/vokar.old: подпись: ОШИБКА: файл не подписан", "a/vokar.log: поданные бюллетени: OK (4,",
                     "Не пройдено проверок: 1.\n"}},
        verify_case{"a log line changed",
                    "sa",
                    {},
                    [] {
                      std::string t = file("sa/vokar.log");
                      std::size_t at = t.find("\"voters\":2");
                      t[at + 9] = '3';
                      write_file("sa/vokar.log", t);
                    },
                    1,
                    {"sa/vokar.log: цепочка журнала: ОШИБКА: строка 9: хеш предыдущей строки не совпадает"}},
        verify_case{"a log line removed",
                    "sa",
                    {},
                    [] {
                      auto lines = lines_of(file("sa/vokar.log"));
                      lines.erase(lines.begin() + 9);
                      write_lines("sa/vokar.log", lines);
                    },
                    1,
                    {"sa/vokar.log: цепочка журнала: ОШИБКА: строка 10: "}},
        verify_case{"a log line put in",
                    "sa",
                    {},
                    [] {
                      auto lines = lines_of(file("sa/vokar.log"));
                      lines.insert(lines.begin() + 4, log_line("sa", 5));
                      write_lines("sa/vokar.log", lines);
                    },
                    1,
                    {"sa/vokar.log: цепочка журнала: ОШИБКА: строка 6: "}},
        verify_case{"a log cut short before the count's line",
                    "sa",
                    {},
                    [] {
                      auto lines = lines_of(file("sa/vokar.log"));
                      std::string t;
                      for (int i = 0; i < 13; ++i) t += lines[i] + "\n";
                      write_file("sa/vokar.log", t);
                    },
                    1,
                    {"sa/vokar.log: цепочка журнала: ОШИБКА: строка 14: журнал обрезан",
                     "sa/vokar.log: последняя запись журнала при сохранении: ОШИБКА: строки, записанной в файл "
                     "итогов, в журнале нет",
                     "sa/vokar.log: поданные бюллетени: ОШИБКА: не проверены"}},
        verify_case{"no log", "sa", {}, [] { ::unlink("sa/vokar.log"); }, 1,
                    {"sa/vokar.log: цепочка журнала: ОШИБКА: нет такого файла или каталога"}},
        verify_case{"a cast taken out, the chain and the count's line made again",
                    "a",
                    {},
                    [] {
                      auto lines = lines_of(file("a/vokar.log"));
                      lines.erase(lines.begin() + 7);  // the second ballot_cast
                      // The log and the count file agree again afterwards, down to the recorded
                      // line. Only the comparison of 3 casts with 4 voters is left to fail, which
                      // is what this case is for.
                      chain_again("a", lines);
                    },
                    1,
                    {"a/vokar.log: цепочка журнала: OK (строк: 16)\n",
                     "a/vokar.log: последняя запись журнала при сохранении: OK (строка 16)\n",
                     "a/vokar.log: поданные бюллетени: ОШИБКА: в журнале 3, в файле итогов голосовали 4\n"}},
        verify_case{"a cast after the count's last save",
                    "a",
                    {},
                    [] {
                      auto lines = lines_of(file("a/vokar.log"));
                      lines.push_back(lines[13]);  // another ballot_cast, chained
                      std::string prev = sha256_hex(lines[16]);
                      lines[17].replace(lines[17].size() - 66, 64, prev);
                      write_lines("a/vokar.log", lines);
                    },
                    1,
                    {"a/vokar.log: поданные бюллетени: ОШИБКА: строка 18: бюллетень подан после последнего "
                     "сохранения итогов\n"}},
        verify_case{"a log longer than a read, a cast's line across two reads",
                    "a",
                    {},
                    [] {
                      // 400 lines of an event that counts nothing before the second voter, made
                      // longer, all by the same few bytes, until the 65,536th byte of the log
                      // falls inside that voter's ballot_cast line.
                      const auto lines = lines_of(file("a/vokar.log"));
                      // Builds the log anew from the untouched lines with `extra` bytes of padding
                      // and gives the place of the second voter's cast in it. It can therefore be
                      // called twice, first to measure and then to aim.
                      auto padded = [&](std::size_t extra) {
                        auto with = lines;
                        for (int i = 0; i < 400; ++i) {
                          // An equal share for each of the 400 lines, the remainder on one of
                          // them: 803 bytes make 2 for each and 3 more for the first one put in.
                          std::size_t mine = extra / 400 + (i == 0 ? extra % 400 : 0);
                          with.insert(with.begin() + 6, "{\"seq\":1,\"time\":\"2026-12-24T10:00:00+00:00\",\"event\":"
                                                        "\"exit\",\"by\":\"esc\",\"pad\":\"" + std::string(mine, 'x') +
                                                        "\",\"prev\":\"" + std::string(64, '0') + "\"}");
                        }
                        chain_again("a", with);
                        std::string text = file("a/vokar.log");
                        // Starting at 50000 passes over the first voter, whose lines stand near
                        // the beginning of the log; the next one let in is the second voter, and
                        // the first cast behind that is the one wanted.
                        return text.find("\"event\":\"ballot_cast\"", text.find("\"event\":\"booth_opened\"", 50000));
                      };
                      std::size_t cast_at = padded(0);
                      // The subtraction below is unsigned: a cast already past the target would
                      // wrap round to an enormous padding.
                      ASSERT_LT(cast_at, 65536u - 20);
                      // Puts the event's text at byte 65516. It is 21 characters long, so its
                      // closing quote is the first byte beyond 65536: the name itself is split,
                      // and not only the line.
                      std::size_t cast_line = padded(65536 - 20 - cast_at);
                      std::string text = file("a/vokar.log");
                      // The line feed before the cast lies below the boundary and the one after it
                      // above, which proves that the line really spans it; otherwise the case
                      // would pass without testing anything.
                      ASSERT_LT(text.rfind('\n', cast_line), 65536u);
                      ASSERT_GT(text.find('\n', cast_line), 65536u);
                    },
                    1,  // unsigned
                    {"a/vokar.log: цепочка журнала: OK (строк: 417)\n",
                     "a/vokar.log: последняя запись журнала при сохранении: OK (строка 417)\n",
                     "a/vokar.log: поданные бюллетени: OK (4, как в файле итогов)\n"}},
        verify_case{"a voter in the booth: the count not ended, no fault of the files",
                    "booth",
                    {"--key", "key2.pub"},
                    nullptr,
                    0,
                    {"booth/vokar.sav: состояние: ВНИМАНИЕ: итоги не закрыты: избиратель в кабине\n",
                     "booth/vokar.log: поданные бюллетени: OK (3, как в файле итогов)\n", "Все проверки пройдены.\n"}}),
    by_name{});

// A count file copied after the first voter and put back after two more,
// signed or not: verify fails it on the line the start refuses it by,
// naming the line saved since; the latest count passes.
TEST_F(Results, VerifyFailsAnEarlierCountPutBackNamingTheLineSavedSince) {
  make_key("key1");
  for (const std::string& key : {std::string(), std::string("key1")}) {
    SCOPED_TRACE(key.empty() ? "unsigned" : "signed");
    const std::string machine = key.empty() ? "a" : "sa";
    // Not ended, so the count stays vokar.sav and the program can go on with it at the next start.
    hold(machine, ballot_dat("Сидоров"), {"+++"}, false, key, false);
    // The count as it was after one voter, put back later in place of the newer one.
    const std::string copy = file(machine + "/vokar.sav");
    ASSERT_EQ(::chdir(machine.c_str()), 0);
    // A second start in the same directory, with no ballot chosen this time, as the strokes begin
    // straight in the menu.
    restart_program();
    if (!key.empty()) setenv("VOKAR_KEY_FILE", (dir + "/" + key).c_str(), 1);
    down();
    for (int voter = 0; voter < 2; ++voter) {
      // Let in, the ballot cast with Esc, then the code typed to open the lock again for the next
      // voter.
      enter();
      esc();
      line("4082");
    }
    run();
    unsetenv("VOKAR_KEY_FILE");
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    // Before the old copy is put back the same check must pass, or its failure below would prove
    // nothing. Only that line is looked at, as the whole run fails without --key.
    cli_result latest = vokar({"verify", machine});
    EXPECT_NE(latest.out.find(machine + "/vokar.log: последняя запись журнала при сохранении: OK"), std::string::npos)
        << latest.out;
    write_file(machine + "/vokar.sav", copy);
    cli_result r = vokar({"verify", machine});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // The copy records the first voter's unlock; the next voter's booth_opened was saved after it.
    const std::vector<std::string> lines = lines_of(file(machine + "/vokar.log"));
    // Line numbers counted from 1, with 0 for not found yet. The lines are found from the files,
    // so the test does not depend on how many lines a start or a report writes.
    long long head = 0, opened = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The line whose hash the copy records is its last one. The first booth_opened is looked for
      // only after that, as an earlier one belongs to the voter already in the copy.
      if (copy.find(cp("ЖУРНАЛ: ") + sha256_hex(lines[i])) != std::string::npos) head = static_cast<long long>(i) + 1;
      else if (head > 0 && opened == 0 && lines[i].find("\"event\":\"booth_opened\"") != std::string::npos)
        opened = static_cast<long long>(i) + 1;
    }
    // Both must have been found, and in this order, before they are used in the message expected
    // below.
    ASSERT_GT(head, 0);
    ASSERT_GT(opened, head);
    EXPECT_NE(r.out.find(machine + "/vokar.log: последняя запись журнала при сохранении: ОШИБКА: строка " +
                         std::to_string(opened) + " (booth_opened) сохранена после строки " + std::to_string(head) +
                         ", записанной в файл итогов: это более ранние итоги\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Не пройдено проверок"), std::string::npos) << r.out;
  }
}

struct verify_usage {
  std::string name;
  std::vector<std::string> args;
  std::string said;
};
void PrintTo(const verify_usage& c, std::ostream* os) { *os << c.name; }
class VerifyUsage : public Results, public ::testing::WithParamInterface<verify_usage> {};

TEST_P(VerifyUsage, RefusedWithStatus2) {
  const verify_usage& c = GetParam();
  make_key("key1");
  // A good signed election, so that the option or the key file is all that can be wrong in the
  // cases that name it.
  hold("sa", ballot_dat("Сидоров"), a_voters, false, "key1");
  write_file("bad.pub", "not a key\n");
  cli_result r = vokar(c.args);
  EXPECT_EQ(r.status, 2);
  // Refused before the first check: no line about any file has been printed.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.said) << r.err;
}

// The secret key is refused by its form: its line has 128 digits, and a public key has 64.
INSTANTIATE_TEST_SUITE_P(
    Lines, VerifyUsage,
    ::testing::Values(
        verify_usage{"no path", {"verify"}, "vokar: не указан ни один файл итогов или каталог"},
        verify_usage{"a key option without its file", {"verify", "sa", "--key"},
                     "vokar: после --key нужен файл открытых ключей"},
        verify_usage{"a key file that does not exist", {"verify", "--key", "none.pub", "sa"},
                     "vokar: none.pub: нет такого файла или каталога"},
        verify_usage{"a key file that holds no key", {"verify", "--key", "bad.pub", "sa"},
                     "vokar: bad.pub: строка 1: не открытый ключ vokar (64 шестнадцатеричные цифры в строке, как в "
                     "vokar.pub)"},
        verify_usage{"a secret key given for the public one", {"verify", "--key", "key1", "sa"},
                     "vokar: key1: строка 1: не открытый ключ vokar (64 шестнадцатеричные цифры в строке, как в "
                     "vokar.pub)"},
        verify_usage{"an unknown option", {"verify", "--all", "sa"}, "vokar: неизвестный ключ: --all"}),
    by_name{});

// The missing path does not stop the other's checks. "sa" alone would give 1 here, as no --key was
// given; the path that cannot be read raises it to 2.
TEST_F(Results, VerifyChecksEveryMachineGivenAndSaysWhichCannotBeRead) {
  make_key("key1");
  hold("sa", ballot_dat("Сидоров"), a_voters, false, "key1");
  cli_result r = vokar({"verify", "sa", "nothing"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("sa/vokar.log: поданные бюллетени: OK"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "vokar: nothing: нет такого файла или каталога\n");
}

// ---- one count a directory ------------------------------------------------------------

// The times of a log's ballot_cast lines, in order.
std::vector<std::string> cast_times(const std::string& log) {
  std::vector<std::string> times;
  for (const std::string& l : lines_of(file(log)))
    if (l.find("\"event\":\"ballot_cast\"") != std::string::npos) {
      // Steps over the 8 characters of the field's name and its opening quote; the value ends at
      // the next quote.
      std::size_t at = l.find("\"time\":\"") + 8;
      times.push_back(l.substr(at, l.find('"', at) - at));
    }
  return times;
}

// A trial ended with one voter, then the election ended with three: README's
// workflow copies this directory and runs results on it.
TEST_F(Results, ADirectoryOfSeveralCountsIsRefusedEachNamedAndOneGivenByNameIsTaken) {
  // Two elections in one directory: the first leaves vokar.old, the second, as that name is taken,
  // vokar.old2, and both write to the same log.
  hold("m", ballot_dat("Сидоров"), {"+++"});
  hold("m", ballot_dat("Сидоров"), b_voters);
  ASSERT_TRUE(exists("m/vokar.old2"));
  std::vector<std::string> times = cast_times("m/vokar.log");
  // One cast from the first count and three from the second. times[0] is thus the last cast of the
  // first count and times[3] that of the second.
  ASSERT_EQ(times.size(), 4u);
  const std::string listed = "vokar: m: в каталоге 2 файла итогов, какой брать - не ясно; укажите файл итогов по имени:\n"
                             "  m/vokar.old: голосовали 1, последний бюллетень " + times[0] + ", итоги закрыты\n"
                             "  m/vokar.old2: голосовали 3, последний бюллетень " + times[3] + ", итоги закрыты\n";
  // Both commands refuse the directory with the same words. `verify` differs only in printing its
  // number of failed checks as well.
  for (const char* command : {"results", "verify"}) {
    cli_result r = vokar({command, "m"});
    EXPECT_EQ(r.status, 2) << command;
    EXPECT_EQ(r.out, std::string(command) == "verify" ? "Не пройдено проверок: 1.\n" : "") << command;
    EXPECT_EQ(r.err, listed) << command;
  }
  cli_result r = vokar({"results", "--format", "json", "m/vokar.old2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"voters\": 3,"), std::string::npos) << r.out;
  // The log holds four casts, yet the second count is matched with its own three.
  r = vokar({"verify", "m/vokar.old2"});
  EXPECT_NE(r.out.find("m/vokar.log: поданные бюллетени: OK (3, как в файле итогов)\n"), std::string::npos) << r.out;
  // The two counts of one machine are not added up either: one log, one first start.
  r = vokar({"results", "m/vokar.old", "m/vokar.old2"});
  // 1 and not 2: both files could be read, and it is adding them up that is refused.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vokar: m/vokar.old2: одна машина с m/vokar.old (журнал начат тем же первым запуском: файлы одной "
                   "машины)\n");

  // Started again and the ballot loaded: the new count under way beside the ended ones.
  hold("m", ballot_dat("Сидоров"), {}, false, "", false);
  // The directory is refused again, now because of a third count with no voters yet. It is listed
  // first, with words in place of the time of a last ballot.
  r = vokar({"results", "m"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("vokar: m: в каталоге 3 файла итогов"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("  m/vokar.sav: голосовали 0, бюллетеней не было, итоги не закрыты: в меню\n  m/vokar.old: "),
            std::string::npos)
      << r.err;
}

// ---- the commission's keys -------------------------------------------------------------

// A public key's fingerprint, from its file, as people are shown it.
std::string pub_fingerprint(const std::string& pub) {
  // The same digits as key_fingerprint() gives, but from the .pub file, so it also works for a key
  // with which no count was signed.
  unsigned char key[32], digest[crypto_hash_sha256_BYTES];
  sodium_hex2bin(key, sizeof key, file(pub).c_str(), 64, nullptr, nullptr, nullptr);
  crypto_hash_sha256(digest, key, sizeof key);
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  std::string s;
  // A blank after the 4th, 8th and 12th digit and none after the 16th.
  for (int i = 0; i < 16; ++i) s += static_cast<char>(std::toupper(static_cast<unsigned char>(hex[i]))), s += i % 4 == 3 && i < 15 ? " " : "";
  return s;
}

// A count's totals raised and the file signed again with a key of one's
// own, its key line and CRC written to match: a good signature, not the
// machine's.
void raise_and_sign_again(const std::string& count, const std::string& secret_key) {
  // Fits a file whose first candidate has 1 vote for, as those of `b_voters` do: the search is for
  // the label alone, but the digit behind it is replaced as a 1.
  std::string t = file(count);
  std::size_t at = t.find(cp("ИТОГ 1.1 ЗА "));
  ASSERT_NE(at, std::string::npos);
  t.replace(at, cp("ИТОГ 1.1 ЗА 1").size(), cp("ИТОГ 1.1 ЗА 2"));  // and the voters with it
  at = t.find(cp("ГОЛОСОВАЛИ: ")) + cp("ГОЛОСОВАЛИ: ").size();
  // One more voter to go with the one more vote; without this the totals would be beyond the
  // voters, and the file refused for that. The digit is simply counted up, so the number must not
  // end in 9.
  t[at] = static_cast<char>(t[at] + 1);
  unsigned char sk[crypto_sign_SECRETKEYBYTES], sig[crypto_sign_BYTES];
  sodium_hex2bin(sk, sizeof sk, file(secret_key).c_str(), 2 * sizeof sk, nullptr, nullptr, nullptr);
  char hex[2 * crypto_sign_BYTES + 1];
  // libsodium keeps the public key in the last 32 bytes of the 64-byte secret key. 65 is their 64
  // digits and the NUL.
  sodium_bin2hex(hex, 65, sk + 32, 32);  // the public half
  std::size_t key = t.find(cp("КЛЮЧ: ")) + cp("КЛЮЧ: ").size();
  // Must come before the signing, because the key line is part of the bytes signed.
  t.replace(key, 64, hex);
  std::size_t signature = t.find(cp("ПОДПИСЬ: "));
  // What is signed is the whole text before the signature's label.
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(t.data()), signature, sk);
  sodium_bin2hex(hex, sizeof hex, sig, sizeof sig);
  // The signature's 64 bytes are 128 digits, the same length as the old one, so the lines behind
  // it stay where they are.
  t.replace(signature + cp("ПОДПИСЬ: ").size(), 128, hex);
  // The checksum comes last, over the file with its new signature.
  write_file(count, with_crc(t));
}

// One run of `results` with or without the commission's list of keys.
struct keys_case {
  std::string name;
  std::vector<std::string> args;  // after the command's name
  std::function<void()> tamper;
  int status;
  std::vector<std::string> said;  // results' messages, in order; {} for none
};
void PrintTo(const keys_case& c, std::ostream* os) { *os << c.name; }
class CommissionKeys : public Results, public ::testing::WithParamInterface<keys_case> {};

// The fingerprints are only known once the keys are made: @1, @2, @3 stand for key1, key2, key3.
std::string with_fingerprints(std::string s) {
  // Replaces every mark, two characters at a time. A fingerprint holds only hex digits and blanks,
  // so no new mark can appear and the search ends.
  for (int k = 1; k <= 3; ++k)
    for (std::size_t at; (at = s.find("@" + std::to_string(k))) != std::string::npos;)
      s.replace(at, 2, pub_fingerprint("key" + std::to_string(k) + ".pub"));
  return s;
}

TEST_P(CommissionKeys, EveryCountSignedByAListedKeyEachKeyOnce) {
  const keys_case& c = GetParam();
  hold_all();
  // key3 is in no list. It must be made before `tamper`, which signs with it in some of the cases.
  make_key("key3");
  // The keys one a line, with a comment line before them that the program has to skip.
  write_file("keys12", "# the commission's list\n" + file("key1.pub") + file("key2.pub"));
  if (c.tamper) c.tamper();
  std::vector<std::string> args = {"results"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  cli_result r = vokar(args);
  EXPECT_EQ(r.status, c.status) << r.err;
  std::size_t from = 0;
  for (const std::string& said : c.said) {
    std::string s = with_fingerprints(said);
    std::size_t at = r.err.find(s, from);
    EXPECT_NE(at, std::string::npos) << "'" << s << "' not in:\n" << r.err;
    if (at != std::string::npos) from = at + s.size();
  }
  if (c.said.empty()) {
    EXPECT_EQ(r.err, "");
  }
  // There is output exactly when the status is 0: a failed check of the keys prints no sums.
  EXPECT_EQ(r.out.empty(), c.status != 0);
}

// The cases go both ways through the list: a count signed by a key outside it, and a key in it
// that signed no count. The re-signed file fails on both, as its proper key is then missing.
INSTANTIATE_TEST_SUITE_P(
    Lists, CommissionKeys,
    ::testing::Values(
        keys_case{"all present, one file with two keys", {"--key", "keys12", "sa", "sb"}, nullptr, 0, {}},
        keys_case{"all present, a file a key", {"--key", "key1.pub", "--key=key2.pub", "sa", "sb"}, nullptr, 0, {}},
        keys_case{"a key listed in two files counts once", {"--key", "keys12", "--key", "key1.pub", "sa", "sb"},
                  nullptr, 0, {}},
        keys_case{"one machine missing", {"--key", "keys12", "sa"}, nullptr, 1,
                  {"vokar: keys12: машина с ключом @2 не сдана: ни один файл итогов им не подписан\n"}},
        keys_case{"one count re-signed with another key after its totals were raised",
                  {"--key", "keys12", "sa", "sb"},
                  [] { raise_and_sign_again("sb/vokar.old", "key3"); },
                  1,
                  {"vokar: sb/vokar.old: подписан ключом @3, которого нет среди ключей комиссии (--key)\n",
                   "vokar: keys12: машина с ключом @2 не сдана"}},
        keys_case{"the same re-signed count without the list is taken: only the list tells",
                  {"sa", "sb"},
                  [] { raise_and_sign_again("sb/vokar.old", "key3"); },
                  0,
                  {}},
        keys_case{"one key twice", {"--key", "keys12", "sa", "sb", "sa2"}, nullptr, 1,
                  {"vokar: sa2/vokar.old: подписан ключом той же машины, что и sa/vokar.old\n"}},
        keys_case{"an unsigned count beside the list", {"--key", "keys12", "sa", "sb", "a"}, nullptr, 1,
                  {"vokar: a/vokar.old: файл без подписи, а ключи комиссии заданы (--key)\n"}},
        keys_case{"a key file with a line that is no key", {"--key", "bad", "sa"},
                  [] { write_file("bad", file("key1.pub") + "ssh-ed25519 AAAA\n"); }, 2,
                  {"vokar: bad: строка 2: не открытый ключ vokar"}},
        keys_case{"a key file with no key", {"--key", "empty", "sa"}, [] { write_file("empty", "# none yet\n"); }, 2,
                  {"vokar: empty: в файле нет ни одного открытого ключа\n"}}),
    by_name{});

TEST_F(Results, VerifyWithTheListNamesTheKeyOfEachCountTheOneUsedTwiceAndTheOneMissing) {
  hold_all();
  write_file("keys12", file("key1.pub") + file("key2.pub"));
  cli_result r = vokar({"verify", "--key", "keys12", "sa", "sb"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("sa/vokar.old: ключ комиссии: OK (" + pub_fingerprint("key1.pub") + " из keys12)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("sb/vokar.old: ключ комиссии: OK (" + pub_fingerprint("key2.pub") + " из keys12)\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("Все проверки пройдены.\n"), std::string::npos);

  // "sa2" is signed with key1 again, which leaves key2 without a count: two faults from one wrong
  // file.
  r = vokar({"verify", "--key", "keys12", "sa", "sa2"});
  EXPECT_EQ(r.status, 1);
  std::size_t twice = r.out.find("sa2/vokar.old: ключ комиссии: ОШИБКА: ключом " + pub_fingerprint("key1.pub") +
                                 " уже подписан sa/vokar.old: у одной машины два файла итогов\n");
  std::size_t missing = r.out.find("keys12: ключи комиссии: ОШИБКА: машина с ключом " + pub_fingerprint("key2.pub") +
                                   " не сдана: ни один файл итогов им не подписан\n");
  EXPECT_NE(twice, std::string::npos) << r.out;
  EXPECT_NE(missing, std::string::npos) << r.out;
  // The faults of single files come first. A key can be called missing only after all the files
  // have been seen.
  EXPECT_LT(twice, missing);
  EXPECT_NE(r.out.find("Не пройдено проверок: 2.\n"), std::string::npos) << r.out;
}

// ---- copies of one machine's count ------------------------------------------------------

TEST_F(Results, CopiesOfAnUnsignedCountAreOneMachine) {
  hold_all();
  write_file("copy.sav", file("b/vokar.old"));
  // Real copies and not links, so they are different files to the system. b-copy has its log
  // beside it, and copy2.sav shares the log of "b".
  ASSERT_EQ(std::system("cp -a b b-copy && cp b/vokar.old b/copy2.sav"), 0);
  struct copy_case {
    std::vector<std::string> paths;
    std::string said;
  };
  // The file given first is the one referred to, be it the original or a copy; the last case
  // compares two copies with no original among them.
  const copy_case cases[] = {
      {{"b", "copy.sav"}, "vokar: copy.sav: одна машина с b/vokar.old (та же последняя запись журнала: копия одного "
                          "файла итогов)\n"},
      {{"a", "b", "b-copy"}, "vokar: b-copy/vokar.old: одна машина с b/vokar.old (та же последняя запись журнала: "
                             "копия одного файла итогов)\n"},
      {{"copy.sav", "b/copy2.sav"}, "vokar: b/copy2.sav: одна машина с copy.sav (та же последняя запись журнала: "
                                    "копия одного файла итогов)\n"},
  };
  for (const copy_case& c : cases) {
    std::vector<std::string> args = {"results"};
    args.insert(args.end(), c.paths.begin(), c.paths.end());
    cli_result r = vokar(args);
    EXPECT_EQ(r.status, 1) << c.said;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // verify says so on a line of its own.
  cli_result r = vokar({"verify", "b", "b-copy"});
  EXPECT_NE(r.out.find("b-copy/vokar.old: одна машина: ОШИБКА: та же машина, что и b/vokar.old (та же последняя "
                       "запись журнала: копия одного файла итогов)\n"),
            std::string::npos)
      << r.out;
}

// ---- what is no count file -----------------------------------------------------------------

TEST_F(Results, ALogOrAReportGivenAsACountIsNoCountFileNotATamperedOne) {
  hold("a", ballot_dat("Сидоров"), a_voters);
  // The machine's other three files, each of them text that the same program works with.
  for (const char* name : {"a/vokar.log", "a/vokar.rep", "a/vokar.dat"}) {
    cli_result r = vokar({"results", name});
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.err, std::string("vokar: ") + name + ": не файл итогов vokar (не vokar.sav, не vokar.old и не их копия)\n");
    r = vokar({"verify", name});
    EXPECT_NE(r.out.find(std::string(name) + ": CRC-32: ОШИБКА: не файл итогов vokar"), std::string::npos) << r.out;
    // A failed checksum would suggest a count that was changed, so these files must not be
    // described that way.
    EXPECT_EQ(r.out.find("контрольная сумма"), std::string::npos) << r.out;
  }
}

// ---- the state a count was left in --------------------------------------------------------

TEST_F(Results, EachCountsStateInTextJsonCsvAndVerify) {
  hold("ended", ballot_dat("Сидоров"), a_voters);
  hold("menu", ballot_dat("Сидоров"), b_voters, false, "", false);
  hold("booth", ballot_dat("Сидоров"), b_voters, true);
  // A voter cast and the program stopped before the code was typed.
  ASSERT_EQ(::mkdir("locked", 0700), 0);
  // Done by hand, as hold() plays the code after each voter and cannot stop between the cast and
  // the code.
  ASSERT_EQ(::chdir("locked"), 0);
  restart_program();
  write_file("vokar.dat", ballot_dat("Сидоров"));
  choose_file();
  down();
  enter();
  // The cast is the last stroke: the program is left waiting for the code, and that is the state
  // "locked".
  esc();
  run();
  ASSERT_EQ(::chdir(dir.c_str()), 0);

  // `file` is the count file the directory stands for, `key` the state's word in CSV and JSON,
  // `text` its wording for people.
  struct state_case {
    std::string machine, file, key, text;
  };
  const state_case states[] = {
      {"ended", "ended/vokar.old", "ended", "итоги закрыты"},
      {"menu", "menu/vokar.sav", "menu", "итоги не закрыты: в меню"},
      {"booth", "booth/vokar.sav", "booth", "итоги не закрыты: избиратель в кабине"},
      {"locked", "locked/vokar.sav", "locked", "итоги не закрыты: заперто"},
  };
  std::vector<std::string> all = {"results", "--by-machine", "--format", "csv"};
  for (const state_case& s : states) all.push_back(s.machine);
  cli_result csv = vokar(all);
  ASSERT_EQ(csv.status, 0) << csv.err;
  auto rows = csv_rows(csv.out);
  ASSERT_EQ(rows.size(), 4u);
  // The sum's nine columns and five for each of the four files, 29 in all.
  ASSERT_EQ(rows[0].size(), 9u + 5 * 4) << csv.out;
  ASSERT_EQ(rows[1].size(), rows[0].size()) << csv.out;
  // Index 3 is the value of --format; the rest of the line is used as it is.
  all[3] = "json";
  cli_result json = vokar(all);
  cli_result text = vokar({"results", "ended", "menu", "booth", "locked"});
  for (int i = 0; i < 4; ++i) {
    const state_case& s = states[i];
    EXPECT_NE(text.out.find(" " + std::to_string(i + 1) + ". " + s.file + ": голосовали "), std::string::npos);
    EXPECT_NE(text.out.find(s.text + "\n"), std::string::npos) << text.out;
    EXPECT_NE(json.out.find("{\"file\": \"" + s.file + "\", \"key\": null, \"key_fingerprint\": null, \"format\": 2, "
                            "\"voters\": "),
              std::string::npos);
    EXPECT_NE(json.out.find("\"state\": \"" + s.key + "\"}"), std::string::npos) << json.out;
    // A file's state is the last of its five columns: 13, 18, 23 and 28.
    EXPECT_EQ(rows[0][13 + 5 * i], "Состояние: " + s.file);
    EXPECT_EQ(rows[1][13 + 5 * i], s.key);
    cli_result v = vokar({"verify", s.machine});
    // Only the ended count is OK. The other three are marked as needing attention, with the same
    // words as in the text.
    std::string line = s.file + ": состояние: " + (i == 0 ? "OK (" + s.text + ")" : "ВНИМАНИЕ: " + s.text) + "\n";
    EXPECT_NE(v.out.find(line), std::string::npos) << line << " not in\n" << v.out;
    if (i > 0) {
      EXPECT_NE(csv.err.find("vokar: " + s.file + ": предупреждение: "), std::string::npos) << csv.err;
    }
  }
  // One state that differs is enough for the sum as a whole; the ended file itself draws no
  // warning, as the next check makes sure.
  EXPECT_EQ(rows[1][8], "mixed");
  EXPECT_EQ(csv.err.find("ended/vokar.old"), std::string::npos) << csv.err;
}

// ---- output that stays inert ---------------------------------------------------------------

std::string without_cr(std::string s) {
  // ssconvert's line ends are not what is tested, so they are brought to bare line feeds before
  // lines_of() and the comparison.
  std::erase(s, '\r');
  return s;
}

// Names a spreadsheet would run as formulas, read back by Python's csv
// module and by gnumeric's ssconvert: each stays the text it is.
TEST_F(Results, CsvCellsAreTextNotFormulasInPythonAndInASpreadsheet) {
  // Names beginning with each sign that could start a formula, then a plain negative number and an
  // ordinary name, which must both come through unchanged.
  const std::vector<std::string> cells = {"=1+2", "+7", "@SUM(A1:A2)", "-1+2", "-5", "Иванов"};
  std::string dat = "1\r\n" + cp("=HYPERLINK(\"x\")") + "\r\n" + std::to_string(cells.size()) + "\r\n";
  for (const std::string& n : cells) dat += cp(n) + "\r\n";
  hold("a", dat, {"+++---"});
  cli_result r = vokar({"results", "--format", "csv", "a"});
  ASSERT_EQ(r.status, 0) << r.err;
  write_file("out.csv", r.out);
  auto rows = csv_rows(r.out);
  ASSERT_EQ(rows.size(), cells.size() + 1);
  EXPECT_EQ(rows[1][1], "'=HYPERLINK(\"x\")");
  // An apostrophe stands before each text that could be calculated. "-1+2" gets one and "-5" does
  // not: a number alone calculates nothing.
  const std::vector<std::string> written = {"'=1+2", "'+7", "'@SUM(A1:A2)", "'-1+2", "-5", "Иванов"};
  for (std::size_t k = 0; k < cells.size(); ++k) EXPECT_EQ(rows[k + 1][3], written[k]);
#ifdef VOKAR_PYTHON
  // Prints the fourth column without the heading. The file is opened with newline="" so that the
  // csv module sees the line ends itself.
  std::string read_back = std::string(VOKAR_PYTHON) +
                          " -c 'import csv,sys; rows=list(csv.reader(open(sys.argv[1],encoding=\"utf-8\",newline=\"\")));"
                          " sys.stdout.write(\"\\n\".join(r[3] for r in rows[1:]))' out.csv >python.txt";
  ASSERT_EQ(std::system(read_back.c_str()), 0);
  std::string expected;
  for (const std::string& w : written) expected += (expected.empty() ? "" : "\n") + w;
  EXPECT_EQ(file("python.txt"), expected);
#endif
#ifdef VOKAR_SSCONVERT
  // The spreadsheet's own reading, written out as its cells show: the
  // apostrophe marks text and is not shown; a formula would show its value.
  write_file("formula.csv", "=1+2\r\n");
  // First a formula without an apostrophe, to show that the converter does calculate: it must give
  // 3.
  ASSERT_EQ(std::system(VOKAR_SSCONVERT " formula.csv formula.txt >/dev/null 2>&1"), 0);
  ASSERT_EQ(without_cr(file("formula.txt")), "3\n") << "ssconvert does not evaluate a formula: the check below would prove nothing";
  ASSERT_EQ(std::system(VOKAR_SSCONVERT " out.csv shown.txt >/dev/null 2>&1"), 0);
  auto shown_lines = lines_of(without_cr(file("shown.txt")));
  ASSERT_EQ(shown_lines.size(), cells.size() + 1) << file("shown.txt");
  for (std::size_t k = 0; k < cells.size(); ++k) {
    std::string line = shown_lines[k + 1];
    // The commas on both sides make it the whole cell: a name that was calculated, or one shown
    // with its apostrophe, would not match.
    EXPECT_NE(line.find("," + cells[k] + ","), std::string::npos) << line;
  }
  EXPECT_NE(shown_lines[1].find("=HYPERLINK"), std::string::npos) << shown_lines[1];
#else
  GTEST_SKIP() << "no ssconvert (gnumeric): the spreadsheet's reading not checked";
#endif
}

// A directory whose name would drive the terminal or split a line: shown
// as ls -b shows it, in the text and in every message.
TEST_F(Results, FileNamesWithControlsAreShownEscapedInTextAndMessages) {
  // An escape character, a line feed, and a byte that is not valid UTF-8.
  const std::string names[] = {"room\x1b[8m1", "line\nbreak", "bad\xff"};
  // The line feed has its short form, and the other two are written as three octal digits: 0x1b is
  // 033 and 0xff is 377.
  const std::string shown_as[] = {"room\\033[8m1", "line\\nbreak", "bad\\377"};
  for (int i = 0; i < 3; ++i) {
    hold(names[i], ballot_dat("Сидоров"), a_voters);
    cli_result r = vokar({"results", names[i]});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" 1. " + shown_as[i] + "/vokar.old: голосовали 4"), std::string::npos) << r.out;
    cli_result v = vokar({"verify", names[i]});
    EXPECT_NE(v.out.find(shown_as[i] + "/vokar.old: CRC-32: OK\n"), std::string::npos) << v.out;
    EXPECT_NE(v.out.find(shown_as[i] + "/vokar.log: цепочка журнала: OK"), std::string::npos) << v.out;
    // A path that does not exist inside the same directory, so the name also passes through an
    // error message.
    cli_result missing = vokar({"results", names[i] + "/none"});
    EXPECT_EQ(missing.err, "vokar: " + shown_as[i] + "/none: нет такого файла или каталога\n");
    // None of the three outputs may hold the raw bytes, nor the name in its raw form anywhere.
    for (const std::string* s : {&r.out, &v.out, &missing.err}) {
      EXPECT_EQ(s->find('\x1b'), std::string::npos);
      EXPECT_EQ(s->find("\xff"), std::string::npos);
      EXPECT_EQ(s->find(names[i]), std::string::npos);
    }
    // JSON keeps the name itself, escaped by its own rules.
    cli_result json = vokar({"results", "--format", "json", names[i]});
    EXPECT_EQ(json.out.find('\x1b'), std::string::npos);
  }
}

}  // namespace

// ---- faults of the disk, through the file layer's table of calls -------------------------

// The file a fault strikes, by the end of its path, and its descriptor.
std::string struck_name;
// -1 until the file is opened. The test reads it afterwards to see whether the fault had anything
// to strike.
int struck_fd = -1;

// Opens as usual and only remembers the descriptor; the fault itself comes from the replaced read
// or fstat.
int open_noting_struck(const char* path, int flags, mode_t mode) {
  int fd = ::open(path, flags, mode);
  std::string p = path;
  // The length is compared first, since the subtraction would wrap round for a path shorter than
  // the name.
  if (p.size() >= struck_name.size() && p.compare(p.size() - struck_name.size(), struck_name.size(), struck_name) == 0)
    struck_fd = fd;
  return fd;
}

// A file that is there and opens, but whose read or identity fails with an I/O error.
struct disk_fault {
  std::string name;
  std::vector<std::string> args;
  std::string file;      // the end of the path of the file struck
  bool identity_fails;   // its fstat fails, not its reads
  int status;
  std::string err;       // the messages, whole
  std::string out_has;   // a line of the output
};
void PrintTo(const disk_fault& c, std::ostream* os) { *os << c.name; }
class DiskFault : public Results, public ::testing::WithParamInterface<disk_fault> {
 protected:
  void TearDown() override {
    // Restores the calls even when an assertion has ended the test early, and before the base
    // class does its own part.
    pc::disk::io = pc::disk::system_calls;
    Results::TearDown();
  }
};

TEST_P(DiskFault, IsSaidAndNeverTakenForAResult) {
  const disk_fault& c = GetParam();
  make_key("key1");
  hold("sa", ballot_dat("Сидоров"), a_voters, false, "key1");
  // Set only after the election: the machine's own writing and reading must go through without a
  // fault.
  struck_name = c.file;
  struck_fd = -1;
  pc::disk::io.open = open_noting_struck;
  if (c.identity_fails)
    pc::disk::io.fstat = [](int fd, struct stat* st) {
      // Only the struck file fails; all other descriptors get the real call. The functions capture
      // nothing, which is why the descriptor is kept in a global.
      if (fd != struck_fd) return ::fstat(fd, st);
      errno = EIO;
      return -1;
    };
  else
    pc::disk::io.read = [](int fd, void* buf, size_t size) -> ssize_t {
      if (fd != struck_fd) return ::read(fd, buf, size);
      errno = EIO;
      return -1;
    };
  cli_result r = vokar(c.args);
  // Put back as soon as the run is over, before anything is checked.
  pc::disk::io = pc::disk::system_calls;
  // Without this, a program that read the file by some other way would never meet the fault.
  EXPECT_NE(struck_fd, -1) << "the file was not opened through the file layer";
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, c.err);
  if (c.out_has.empty()) EXPECT_EQ(r.out, "");
  else EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
}

// A log that cannot be read is a failed check, status 1, told among the results; a count or a key
// file that cannot be read is status 2 and goes to the messages.
INSTANTIATE_TEST_SUITE_P(
    Faults, DiskFault,
    ::testing::Values(
        disk_fault{"results, the count file's read", {"results", "sa"}, "sa/vokar.old", false, 2,
                   "vokar: sa/vokar.old: не читается\n", ""},
        disk_fault{"results, the count file's identity", {"results", "sa/vokar.old"}, "sa/vokar.old", true, 2,
                   "vokar: sa/vokar.old: не читается\n", ""},
        disk_fault{"verify, the count file's read", {"verify", "sa"}, "sa/vokar.old", false, 2,
                   "vokar: sa/vokar.old: не читается\n", "Не пройдено проверок: 1.\n"},
        disk_fault{"verify, the log's read", {"verify", "sa"}, "sa/vokar.log", false, 1, "",
                   "sa/vokar.log: цепочка журнала: ОШИБКА: не читается\n"},
        disk_fault{"verify, the key file's read", {"verify", "--key", "key1.pub", "sa"}, "key1.pub", false, 2,
                   "vokar: key1.pub: не читается\n", ""}),
    by_name{});

// ---- signatures checked ahead on several threads ----------------------------------

struct ahead_case {
  std::string name;
  std::vector<std::string> args;  // after "results"
  int status;                     // as one thread alone gives it
  std::string said;               // in its messages; "" for none
};
void PrintTo(const ahead_case& c, std::ostream* os) { *os << c.name; }
class SignaturesAhead : public Results, public ::testing::WithParamInterface<ahead_case> {};

// Good, edited, re-signed and unsigned counts, by directory and by file:
// the words, the order they come in and the status do not depend on how
// many threads checked the signatures ahead.
TEST_P(SignaturesAhead, SayTheSameAsOneCheckAfterAnother) {
  const ahead_case& c = GetParam();
  hold_all();
  // Four copies of one count, each raised and signed with a key of its own: every signature is
  // good, yet all go back to the log of "sb", so two of them together are one machine.
  for (int k = 3; k <= 6; ++k) {
    std::string key = "key" + std::to_string(k), copy = "resigned" + std::to_string(k) + ".sav";
    make_key(key);
    write_file(copy, file("sb/vokar.old"));
    raise_and_sign_again(copy, key);
  }
  write_file("edited.sav", file("sa2/vokar.old"));
  // One vote moved from against to for: the number of marks stays right and so does the CRC-32,
  // which leaves the signature as the only check that fails.
  edit_and_close_again("edited.sav", "ИТОГ 1.1 ЗА 1 ПРОТИВ 1", "ИТОГ 1.1 ЗА 2 ПРОТИВ 0");
  std::vector<std::string> args = {"results"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  // 0 gives the run all the others are measured by, and it is checked against the case's own
  // status and words first.
  cli::signature_threads = 0;
  cli_result alone = vokar(args);
  EXPECT_EQ(alone.status, c.status) << alone.err;
  if (c.said.empty()) {
    EXPECT_EQ(alone.err, "");
  } else {
    EXPECT_NE(alone.err.find(c.said), std::string::npos) << alone.err;
  }
  // One thread, several, and -1, the value the setting is put back to at the end.
  for (int threads : {1, 2, 4, -1}) {
    SCOPED_TRACE(threads);
    cli::signature_threads = threads;
    // Threads finish in a different order from one run to the next, so each setting is tried three
    // times and the whole output compared, not only the status.
    for (int round = 0; round < 3; ++round) {
      cli_result ahead = vokar(args);
      EXPECT_EQ(ahead.status, alone.status);
      EXPECT_EQ(ahead.out, alone.out);
      EXPECT_EQ(ahead.err, alone.err);
    }
  }
  // The setting outlives the test, so it is put back for those that come after.
  cli::signature_threads = -1;
}

// The mixes place faults among good files, so that a result arriving early or late would show as a
// changed order of messages. The last one has 18 paths, some of them repeated.
const ahead_case ahead_cases[] = {
    {"good and re-signed, by directory and by file", {"sa", "resigned3.sav", "sb/vokar.old", "resigned4.sav"}, 1,
     "одна машина"},
    {"two good ones taken", {"--format", "json", "sa", "sb"}, 0, ""},
    {"an edited count among good and re-signed",
     {"resigned5.sav", "sa", "edited.sav", "resigned6.sav", "sb", "resigned3.sav"}, 1, "подпись не совпадает"},
    {"unsigned, missing and signed mixed",
     {"a", "sa", "nothing", "edited.sav", "b", "sb", "sa2", "resigned4.sav", "booth", "resigned5.sav", "resigned6.sav",
      "resigned3.sav", "other", "sa", "sb/vokar.old", "a/vokar.old", "running", "resigned4.sav"},
     2, "nothing: нет такого файла"},
};
INSTANTIATE_TEST_SUITE_P(Mixes, SignaturesAhead, ::testing::ValuesIn(ahead_cases), by_name{});
