// The command line's own judgements, each over the smallest input that
// shows it: which CSV cells a spreadsheet would run, file names escaped as
// `ls -b` escapes them, the commission's key files, what a log says of its
// machine, and which count files a directory holds.
#include <filesystem>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "inert.h"
#include "key_list.h"
#include "machine_facts.h"
#include "digests.h"

namespace {

// A directory of the test's own, removed with what it holds.
struct scratch_dir {
  // Unique to each object, so tests and loop rounds that each make a scratch_dir never see one
  // another's files.
  std::string path;
  scratch_dir() {
    // mkdtemp writes the unique name over the six X's in place, so the template has to be a
    // writable array and not a pointer to a literal. The assignment to path copies the result
    // before the array goes away.
    char name[] = "/tmp/vokar-evidence-XXXXXX";
    path = ::mkdtemp(name);
  }
  ~scratch_dir() {
    // With an error_code argument remove_all reports a failed removal there instead of throwing a
    // filesystem error. An exception leaving a destructor would end the whole test program.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  // Makes an empty file. A failed ASSERT_NE returns from this function only, so the calling test
  // records the failure but carries on. The assertion also requires the return type to stay void.
  void touch(const std::string& name) const {
    FILE* f = std::fopen((path + "/" + name).c_str(), "w");
    ASSERT_NE(f, nullptr) << name;
    std::fclose(f);
  }
};

// Gives name_shown's result as a string. An escape can turn one byte into four characters, as ESC
// into \033, so the buffer is far larger than the names used here; a name that outgrew it would be
// compared in its cut form.
std::string shown(const std::string& name) {
  char out[512];
  cli::name_shown(name.c_str(), out, sizeof out);
  return out;
}

// ---- CSV cells -----------------------------------------------------------------------

TEST(CsvCell, FormulasAndTheirStartsGetTheApostropheNumbersAndWordsDoNot) {
  struct cell {
    std::string text;
    bool apostrophe;
  };
  // The first character decides. A leading =, +, @, tab or carriage return needs the apostrophe,
  // while "a=b", "1+2" and " =1" do not. A leading minus passes only before a complete number:
  // "-12", "-1.5" and "-0,25" are left alone, but "-5." has no digit after its point and gets the
  // apostrophe, as do "-" and "-A1".
  const cell cells[] = {
      {"=1+2", true},        {"+7", true},        {"@SUM(A1:A9)", true},   {"\tx", true},
      {"\r=1", true},        {"-1+2", true},      {"-", true},             {"--x", true},
      {"-A1", true},         {"-5.", true},       {"-12", false},          {"-1.5", false},
      {"-0,25", false},      {"Иванов", false},   {"a=b", false},          {"", false},
      {" =1", false},        {"1+2", false},
  };
  for (const cell& c : cells)
    EXPECT_EQ(cli::csv_cell_needs_apostrophe(c.text.data(), static_cast<int>(c.text.size())), c.apostrophe)
        << '"' << c.text << '"';
}

// ---- Names as ls -b shows them ---------------------------------------------------------

// ls itself is the reference: each name made alone in a directory, listed.
TEST(FileName, ShownAsLsDashBShowsIt) {
  // The literal after \x9b is split because a hex escape takes in every hex digit that follows,
  // and the 2 of "2J" would become part of it. The last three names are invalid UTF-8: a sequence
  // cut after its lead byte, an overlong form and an encoded surrogate.
  const std::string names[] = {
      "room1",          "room 1",       "line\nbreak",     "room1\x1b[8mhidden", "bad\xffutf8",  "back\\slash",
      "tab\there",      "del\x7f",      "c1\xc2\x9b" "2J", "Иванов",             "quote'\"",     "bell\a\b\f\v\r",
      "cut\xd0",        "over\xc0\xaf",  "surrogate\xed\xa0\x80",
  };
  for (const std::string& n : names) {
    scratch_dir d;
    d.touch(n);
    // Only the directory's path goes through the shell, never the name under test, so quotes and
    // control characters in the names cannot alter the command. The locale is fixed because ls
    // decides by it which bytes are printable: under UTF-8 the Cyrillic name stays readable and
    // malformed bytes are escaped.
    FILE* ls = ::popen(("cd '" + d.path + "' && LC_ALL=C.UTF-8 ls -b").c_str(), "r");
    ASSERT_NE(ls, nullptr);
    std::string listed;
    for (int c; (c = std::fgetc(ls)) != EOF;) listed += static_cast<char>(c);
    ASSERT_EQ(::pclose(ls), 0);
    // pop_back on an empty string is undefined, so an empty listing has to stop the test here.
    ASSERT_FALSE(listed.empty());
    listed.pop_back();  // its line feed
    EXPECT_EQ(shown(n), listed);
    // Holds apart from the comparison with ls: no raw line feed, carriage return or ESC may reach
    // the output, whatever ls printed.
    EXPECT_EQ(shown(n).find_first_of("\n\r\x1b"), std::string::npos) << listed;
  }
}

// Eight bytes hold seven characters and the ending null. In the first call "ab", the two
// characters of \n and "cd" make 6, and \033 would need 10. In the second one place is still free
// after "abcdef", yet it stays unused. The value returned is the length written, without the null.
TEST(FileName, CutShortWhereTheBufferEndsNeverInAnEscape) {
  char out[8];
  EXPECT_EQ(cli::name_shown("ab\ncd\x1b", out, sizeof out), 6);
  EXPECT_STREQ(out, "ab\\ncd");
  EXPECT_EQ(cli::name_shown("abcdef\x1b", out, sizeof out), 6);
  EXPECT_STREQ(out, "abcdef");  // \033 does not fit whole, and is not begun
}

// ---- The commission's key files ------------------------------------------------------

const std::string key_a(64, 'a'), key_b = std::string(63, '0') + "1", key_c = std::string(32, 'C') + std::string(32, '9');

// Shared by both KeyList tests, so each sets count to 0 before its first add_keys; otherwise keys
// from an earlier case would still be listed.
cli::key_list list;  // large: kept out of the stack

TEST(KeyList, KeysOneALineWithBlanksCommentsAndEitherCase) {
  struct text_case {
    std::string name, text;
    cli::key_list_fault fault;
    // Counted from 1; 0 when the text has no fault.
    int bad_line;
    std::vector<std::string> keys;  // as kept: lowercase
    // Counts repeats too: the same key on two lines is kept once but gives 2 here.
    int keys_in_text;
  };
  const std::string lower_c = std::string(32, 'c') + std::string(32, '9');
  const text_case cases[] = {
      {"vokar.pub", key_a + "\n", cli::key_list_fault::none, 0, {key_a}, 1},
      {"no line end", key_a, cli::key_list_fault::none, 0, {key_a}, 1},
      {"two keys, CR LF", key_a + "\r\n" + key_b + "\r\n", cli::key_list_fault::none, 0, {key_a, key_b}, 2},
      {"capitals, blanks, comment",
       "# room 1 and room 2\n\n  " + key_c + "  room 1 (Ivanova)\n\t" + key_b + "\n",
       cli::key_list_fault::none, 0, {lower_c, key_b}, 2},
      {"the same key twice", key_a + "\n" + key_a + "\n", cli::key_list_fault::none, 0, {key_a}, 2},
      {"empty", "", cli::key_list_fault::none, 0, {}, 0},
      {"63 digits", key_a.substr(1) + "\n", cli::key_list_fault::bad_line, 1, {}, 0},
      {"65 digits", key_b + "\n" + key_a + "a\n", cli::key_list_fault::bad_line, 2, {key_b}, 1},
      {"a comment run into the key", key_a + "#x\n", cli::key_list_fault::bad_line, 1, {}, 0},
      {"not hex", std::string(63, 'a') + "g\n", cli::key_list_fault::bad_line, 1, {}, 0},
      {"a secret key (128 digits)", std::string(128, 'a') + "\n", cli::key_list_fault::bad_line, 1, {}, 0},
      {"an ssh key", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI user@host\n", cli::key_list_fault::bad_line, 1, {}, 0},
  };
  for (const text_case& t : cases) {
    list.count = 0;
    // Both start at a value no case expects, so a result that add_keys failed to set would show
    // up. In particular it has to write 0 to bad when there is no fault.
    int keys = -1, bad = -1;
    EXPECT_EQ(cli::add_keys(t.text.data(), t.text.size(), "f", list, keys, bad), t.fault) << t.name;
    EXPECT_EQ(bad, t.bad_line) << t.name;
    // Has to stop the test on a mismatch, since the loop below indexes t.keys by list.count.
    ASSERT_EQ(list.count, static_cast<int>(t.keys.size())) << t.name;
    for (int i = 0; i < list.count; ++i) {
      EXPECT_EQ(list.keys[i], t.keys[i]) << t.name;
      EXPECT_EQ(list.signed_by[i], -1) << t.name;
    }
    // The number of keys is compared only for a text without a fault; in the other rows
    // keys_in_text is not checked.
    if (t.fault == cli::key_list_fault::none) {
      EXPECT_EQ(keys, t.keys_in_text) << t.name;
    }
  }
}

TEST(KeyList, SeveralFilesMakeOneListEachKeyOnceWithTheFileThatGaveItFirst) {
  list.count = 0;
  int keys = 0, bad = 0;
  // key_b stands in both files. It keeps index 1 and the name "one", and key_c, new in the second
  // file, takes index 2 with "two".
  std::string one = key_a + "\n" + key_b + "\n", two = key_b + "\n" + key_c + "\n";
  ASSERT_EQ(cli::add_keys(one.data(), one.size(), "one", list, keys, bad), cli::key_list_fault::none);
  ASSERT_EQ(cli::add_keys(two.data(), two.size(), "two", list, keys, bad), cli::key_list_fault::none);
  ASSERT_EQ(list.count, 3);
  EXPECT_STREQ(list.from[1], "one");
  EXPECT_STREQ(list.from[2], "two");
  // listed gives the key's index in the list, or -1 for a key that is not there.
  EXPECT_EQ(cli::listed(list, key_b.c_str()), 1);
  EXPECT_EQ(cli::listed(list, (std::string(63, '0') + "2").c_str()), -1);
}

// ---- What a log says of its machine ---------------------------------------------------

std::string log_line(int seq, const std::string& time, const std::string& event, const std::string& fields = "") {
  return "{\"seq\":" + std::to_string(seq) + ",\"time\":\"" + time + "\",\"event\":\"" + event + "\"" + fields +
         ",\"prev\":\"x\"}";
}

// For a log line the digest covers the text without its line feed, which is also what
// read_log_facts is expected to compute from a file.
std::string sha256(const std::string& s) {
  record::digest_hex hex;
  record::sha256_hex(s.data(), s.size(), hex);
  return hex;
}

TEST(LogFacts, FirstStartLastCastOfTheCountAndWhetherItWasEnded) {
  ASSERT_TRUE(record::crypto_ready());
  // A trial run ended with one voter, then the election: two voters, a
  // report, a definition refused, the exit through Esc in the menu.
  const std::vector<std::string> day = {
      log_line(1, "T07:00", "start"),         log_line(2, "T07:00", "count_empty"),
      log_line(3, "T07:05", "ballot_cast"),   log_line(4, "T07:06", "unlock"),
      log_line(5, "T07:10", "exit", ",\"by\":\"menu\""), log_line(6, "T08:00", "start"),
      log_line(7, "T08:00", "count_empty"),   log_line(8, "T09:00", "ballot_cast"),
      log_line(9, "T09:01", "unlock"),        log_line(10, "T10:30", "ballot_cast"),
      log_line(11, "T10:31", "unlock"),       log_line(12, "T20:00", "report"),
      log_line(13, "T20:01", "ballot_refused"), log_line(14, "T20:02", "exit", ",\"by\":\"esc\""),
  };
  struct head_case {
    std::string name;
    long long head_line;  // the line the count records; 0 none yet; -1 one not in the log
    int lines;  // of the day, from the first
    std::string first_cast, last_cast;
    bool exit_after_head;
  };
  const head_case cases[] = {
      {"the trial's count", 4, 14, "T07:05", "T07:05", true},
      {"the election's count", 11, 14, "T09:00", "T10:30", true},
      {"the election's count, the program stopped by a signal", 11, 13, "T09:00", "T10:30", false},
      {"an early count of the election: another save followed", 9, 14, "T09:00", "T09:00", false},
      {"a count saved before the log began", 0, 14, "", "", false},
      {"a count whose line is not in the log", -1, 14, "", "", false},
  };
  for (const head_case& h : cases) {
    // Three kinds of head: the digest of a line of the day, an empty string for a count that
    // records none, and a well-formed digest that matches no line.
    std::string head = h.head_line > 0 ? sha256(day[h.head_line - 1]) : h.head_line == 0 ? "" : std::string(64, 'f');
    cli::log_facts facts;
    // The head is given before any line, the lines follow in log order, and end_log_facts comes
    // before the facts are read.
    cli::begin_log_facts(facts, head.c_str());
    for (int i = 0; i < h.lines; ++i) cli::add_log_line(facts, day[i].data(), static_cast<int>(day[i].size()));
    cli::end_log_facts(facts);
    EXPECT_EQ(facts.first_line, sha256(day[0])) << h.name;
    EXPECT_STREQ(facts.first_time, "T07:00") << h.name;
    EXPECT_EQ(facts.first_cast_time, h.first_cast) << h.name;
    EXPECT_EQ(facts.last_cast_time, h.last_cast) << h.name;
    EXPECT_EQ(facts.exit_after_head, h.exit_after_head) << h.name;
    // An empty head counts as found, since there is nothing to look for; only a digest that
    // matches no line leaves this false.
    EXPECT_EQ(facts.head_found, h.head_line >= 0) << h.name;
  }
}

TEST(LogFacts, ACountTakenBackByARestartAndThenEndedIsEnded) {
  ASSERT_TRUE(record::crypto_ready());
  const std::string head = log_line(3, "T09:00", "unlock");
  // Every line after the head has seq 0, so the outcome rests on the order in which the lines are
  // added, not on their numbers.
  const std::string menu_exit = log_line(0, "T20:00", "exit", ",\"by\":\"menu\"");
  const std::string start = log_line(0, "T12:00", "start"), restored = log_line(0, "T12:00", "count_restored");
  const std::string cast = log_line(0, "T11:00", "ballot_cast"), unlock = log_line(0, "T11:01", "unlock");
  const std::string killed = log_line(0, "T11:30", "exit", ",\"by\":\"SIGTERM\"");
  struct restart_case {
    std::string name;
    std::vector<std::string> after_head;
    bool ended;
  };
  // An unlock after the recorded line means a newer save, and no later exit ends this count. A
  // cast without an unlock does not prevent it once a restart has restored the count. An exit by
  // SIGTERM is a stop and not an end, so only the menu exit that follows makes the result true.
  const restart_case cases[] = {
      {"restored after a power cut, then the exit item", {start, restored, menu_exit}, true},
      {"stopped by a signal, restored, then the exit item", {killed, start, restored, menu_exit}, true},
      {"a cast the cut left unsaved, restored without it, then the exit item",
       {cast, start, restored, log_line(0, "T12:00", "cast_not_counted"), menu_exit}, true},
      {"a voter in the booth at the cut, the lock, then the exit item",
       {start, restored, log_line(0, "T12:00", "ballot_interrupted"), menu_exit}, true},
      {"a cast saved after the line (the lock opened on it)", {cast, unlock, menu_exit}, false},
      {"stopped by a signal, no run since", {killed}, false},
      {"a cast, and nothing after it", {cast}, false},
  };
  for (const restart_case& c : cases) {
    // A named string keeps the pointer given to begin_log_facts valid until the facts have been
    // checked, whether or not they keep it.
    std::string recorded = sha256(head);
    cli::log_facts facts;
    cli::begin_log_facts(facts, recorded.c_str());
    cli::add_log_line(facts, head.data(), static_cast<int>(head.size()));
    for (const std::string& line : c.after_head) cli::add_log_line(facts, line.data(), static_cast<int>(line.size()));
    cli::end_log_facts(facts);
    EXPECT_EQ(facts.exit_after_head, c.ended) << c.name;
  }
}

TEST(LogFacts, ReadFromAFileWhoseLastLineHasNoLineFeed) {
  scratch_dir d;
  std::string name = d.path + "/vokar.log";
  std::string a = log_line(1, "T1", "start"), b = log_line(2, "T2", "ballot_cast"), c = log_line(3, "T3", "exit", ",\"by\":\"menu\"");
  FILE* f = std::fopen(name.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // The last line, the exit, is written without a line feed. If the reader dropped it,
  // exit_after_head would stay false.
  std::fputs((a + "\n" + b + "\n" + c).c_str(), f);
  std::fclose(f);
  cli::log_facts facts;
  std::string head = sha256(b);
  ASSERT_TRUE(cli::read_log_facts(name.c_str(), head.c_str(), facts));
  EXPECT_TRUE(facts.read);
  EXPECT_EQ(facts.first_line, sha256(a));
  EXPECT_STREQ(facts.last_cast_time, "T2");
  EXPECT_TRUE(facts.exit_after_head);
  // The same facts object is used again on purpose: read is true from the call before, and a file
  // that cannot be opened has to clear it.
  EXPECT_FALSE(cli::read_log_facts((d.path + "/none").c_str(), head.c_str(), facts));
  EXPECT_FALSE(facts.read);
}

TEST(SameMachine, ByTheLineItsCountRecordsOrByItsFirstStart) {
  struct pair_case {
    std::string head_a, first_a, head_b, first_b;
    cli::sameness same;
  };
  // The recorded line is compared first, so equal heads decide even when the first starts differ.
  // Two empty strings are no match, or all counts without a log would seem to come from one
  // machine.
  const pair_case cases[] = {
      {"h1", "f1", "h1", "f2", cli::sameness::log_head},
      {"h1", "f1", "h2", "f1", cli::sameness::first_start},
      {"h1", "f1", "h2", "f2", cli::sameness::none},
      {"", "f1", "", "f2", cli::sameness::none},   // counts saved before any log line
      {"h1", "", "h2", "", cli::sameness::none},   // no log beside either
      {"", "", "", "", cli::sameness::none},
  };
  for (const pair_case& p : cases)
    EXPECT_EQ(cli::same_machine(p.head_a.c_str(), p.first_a.c_str(), p.head_b.c_str(), p.first_b.c_str()), p.same)
        << p.head_a << "/" << p.first_a << " " << p.head_b << "/" << p.first_b;
}

// ---- The state a count was left in -------------------------------------------------

TEST(CountState, TheBoothAndTheLockFirstThenTheLogThenTheName) {
  // The braces set every flag to false; no_log stays that way and stands for a count with no log
  // read.
  cli::log_facts exited{}, running{}, no_log{}, lost_head{};
  exited.read = running.read = lost_head.read = true;
  exited.head_found = running.head_found = true;
  exited.exit_after_head = true;
  lost_head.exit_after_head = true;  // of no line the count records
  using record::machine_state;
  struct state_case {
    machine_state state;
    std::string file;
    // A reference to one of the four locals above, so their flags must be set before the cases are
    // used and the locals must outlive them.
    const cli::log_facts& facts;
    cli::count_state expected;
  };
  // Booth and locked win over everything else. In the menu state a log that holds the recorded
  // line decides, even against an ended name such as vokar.old2, except that vokar.sav is still
  // under way despite an exit. With no log, or one without that line, the name decides: vokar.old7
  // is ended, copy.sav is not.
  const state_case cases[] = {
      {machine_state::menu, "m/vokar.old", exited, cli::count_state::ended},
      {machine_state::menu, "m/vokar.old2", running, cli::count_state::menu},  // the log shows no exit after it
      {machine_state::menu, "room1.sav", exited, cli::count_state::ended},
      {machine_state::menu, "m/vokar.sav", exited, cli::count_state::menu},  // the rename failed
      {machine_state::menu, "m/vokar.old7", no_log, cli::count_state::ended},
      {machine_state::menu, "copy.sav", no_log, cli::count_state::menu},
      {machine_state::menu, "vokar.old", lost_head, cli::count_state::ended},
      {machine_state::menu, "copy", lost_head, cli::count_state::menu},
      {machine_state::booth, "m/vokar.old", exited, cli::count_state::booth},
      {machine_state::locked, "m/vokar.old", exited, cli::count_state::locked},
  };
  for (const state_case& s : cases)
    EXPECT_EQ(cli::state_of(s.state, s.file.c_str(), s.facts), s.expected) << s.file;
  EXPECT_STREQ(cli::state_key(cli::count_state::ended), "ended");
  EXPECT_STREQ(cli::state_key(cli::count_state::booth), "booth");
}

// ---- The count files of a directory -------------------------------------------------

TEST(DirectoryCounts, TheCountUnderWayAndTheEndedOnesInOrder) {
  struct dir_case {
    std::vector<std::string> files;
    std::vector<std::string> found;
  };
  // Ended counts are ordered by number, not as text, which would put vokar.old10 before
  // vokar.old9. Names that are close but not exact, such as vokar.old1, vokar.old02 and
  // vokar.sav.tmp, are passed over.
  const dir_case cases[] = {
      {{"vokar.sav", "vokar.log", "vokar.dat"}, {"vokar.sav"}},
      {{"vokar.old", "vokar.log"}, {"vokar.old"}},
      {{"vokar.old2", "vokar.old", "vokar.sav"}, {"vokar.sav", "vokar.old", "vokar.old2"}},
      {{"vokar.old10", "vokar.old99", "vokar.old9"}, {"vokar.old9", "vokar.old10", "vokar.old99"}},
      {{"vokar.bad", "vokar.sav.tmp", "vokar.old1", "vokar.old100", "vokar.old02", "vokar.rep"}, {}},
  };
  for (const dir_case& c : cases) {
    scratch_dir d;
    for (const std::string& f : c.files) d.touch(f);
    // One object serves every round, so find_counts has to start its count afresh: the last case
    // expects no names right after a round that found three. Finding none is still a success.
    static cli::directory_counts found;
    ASSERT_TRUE(cli::find_counts(d.path.c_str(), found));
    std::vector<std::string> names(found.names, found.names + found.count);
    EXPECT_EQ(names, c.found) << c.files[0];
  }
  // An ended name finishes in .old, alone or with a number from 2 to 99 without a leading zero.
  // What stands before it is free, as in vokar.trial.old12, but the dot is required.
  for (const char* name : {"vokar.old", "vokar.old2", "vokar.old10", "vokar.old19", "vokar.old99", "vokar.trial.old12"})
    EXPECT_TRUE(cli::ended_count_name(name)) << name;
  for (const char* name : {"vokar.old1", "vokar.old0", "vokar.old07", "vokar.old100", "vokar.olds", "vokar.sav", "old"})
    EXPECT_FALSE(cli::ended_count_name(name)) << name;
}

}  // namespace
