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

#include "cli.h"
#include "disk.h"
#include "output.h"
#include "harness.h"
#include "vokar.h"

namespace {

using namespace harness;

// Two topics, three candidates; the second ballot differs in one name.
std::string ballot_dat(const std::string& mayor) {
  return "2\r\n" + cp("Совет") + "\r\n" + cp("Мэр") + "\r\n2\r\n" + cp("Иванов") + "\r\n" + cp("Петров") +
         "\r\n1\r\n" + cp(mayor) + "\r\n";
}
const std::string names[3] = {"Иванов", "Петров", "Сидоров"};

// A voter's ballot: a mark a candidate, in order: '+' for, '-' against,
// '0' abstain.
using ballot = std::string;

struct totals {
  int yes[3]{}, no[3]{}, vozd[3]{};
  int voters = 0;
};
totals count_of(const std::vector<ballot>& voters) {
  totals t;
  for (const ballot& b : voters) {
    ++t.voters;
    for (int k = 0; k < 3; ++k) ++(b[k] == '+' ? t.yes : b[k] == '-' ? t.no : t.vozd)[k];
  }
  return t;
}

struct cli_result {
  int status;
  std::string out, err;
};

// The command line run in process, as main runs it.
cli_result vokar(std::vector<std::string> args) {
  args.insert(args.begin(), "vokar");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  char *out_text = nullptr, *err_text = nullptr;
  size_t out_len = 0, err_len = 0;
  FILE* out = open_memstream(&out_text, &out_len);
  FILE* err = open_memstream(&err_text, &err_len);
  int status = cli::run(static_cast<int>(args.size()), argv.data(), out, err);
  std::fclose(out);
  std::fclose(err);
  cli_result r{status, std::string(out_text, out_len), std::string(err_text, err_len)};
  std::free(out_text);
  std::free(err_text);
  return r;
}

// A count file edited, the CRC-32 line written again over the new bytes.
void edit_and_close_again(const std::string& name, const std::string& from_utf8, const std::string& to_utf8) {
  std::string text = file(name);
  std::size_t at = text.find(cp(from_utf8));
  ASSERT_NE(at, std::string::npos) << utf8(text);
  text.replace(at, cp(from_utf8).size(), cp(to_utf8));
  write_file(name, with_crc(text));
}

// A machine key as vokar.key holds it: the 64 bytes of libsodium's secret
// key in hex, on one line.
void make_key(const std::string& name) {
  ASSERT_GE(sodium_init(), 0);
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  char hex[2 * sizeof sk + 1];
  sodium_bin2hex(hex, sizeof hex, sk, sizeof sk);
  write_file(name, std::string(hex) + "\n");
  sodium_bin2hex(hex, sizeof hex, pk, sizeof pk);
  write_file(name + ".pub", std::string(hex) + "\n");
}

// The first 16 hex digits of a count file's line, as people are shown them.
std::string shown(const std::string& count_file, const std::string& label) {
  std::string text = file(count_file);
  std::size_t at = text.find(cp(label));
  if (at == std::string::npos) return "<none>";
  std::string hex = text.substr(at + cp(label).size(), 16);
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex.substr(0, 4) + " " + hex.substr(4, 4) + " " + hex.substr(8, 4) + " " + hex.substr(12, 4);
}

class Results : public Program {
 protected:
  // Each machine's key is its own, and a machine without one signs nothing.
  Results() { own_key_setting = true; }
  void SetUp() override {
    Program::SetUp();
    setenv("LC_ALL", "C.UTF-8", 1);
  }
  void TearDown() override {
    unsetenv("LC_ALL");
    Program::TearDown();
  }

  // An election held through the whole program in the directory `machine`:
  // the ballot loaded from vokar.dat, each voter let in, marking, casting
  // and the lock opened; then the report to vokar.rep, and a voter left in
  // the booth when asked.
  void hold(const std::string& machine, const std::string& dat, const std::vector<ballot>& voters,
            bool voter_in_booth = false, const std::string& key = "") {
    ASSERT_EQ(::mkdir(machine.c_str(), 0700), 0);
    ASSERT_EQ(::chdir(machine.c_str()), 0);
    restart_program();
    if (!key.empty()) setenv("VOKAR_KEY_FILE", (dir + "/" + key).c_str(), 1);
    write_file("vokar.dat", dat);
    choose_file();
    down();  // "ГОЛОСОВАНИЕ"
    for (const ballot& b : voters) {
      enter();
      for (std::size_t k = 0; k < b.size(); ++k) {
        for (int i = 0; i < (b[k] == '+' ? 0 : b[k] == '-' ? 1 : 2); ++i) enter();
        if (k + 1 < b.size()) down();
      }
      esc();
      line("4082");
    }
    down();  // "О Т Ч Е Т", "Файл"
    enter();
    down();
    enter();
    if (voter_in_booth) {
      up();
      enter();
    }
    run();
    unsetenv("VOKAR_KEY_FILE");
    ASSERT_EQ(::chdir(dir.c_str()), 0);
  }

  // The three elections the cases combine, and one of another ballot.
  void hold_all() {
    hold("a", ballot_dat("Сидоров"), a_voters);
    hold("b", ballot_dat("Сидоров"), b_voters);
    hold("booth", ballot_dat("Сидоров"), b_voters, true);
    hold("other", ballot_dat("Смирнов"), b_voters);
    make_key("key1");
    make_key("key2");
    hold("sa", ballot_dat("Сидоров"), a_voters, false, "key1");
    hold("sb", ballot_dat("Сидоров"), b_voters, false, "key2");
    hold("sa2", ballot_dat("Сидоров"), b_voters, false, "key1");
  }
  const std::vector<ballot> a_voters = {"+++", "-0+", "+-0", "00-"};
  const std::vector<ballot> b_voters = {"0++", "++-", "-+0"};
};

// The rows of the CSV form, by the same rules as any CSV reader (RFC 4180).
std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') quoted = true;
    else if (c == ',') rows.back().push_back(field), field.clear();
    else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      rows.back().push_back(field), field.clear();
      rows.emplace_back();
      ++i;
    } else field += c;
  }
  rows.pop_back();  // after the last line end
  return rows;
}

// ---- the combinations -------------------------------------------------------------

struct combination {
  std::string name;
  std::vector<std::string> paths;
  std::function<void()> tamper;  // what is done to the files first
  int status;
  std::vector<std::string> said;  // in the messages, in this order
  totals sum;                     // when taken (status 0)
};
void PrintTo(const combination& c, std::ostream* os) { *os << c.name; }

class Combinations : public Results, public ::testing::WithParamInterface<combination> {};

totals plus(totals a, const totals& b) {
  for (int k = 0; k < 3; ++k) a.yes[k] += b.yes[k], a.no[k] += b.no[k], a.vozd[k] += b.vozd[k];
  a.voters += b.voters;
  return a;
}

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
  std::size_t from = 0;
  for (const std::string& s : c.said) {
    std::size_t at = r.err.find(s, from);
    EXPECT_NE(at, std::string::npos) << "'" << s << "' not in:\n" << r.err;
    if (at != std::string::npos) from = at + s.size();
  }
  if (c.said.empty()) {
    EXPECT_EQ(r.err, "");
  }
  if (c.status != 0) {
    EXPECT_EQ(r.out, "") << "a refused combination prints no result";
    return;
  }
  auto rows = csv_rows(r.out);
  ASSERT_EQ(rows.size(), 4u) << r.out;
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Тема №", "Тема", "Кандидат №", "Кандидат", "ЗА", "ПРОТИВ",
                                               "ВОЗДЕР.", "Голосовали"}));
  const char* topics[3] = {"1", "1", "2"};
  const char* titles[3] = {"Совет", "Совет", "Мэр"};
  const char* numbers[3] = {"1", "2", "1"};
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(rows[k + 1], (std::vector<std::string>{topics[k], titles[k], numbers[k], names[k],
                                                     std::to_string(c.sum.yes[k]), std::to_string(c.sum.no[k]),
                                                     std::to_string(c.sum.vozd[k]), std::to_string(c.sum.voters)}))
        << "candidate " << k;
}

const totals a_sum = count_of({"+++", "-0+", "+-0", "00-"});
const totals b_sum = count_of({"0++", "++-", "-+0"});

INSTANTIATE_TEST_SUITE_P(
    Machines, Combinations,
    ::testing::Values(
        combination{"one machine", {"a"}, nullptr, 0, {}, a_sum},
        combination{"two machines with the same ballot", {"a", "b/vokar.sav"}, nullptr, 0, {}, plus(a_sum, b_sum)},
        combination{"a copy of a count file is a file of its own",
                    {"a", "copy.sav"},
                    [] { write_file("copy.sav", file("b/vokar.sav")); },
                    0,
                    {},
                    plus(a_sum, b_sum)},
        combination{"the count file an exit from the menu left",
                    {"a", "b"},
                    [] { ::rename("b/vokar.sav", "b/vokar.old"); },
                    0,
                    {},
                    plus(a_sum, b_sum)},
        combination{"different ballots",
                    {"a", "other"},
                    nullptr,
                    1,
                    {"other/vokar.sav: другой бюллетень, чем в a/vokar.sav (отпечаток ", "; тема 2, кандидат 1: другое имя)"},
                    {}},
        combination{"the same file twice", {"a", "b", "a/vokar.sav"}, nullptr, 1,
                    {"a/vokar.sav: тот же файл, что и a/vokar.sav"}, {}},
        combination{"the same file through a link",
                    {"a", "link.sav"},
                    [] { ASSERT_EQ(::link("a/vokar.sav", "link.sav"), 0); },
                    1,
                    {"link.sav: тот же файл, что и a/vokar.sav"},
                    {}},
        combination{"a damaged file",
                    {"a", "b"},
                    [] {
                      std::string t = file("b/vokar.sav");
                      t[t.find(cp("ЗА 1"))] ^= 1;
                      write_file("b/vokar.sav", t);
                    },
                    1,
                    {"b/vokar.sav: контрольная сумма (CRC-32) не совпадает"},
                    {}},
        combination{"a file cut short",
                    {"a", "b"},
                    [] { write_file("b/vokar.sav", file("b/vokar.sav").substr(0, 100)); },
                    1,
                    {"b/vokar.sav: контрольная сумма (CRC-32) не совпадает"},
                    {}},
        combination{"totals beyond the voters, CRC made again",
                    {"a", "b"},
                    [] { edit_and_close_again("b/vokar.sav", "ИТОГ 1.2 ЗА 3", "ИТОГ 1.2 ЗА 4"); },
                    1,
                    {"b/vokar.sav: строка 9: у кандидата отметок больше, чем голосовавших"},
                    {}},
        combination{"a negative total, CRC made again",
                    {"a", "b"},
                    [] { edit_and_close_again("b/vokar.sav", "ИТОГ 1.1 ЗА 1", "ИТОГ 1.1 ЗА -1"); },
                    1,
                    {"b/vokar.sav: строка 8: отрицательное число в итогах"},
                    {}},
        combination{"two signed machines", {"sa", "sb"}, nullptr, 0, {}, plus(a_sum, b_sum)},
        combination{"two files signed with the same key", {"sa", "sb", "sa2"}, nullptr, 1,
                    {"sa2/vokar.sav: подписан ключом той же машины, что и sa/vokar.sav"}, {}},
        combination{"a signed file edited, CRC made again",
                    {"sa", "sb"},
                    [] { edit_and_close_again("sb/vokar.sav", "ИТОГ 1.1 ЗА 1 ПРОТИВ 1", "ИТОГ 1.1 ЗА 2 ПРОТИВ 0"); },
                    1,
                    {"sb/vokar.sav: подпись не совпадает"},
                    {}},
        combination{"an unsigned file beside signed ones", {"sa", "b", "sb"}, nullptr, 1,
                    {"b/vokar.sav: файл без подписи, а подписан sa/vokar.sav"}, {}},
        combination{"a signature taken off, CRC made again, beside a signed file",
                    {"sa", "sb"},
                    [] {
                      std::string t = file("sb/vokar.sav");
                      std::size_t key = t.find(cp("КЛЮЧ: "));
                      edit_and_close_again("sb/vokar.sav", utf8(t.substr(key, t.rfind("CRC-32") - key)), "");
                    },
                    1,
                    {"sb/vokar.sav: файл без подписи, а подписан sa/vokar.sav"},
                    {}},
        combination{"a voter in the booth",
                    {"a", "booth"},
                    nullptr,
                    0,
                    {"booth/vokar.sav: предупреждение: избиратель в кабине"},
                    plus(a_sum, b_sum)},
        combination{"every fault said, not only the first",
                    {"nothing", "a", "other", "a"},
                    nullptr,
                    2,
                    {"nothing: нет такого файла или каталога", "other/vokar.sav: другой бюллетень",
                     "a/vokar.sav: тот же файл"},
                    {}}),
    by_name{});

// ---- the forms ------------------------------------------------------------------------

TEST_F(Results, TextIsTheReportsTableOfTheSumsWithTheMachinesAbove) {
  hold_all();
  cli_result r = vokar({"results", "a", "b"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string expected_head =
      "Отпечаток бюллетеня: " + shown("a/vokar.sav", "ОТПЕЧАТОК: ") + "\n"
      "Файлов итогов: 2, голосовали всего: 7\n"
      " 1. a/vokar.sav: голосовали 4, без подписи\n"
      " 2. b/vokar.sav: голосовали 3, без подписи\n"
      "\n"
      "--------------------------------------------------\n"
      " В голосовании пpиняло участие 7 человек.";
  EXPECT_EQ(r.out.substr(0, expected_head.size()), expected_head) << r.out;
  totals s = plus(a_sum, b_sum);
  for (int k = 0; k < 3; ++k) {
    char row[200];
    int letters = static_cast<int>(names[k].size() / 2);  // two bytes a Cyrillic letter
    std::snprintf(row, sizeof row, "║ %s%*s│%-6d│%-6d│%-5d║\n", names[k].c_str(), 23 - letters, "", s.yes[k],
                  s.no[k], s.vozd[k]);
    EXPECT_NE(r.out.find(row), std::string::npos) << row << " not in\n" << r.out;
  }
  EXPECT_EQ(r.out.find("\r"), std::string::npos);
  EXPECT_EQ(r.out.find("Файл 1:"), std::string::npos);
}

TEST_F(Results, DifferentBallotsAreToldByTheirFingerprints) {
  hold_all();
  cli_result r = vokar({"results", "a", "other"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("(отпечаток " + shown("other/vokar.sav", "ОТПЕЧАТОК: ") + ", там " +
                       shown("a/vokar.sav", "ОТПЕЧАТОК: ") + ";"),
            std::string::npos)
      << r.err;
}

// The key's fingerprint: the first 16 hex digits of the SHA-256 of its 32 bytes.
std::string key_fingerprint(const std::string& count_file) {
  std::string text = file(count_file);
  std::size_t at = text.find(cp("КЛЮЧ: ")) + cp("КЛЮЧ: ").size();
  unsigned char key[32], digest[crypto_hash_sha256_BYTES];
  sodium_hex2bin(key, sizeof key, text.c_str() + at, 64, nullptr, nullptr, nullptr);
  crypto_hash_sha256(digest, key, sizeof key);
  char hex[2 * sizeof digest + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  std::string h(hex, 16);
  for (char& c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return h.substr(0, 4) + " " + h.substr(4, 4) + " " + h.substr(8, 4) + " " + h.substr(12, 4);
}

TEST_F(Results, EachMachineIsShownWithItsKeysFingerprint) {
  hold_all();
  cli_result r = vokar({"results", "sa", "sb"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" 1. sa/vokar.sav: голосовали 4, ключ " + key_fingerprint("sa/vokar.sav") + "\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" 2. sb/vokar.sav: голосовали 3, ключ " + key_fingerprint("sb/vokar.sav") + "\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(key_fingerprint("sa/vokar.sav"), key_fingerprint("sb/vokar.sav"));
  r = vokar({"results", "--format", "json", "sa", "sb"});
  EXPECT_NE(r.out.find("\"key_fingerprint\": \"" + key_fingerprint("sb/vokar.sav") + "\""), std::string::npos)
      << r.out;
}

// The largest ballot, signed: every line of its count file is read.
TEST_F(Results, AFullBallotSignedIsTaken) {
  std::string dat = "4\r\n";
  for (int t = 1; t <= 4; ++t) dat += cp("Тема" + std::to_string(t)) + "\r\n";
  for (int t = 1; t <= 4; ++t) {
    dat += "32\r\n";
    for (int k = 1; k <= 32; ++k) dat += cp("Кандидат" + std::to_string(t) + "_" + std::to_string(k)) + "\r\n";
  }
  make_key("key1");
  make_key("key2");
  hold("a", dat, {std::string(128, '-')}, false, "key1");
  hold("b", dat, {std::string(128, '0'), std::string(128, '+')}, false, "key2");
  cli_result r = vokar({"results", "--format", "csv", "a", "b"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto rows = csv_rows(r.out);
  ASSERT_EQ(rows.size(), 129u);
  EXPECT_EQ(rows[128], (std::vector<std::string>{"4", "Тема4", "32", "Кандидат4_32", "1", "1", "1", "3"}));
}

TEST_F(Results, TextByMachineAddsEachFilesOwnReport) {
  hold_all();
  cli_result r = vokar({"results", "--by-machine", "a", "b"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string heads[2] = {"Файл 1: a/vokar.sav\n", "Файл 2: b/vokar.sav\n"};
  std::size_t first = r.out.find(heads[0]), second = r.out.find(heads[1]);
  ASSERT_NE(first, std::string::npos) << r.out;
  ASSERT_NE(second, std::string::npos) << r.out;
  // Each file's report stands as its own vokar.rep holds it.
  for (auto [at, rep] : {std::pair{first + heads[0].size(), "a/vokar.rep"},
                         std::pair{second + heads[1].size(), "b/vokar.rep"}}) {
    std::string expected = utf8(file(rep));
    for (std::size_t p; (p = expected.find("\r\n")) != std::string::npos;) expected.erase(p, 1);
    EXPECT_EQ(r.out.substr(at, expected.size()), expected) << rep;
  }
}

TEST_F(Results, TextInTheLocalesEncodingWhereItIsNotUtf8) {
  cli::use_encoding("KOI8-R");
  // run() asks the locale again: the conversion itself is what is looked at.
  FILE* f = std::tmpfile();
  cli::say(f, cp("Голосовали: Иванов").c_str());
  std::rewind(f);
  char got[64] = {};
  size_t n = std::fread(got, 1, sizeof got, f);
  std::fclose(f);
  cli::use_encoding("UTF-8");
  EXPECT_EQ(std::string(got, n), "\xe7\xcf\xcc\xcf\xd3\xcf\xd7\xc1\xcc\xc9: \xe9\xd7\xc1\xce\xcf\xd7");
}

TEST_F(Results, CsvByMachineHasTheColumnsOfEachFile) {
  hold_all();
  cli_result r = vokar({"results", "--format=csv", "--by-machine", "a", "b"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto rows = csv_rows(r.out);
  ASSERT_EQ(rows.size(), 4u);
  ASSERT_EQ(rows[0].size(), 16u);
  EXPECT_EQ(rows[0][8], "ЗА: a/vokar.sav");
  EXPECT_EQ(rows[0][15], "Голосовали: b/vokar.sav");
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(rows[k + 1][8], std::to_string(a_sum.yes[k]));
    EXPECT_EQ(rows[k + 1][9], std::to_string(a_sum.no[k]));
    EXPECT_EQ(rows[k + 1][10], std::to_string(a_sum.vozd[k]));
    EXPECT_EQ(rows[k + 1][11], "4");
    EXPECT_EQ(rows[k + 1][12], std::to_string(b_sum.yes[k]));
    EXPECT_EQ(rows[k + 1][15], "3");
  }
}

TEST_F(Results, CsvQuotesWhatNeedsQuoting) {
  std::string dat = "1\r\n" + cp("Совет,\"малый\"") + "\r\n1\r\n" + cp("Иванов") + "\r\n";
  hold("a", dat, {"+"});
  cli_result r = vokar({"results", "--format", "csv", "a"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\r\n1,\"Совет,\"\"малый\"\"\",1,Иванов,1,0,0,1\r\n"), std::string::npos) << r.out;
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
    write_file(std::string("out.") + form, r.out);
  }
  std::string command = std::string(VOKAR_PYTHON) + " " + VOKAR_TEST_SOURCE +
                        "/results_read_back.py out.csv out.json a/vokar.rep b/vokar.rep";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
#endif
}

TEST_F(Results, JsonEscapesAndEmptyTopics) {
  std::string dat = "2\r\n" + cp("Со\\вет\"") + "\r\n" + cp("Пусто") + "\r\n1\r\n" + cp("Иванов") + "\r\n0\r\n";
  hold("a", dat, {"-"});
  cli_result r = vokar({"results", "--format", "json", "a"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"title\": \"Со\\\\вет\\\"\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"title\": \"Пусто\", \"voters\": 1, \"candidates\": []}"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"name\": \"Иванов\", \"for\": 0, \"against\": 1, \"abstain\": 0}"), std::string::npos);
}

// ---- the command line -----------------------------------------------------------------

struct usage_case {
  std::string name;
  std::vector<std::string> args;
  int status;
  std::string said;  // the first line of the messages
};
void PrintTo(const usage_case& c, std::ostream* os) { *os << c.name; }
class Usage : public Results, public ::testing::WithParamInterface<usage_case> {};

TEST_P(Usage, RefusedWithTheShortUsageOrAMessage) {
  const usage_case& c = GetParam();
  ASSERT_EQ(::mkdir("empty", 0700), 0);
  hold("a", ballot_dat("Сидоров"), {"+++"});
  cli_result r = vokar(c.args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, "");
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
  EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), c.usage);
}

const std::string every_usage =
    "Использование:\n"
    "  vokar\n"
    "  vokar results [--format text|csv|json] [--by-machine] ПУТЬ...\n"
    "  vokar verify [--key ФАЙЛ] ПУТЬ...\n"
    "  vokar --new-key КАТАЛОГ\n"
    "  vokar --help | --version\n";

INSTANTIATE_TEST_SUITE_P(
    Lines, UsageShown,
    ::testing::Values(
        usage_shown{"an unknown option", {"--frobnicate"}, every_usage},
        usage_shown{"an unknown command", {"tally"}, every_usage},
        usage_shown{"help with more after it", {"--help", "a"}, every_usage},
        usage_shown{"results without a path", {"results"},
                    "Использование: vokar results [--format text|csv|json] [--by-machine] ПУТЬ...\n"},
        usage_shown{"verify with an unknown option", {"verify", "-x", "a"},
                    "Использование: vokar verify [--key ФАЙЛ] ПУТЬ...\n"},
        usage_shown{"a new key without its directory", {"--new-key"},
                    "Использование: vokar --new-key КАТАЛОГ\n"},
        usage_shown{"a new key in two directories", {"--new-key", "a", "b"},
                    "Использование: vokar --new-key КАТАЛОГ\n"}),
    by_name{});

TEST_F(Results, APathAfterTheEndOfOptionsMayStartWithADash) {
  hold("-a", ballot_dat("Сидоров"), {"+++"});
  cli_result r = vokar({"results", "--format", "csv", "--", "-a"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Иванов,1,0,0,1"), std::string::npos) << r.out;
}

TEST_F(Results, TheFilesAreOnlyRead) {
  hold_all();
  std::map<std::string, std::string> before;
  for (const char* f : {"a/vokar.sav", "a/vokar.rep", "a/vokar.dat", "b/vokar.sav"}) before[f] = file(f);
  for (const char* form : {"text", "csv", "json"}) vokar({"results", "--format", form, "--by-machine", "a", "b"});
  for (auto& [name, bytes] : before) EXPECT_EQ(file(name), bytes) << name;
  EXPECT_FALSE(exists("a/vokar.sav.tmp"));
  EXPECT_FALSE(exists("vokar.sav"));
}

// ---- verify ---------------------------------------------------------------------------

std::vector<std::string> lines_of(const std::string& text) {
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
  std::string prev = sha256_hex(""), text;
  int seq = 0;
  for (std::string& l : lines) {
    std::size_t comma = l.find(',');
    l.replace(0, comma, "{\"seq\":" + std::to_string(++seq));
    l.replace(l.size() - 66, 64, prev);
    prev = sha256_hex(l);
    text += l + "\n";
  }
  write_file(machine + "/vokar.log", text);
  std::string sav = file(machine + "/vokar.sav");
  std::size_t at = sav.find(cp("ЖУРНАЛ: ")) + cp("ЖУРНАЛ: ").size();
  std::string old = sav.substr(at, 64);
  edit_and_close_again(machine + "/vokar.sav", "ЖУРНАЛ: " + old, "ЖУРНАЛ: " + prev);
}

struct verify_case {
  std::string name;
  std::string machine;   // a, unsigned; sa, sb, signed with key1 and key2; booth, signed, a voter in the booth
  std::vector<std::string> options;
  std::function<void()> tamper;
  int status;
  std::vector<std::string> shown;  // lines of the output, in this order
};
void PrintTo(const verify_case& c, std::ostream* os) { *os << c.name; }

class Verify : public Results, public ::testing::WithParamInterface<verify_case> {
 protected:
  void hold_verified() {
    make_key("key1");
    make_key("key2");
    hold("a", ballot_dat("Сидоров"), a_voters);
    hold("sa", ballot_dat("Сидоров"), a_voters, false, "key1");
    hold("booth", ballot_dat("Сидоров"), b_voters, true, "key2");
  }
};

// sa's log: 1 start, 2 count_empty, 3 ballot_defined, then a voter in three
// lines (booth_opened, ballot_cast, unlock) four times, 16 report; the
// count file records line 15.
const std::vector<std::string> all_hold = {
    "sa/vokar.sav: CRC-32: OK\n",
    "sa/vokar.sav: подпись: OK (ключ ",
    "sa/vokar.sav: итоги: OK (голосовали 4)\n",
    "sa/vokar.log: цепочка журнала: OK (строк: 16)\n",
    "sa/vokar.log: последняя запись журнала при сохранении: OK (строка 15)\n",
    "sa/vokar.log: поданные бюллетени: OK (4, как в файле итогов)\n",
    "Все проверки пройдены.\n"};

void write_lines(const std::string& name, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  write_file(name, text);
}

std::string log_line(const std::string& machine, int n) { return lines_of(file(machine + "/vokar.log"))[n - 1]; }

TEST_P(Verify, EachCheckOnALineOfItsOwn) {
  const verify_case& c = GetParam();
  hold_verified();
  if (c.tamper) c.tamper();
  std::vector<std::string> args = {"verify"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.push_back(c.machine);
  cli_result r = vokar(args);
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  std::size_t from = 0;
  for (const std::string& s : c.shown) {
    std::size_t at = r.out.find(s, from);
    EXPECT_NE(at, std::string::npos) << "'" << s << "' not in order in:\n" << r.out << r.err;
    if (at != std::string::npos) from = at + s.size();
  }
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Breaks, Verify,
    ::testing::Values(
        verify_case{"a clean election against its own key", "sa", {}, nullptr, 0, all_hold},
        verify_case{"a clean election against the key given", "sa", {"--key", "key1.pub"}, nullptr, 0,
                    {"sa/vokar.sav: подпись: OK (заданный ключ ", "Все проверки пройдены.\n"}},
        verify_case{"another machine's key", "sa", {"--key=key2.pub"}, nullptr, 1,
                    {"sa/vokar.sav: подпись: ОШИБКА: подписан другим ключом: ", "Не пройдено проверок: 1.\n"}},
        verify_case{"totals swapped, CRC made again",
                    "sa",
                    {},
                    [] { edit_and_close_again("sa/vokar.sav", "ЗА 2 ПРОТИВ 1 ВОЗД 1: Иванов", "ЗА 1 ПРОТИВ 2 ВОЗД 1: Иванов"); },
                    1,
                    {"sa/vokar.sav: CRC-32: OK\n", "sa/vokar.sav: подпись: ОШИБКА: подпись не совпадает\n",
                     "sa/vokar.log: цепочка журнала: OK"}},
        verify_case{"a damaged count file",
                    "sa",
                    {},
                    [] {
                      std::string t = file("sa/vokar.sav");
                      t[t.find(cp("ГОЛОСОВАЛИ: 4")) + cp("ГОЛОСОВАЛИ: ").size()] = '5';
                      write_file("sa/vokar.sav", t);
                    },
                    1,
                    {"sa/vokar.sav: CRC-32: ОШИБКА: контрольная сумма", "sa/vokar.sav: подпись: ОШИБКА: не проверена",
                     "sa/vokar.log: цепочка журнала: OK (строк: 16)\n",
                     "sa/vokar.log: последняя запись журнала при сохранении: ОШИБКА: не проверена"}},
        verify_case{"an unsigned count file", "a", {}, nullptr, 1,
                    {"a/vokar.sav: подпись: ОШИБКА: файл не подписан", "a/vokar.log: поданные бюллетени: OK (4,",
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
                      chain_again("a", lines);
                    },
                    1,
                    {"a/vokar.log: цепочка журнала: OK (строк: 15)\n",
                     "a/vokar.log: последняя запись журнала при сохранении: OK (строка 15)\n",
                     "a/vokar.log: поданные бюллетени: ОШИБКА: в журнале 3, в файле итогов голосовали 4\n"}},
        verify_case{"a cast after the count's last save",
                    "a",
                    {},
                    [] {
                      auto lines = lines_of(file("a/vokar.log"));
                      lines.push_back(lines[13]);  // another ballot_cast, chained
                      std::string prev = sha256_hex(lines[15]);
                      lines[16].replace(lines[16].size() - 66, 64, prev);
                      write_lines("a/vokar.log", lines);
                    },
                    1,
                    {"a/vokar.log: поданные бюллетени: ОШИБКА: строка 17: бюллетень подан после последнего "
                     "сохранения итогов\n"}},
        verify_case{"a log longer than a read, a cast's line across two reads",
                    "a",
                    {},
                    [] {
                      // 250 lines of an event that counts nothing before the second voter, made
                      // longer, all by the same few bytes, until the 65,536th byte of the log
                      // falls inside that voter's ballot_cast line.
                      const auto lines = lines_of(file("a/vokar.log"));
                      auto padded = [&](std::size_t extra) {
                        auto with = lines;
                        std::string pad = lines[0];
                        pad.replace(pad.find("\"version\""), 0, "\"pad\":\"\",");
                        for (int i = 0; i < 250; ++i) {
                          std::size_t mine = extra / 250 + (i == 0 ? extra % 250 : 0);
                          std::string line = pad;
                          line.replace(line.find("\"pad\":\"") + 7, 0, std::string(mine, 'x'));
                          with.insert(with.begin() + 6, line);
                        }
                        chain_again("a", with);
                        std::string text = file("a/vokar.log");
                        return text.find("\"event\":\"ballot_cast\"", text.find("\"event\":\"booth_opened\"", 60000));
                      };
                      std::size_t cast_at = padded(0);
                      ASSERT_LT(cast_at, 65536u - 20);
                      std::size_t cast_line = padded(65536 - 20 - cast_at);
                      std::string text = file("a/vokar.log");
                      ASSERT_LT(text.rfind('\n', cast_line), 65536u);
                      ASSERT_GT(text.find('\n', cast_line), 65536u);
                    },
                    1,  // unsigned
                    {"a/vokar.log: цепочка журнала: OK (строк: 266)\n",
                     "a/vokar.log: последняя запись журнала при сохранении: OK (строка 266)\n",
                     "a/vokar.log: поданные бюллетени: OK (4, как в файле итогов)\n"}},
        verify_case{"a voter in the booth", "booth", {}, nullptr, 0,
                    {"booth/vokar.log: поданные бюллетени: OK (3, как в файле итогов)\n",
                     "Все проверки пройдены.\n"}}),
    by_name{});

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
  hold("sa", ballot_dat("Сидоров"), a_voters, false, "key1");
  write_file("bad.pub", "not a key\n");
  cli_result r = vokar(c.args);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.said) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, VerifyUsage,
    ::testing::Values(
        verify_usage{"no path", {"verify"}, "vokar: не указан ни один файл итогов или каталог"},
        verify_usage{"a key option without its file", {"verify", "sa", "--key"},
                     "vokar: после --key нужен файл открытого ключа"},
        verify_usage{"a key file that does not exist", {"verify", "--key", "none.pub", "sa"},
                     "vokar: none.pub: нет такого файла или каталога"},
        verify_usage{"a key file that holds no key", {"verify", "--key", "bad.pub", "sa"},
                     "vokar: bad.pub: не открытый ключ vokar (одна строка из 64 шестнадцатеричных цифр)"},
        verify_usage{"a secret key given for the public one", {"verify", "--key", "key1", "sa"},
                     "vokar: key1: не открытый ключ vokar (одна строка из 64 шестнадцатеричных цифр)"},
        verify_usage{"an unknown option", {"verify", "--all", "sa"}, "vokar: неизвестный ключ: --all"}),
    by_name{});

TEST_F(Results, VerifyChecksEveryMachineGivenAndSaysWhichCannotBeRead) {
  make_key("key1");
  hold("sa", ballot_dat("Сидоров"), a_voters, false, "key1");
  cli_result r = vokar({"verify", "sa", "nothing"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("sa/vokar.log: поданные бюллетени: OK"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "vokar: nothing: нет такого файла или каталога\n");
}

}  // namespace

// ---- faults of the disk, through the file layer's table of calls -------------------------

// The file a fault strikes, by the end of its path, and its descriptor.
std::string struck_name;
int struck_fd = -1;

int open_noting_struck(const char* path, int flags, mode_t mode) {
  int fd = ::open(path, flags, mode);
  std::string p = path;
  if (p.size() >= struck_name.size() && p.compare(p.size() - struck_name.size(), struck_name.size(), struck_name) == 0)
    struck_fd = fd;
  return fd;
}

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
    pc::disk::io = pc::disk::system_calls;
    Results::TearDown();
  }
};

TEST_P(DiskFault, IsSaidAndNeverTakenForAResult) {
  const disk_fault& c = GetParam();
  make_key("key1");
  hold("sa", ballot_dat("Сидоров"), a_voters, false, "key1");
  struck_name = c.file;
  struck_fd = -1;
  pc::disk::io.open = open_noting_struck;
  if (c.identity_fails)
    pc::disk::io.fstat = [](int fd, struct stat* st) {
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
  pc::disk::io = pc::disk::system_calls;
  EXPECT_NE(struck_fd, -1) << "the file was not opened through the file layer";
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, c.err);
  if (c.out_has.empty()) EXPECT_EQ(r.out, "");
  else EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DiskFault,
    ::testing::Values(
        disk_fault{"results, the count file's read", {"results", "sa"}, "sa/vokar.sav", false, 2,
                   "vokar: sa/vokar.sav: не читается\n", ""},
        disk_fault{"results, the count file's identity", {"results", "sa/vokar.sav"}, "sa/vokar.sav", true, 2,
                   "vokar: sa/vokar.sav: не читается\n", ""},
        disk_fault{"verify, the count file's read", {"verify", "sa"}, "sa/vokar.sav", false, 2,
                   "vokar: sa/vokar.sav: не читается\n", "Не пройдено проверок: 1.\n"},
        disk_fault{"verify, the log's read", {"verify", "sa"}, "sa/vokar.log", false, 1, "",
                   "sa/vokar.log: цепочка журнала: ОШИБКА: не читается\n"},
        disk_fault{"verify, the key file's read", {"verify", "--key", "key1.pub", "sa"}, "key1.pub", false, 2,
                   "vokar: key1.pub: не читается\n", ""}),
    by_name{});
