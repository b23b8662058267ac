// The event log, vokar.log: a whole election through the real program gives
// the events in order, with no mark, total, name or code anywhere in the
// file; every line is chained to the one before; a changed, removed or
// inserted line, and a log cut short against vokar.sav, are found at the
// next start, logged with the line where the chain breaks, and the log goes
// on after them; a log that cannot be written leaves a gap that its first
// line afterwards records.
#include <algorithm>
#include <gtest/gtest.h>

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "record.h"
#include "speech.h"
#include "vokar.h"
#include "harness.h"

namespace {

using namespace harness;

const std::string ballot_dat = "2\r\n" + cp("Совет") + "\r\n" + cp("Мэр") + "\r\n2\r\n" + cp("Иванов") + "\r\n" +
                               cp("Петров") + "\r\n1\r\n" + cp("Сидоров") + "\r\n";

std::vector<std::string> log_lines() {
  std::vector<std::string> lines;
  std::istringstream in(file("vokar.log"));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// A field's value: a string without its quotes, or a number, true, null, an array.
std::string field(const std::string& line, const std::string& key) {
  std::string k = "\"" + key + "\":";
  std::size_t at = line.find(k);
  if (at == std::string::npos) return "<none>";
  at += k.size();
  if (line[at] == '"') return line.substr(at + 1, line.find('"', at + 1) - at - 1);
  return line.substr(at, line.find_first_of(",}", line[at] == '[' ? line.find(']', at) : at) - at);
}

// Whether a text is of this form: d a digit, x a hex digit, s a sign, others themselves.
bool of_form(const std::string& text, const std::string& form) {
  if (text.size() != form.size()) return false;
  for (std::size_t i = 0; i < form.size(); ++i) {
    char c = text[i], f = form[i];
    bool ok = f == 'd' ? std::isdigit(static_cast<unsigned char>(c)) != 0
              : f == 's' ? c == '+' || c == '-'
                         : c == f;
    if (!ok) return false;
  }
  return true;
}

// The keys of a line's object, in order.
std::vector<std::string> keys_of(const std::string& line) {
  std::vector<std::string> keys;
  for (std::size_t at = 0; (at = line.find('"', at)) != std::string::npos;) {
    std::size_t end = line.find('"', at + 1);
    if (end == std::string::npos) break;
    bool is_key = (at > 0 && (line[at - 1] == '{' || line[at - 1] == ',')) && end + 1 < line.size() && line[end + 1] == ':';
    if (is_key) keys.push_back(line.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return keys;
}

// The text with every run of 64 lowercase hex digits (a hash) as '#'.
std::string hashes_aside(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t j = i;
    while (j < s.size() && j - i < 64 && (std::isdigit(static_cast<unsigned char>(s[j])) || (s[j] >= 'a' && s[j] <= 'f'))) ++j;
    if (j - i == 64) {
      out += '#';
      i = j;
    } else {
      out += s[i++];
    }
  }
  return out;
}

std::vector<std::string> events() {
  std::vector<std::string> names;
  for (const std::string& l : log_lines()) names.push_back(field(l, "event"));
  return names;
}

// Checked here on its own: each line's "prev" and "seq" against the line before.
::testing::AssertionResult chain_holds(const std::vector<std::string>& lines) {
  std::string prev = sha256_hex("");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (field(lines[i], "prev") != prev) return ::testing::AssertionFailure() << "prev of line " << i + 1;
    if (field(lines[i], "seq") != std::to_string(i + 1)) return ::testing::AssertionFailure() << "seq of line " << i + 1;
    prev = sha256_hex(lines[i]);
  }
  return ::testing::AssertionSuccess();
}

std::string sav_head() {
  std::string s = file("vokar.sav"), label = cp("ЖУРНАЛ: ");
  std::size_t at = s.find(label);
  if (at == std::string::npos) return "<none>";
  at += label.size();
  return s.substr(at, s.find("\r\n", at) - at);
}

void write_lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  write_file("vokar.log", s);
}

// The log's lines as the manual page of the files documents them: the keys
// every line has, and each event with its own fields. Read from the page
// itself, so that the page and the program cannot drift apart: in its
// VOKAR.LOG section a ".TP" and ".B NAME" names a key of every line (under
// "Every line"), an event (under "Events"), or, indented (".RS"), a field
// of the event above it.
struct documented_log {
  std::set<std::string> every_line;
  std::map<std::string, std::set<std::string>> events;
};

const documented_log& documented() {
  static const documented_log doc = [] {
    documented_log d;
    std::ifstream page(VOKAR_TEST_SOURCE "/../doc/vokar.5");
    std::string line, section, subsection, event;
    int depth = 0;
    bool after_tp = false;
    while (std::getline(page, line)) {
      bool tp = line == ".TP";
      if (line.rfind(".SH ", 0) == 0) {
        section = line.substr(4);
        subsection.clear();
      } else if (section != "VOKAR.LOG") {
      } else if (line.rfind(".SS ", 0) == 0) {
        subsection = line.substr(4);
        depth = 0;
      } else if (line == ".RS") {
        ++depth;
      } else if (line == ".RE") {
        --depth;
      } else if (after_tp && line.rfind(".B ", 0) == 0) {
        const std::string name = line.substr(3);
        if (subsection == "\"Every line\"" && depth == 0) d.every_line.insert(name);
        if (subsection == "Events" && depth == 0) d.events[event = name];
        if (subsection == "Events" && depth == 1 && !event.empty()) d.events[event].insert(name);
      }
      after_tp = tp;
    }
    return d;
  }();
  return doc;
}

// A line of the program's: its event documented, and each of its keys one
// that every line has or one of that event's own fields, so that nothing of
// a ballot slips in under a new key.
::testing::AssertionResult documented(const std::string& line) {
  const documented_log& doc = documented();
  const std::string event = field(line, "event");
  auto found = doc.events.find(event);
  if (found == doc.events.end()) return ::testing::AssertionFailure() << "event " << event << " is not in doc/vokar.5: " << line;
  for (const std::string& k : keys_of(line))
    if (!doc.every_line.count(k) && !found->second.count(k))
      return ::testing::AssertionFailure() << "key " << k << " is not documented for " << event << ": " << line;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult all_documented(const std::vector<std::string>& lines, std::size_t from = 0) {
  for (std::size_t i = from; i < lines.size(); ++i) {
    ::testing::AssertionResult r = documented(lines[i]);
    if (!r) return r << " (line " << i + 1 << ")";
  }
  return ::testing::AssertionSuccess();
}

class EventLog : public Program {
 protected:
  EventLog() { own_key_setting = true; }  // a machine without a key: unsigned files as written here
  void load_ballot() {
    write_file("vokar.dat", ballot_dat);
    choose_file();
  }
  // From the main menu's first item: a voter with these Enter presses on
  // each candidate row (1 against, 2 abstain), then the lock opened.
  // Wrong codes typed at the lock before the right one.
  static void voter(const std::vector<int>& presses, bool from_first = true,
                    const std::vector<std::string>& wrong = {}) {
    if (from_first) down();
    enter();
    for (std::size_t i = 0; i < presses.size(); ++i) {
      for (int k = 0; k < presses[i]; ++k) enter();
      down();
    }
    esc();
    for (const std::string& code : wrong) line(code);
    line("4082");
  }
  // A log of some 50 lines: its end is far from its first lines.
  void fifteen_voters() {
    load_ballot();
    voter({});
    for (int i = 0; i < 14; ++i) voter({}, false);
    run();
  }
};

TEST_F(EventLog, WholeElectionGivesItsEventsInOrderAndNoBallotInThem) {
  load_ballot();
  voter({1, 0, 2});  // Иванов against, Петров for, (down to topic 2) Сидоров abstain
  voter({0, 2, 0}, false);
  voter({2, 1, 1}, false, {"1234", "9"});
  down();
  enter();
  down();
  enter();  // "О Т Ч Е Т", "Файл"
  enter();
  enter();  // "О Т Ч Е Т", "Экpан"
  type("xxx");  // through its screens, and nothing in the menu
  esc();        // leaving
  run();
  std::vector<std::string> lines = log_lines();
  const std::vector<std::string> expected = {
      "start", "count_empty", "ballot_defined",
      "booth_opened", "ballot_cast", "unlock",
      "booth_opened", "ballot_cast", "unlock",
      "booth_opened", "ballot_cast", "wrong_code", "wrong_code", "unlock",
      "report", "report", "exit"};
  ASSERT_EQ(events(), expected) << file("vokar.log");
  EXPECT_TRUE(chain_holds(lines));
  EXPECT_EQ(field(lines[0], "default_code"), "true");
  EXPECT_EQ(field(lines[0], "key"), "null");
  EXPECT_EQ(field(lines[1], "why"), "no_file");
  EXPECT_EQ(field(lines[2], "source"), "file");
  EXPECT_EQ(field(lines[2], "topics"), "2");
  EXPECT_NE(lines[2].find("\"candidates\":[2,1]"), std::string::npos) << lines[2];
  app::digest_hex fp;
  app::ballot_fingerprint(fp);
  EXPECT_EQ(field(lines[2], "fingerprint"), fp);
  EXPECT_EQ(field(lines[4], "voters"), "1");
  EXPECT_EQ(field(lines[10], "voters"), "3");
  EXPECT_EQ(field(lines[11], "at_lock"), "1");
  EXPECT_EQ(field(lines[12], "at_lock"), "2");
  EXPECT_EQ(field(lines[13], "wrong_codes"), "2");
  EXPECT_EQ(field(lines[14], "to"), "file");
  EXPECT_EQ(field(lines[14], "outcome"), "written");
  EXPECT_EQ(field(lines[15], "to"), "screen");
  EXPECT_EQ(field(lines[16], "by"), "esc");
  for (const std::string& l : lines) {
    EXPECT_TRUE(of_form(field(l, "time"), "dddd-dd-ddTdd:dd:ddsdd:dd")) << l;
  }
  EXPECT_TRUE(all_documented(lines));
  // Nothing of a ballot: no mark's word, no name or title, no code typed,
  // no total in any of the forms the count and the report give it.
  // (Hashes aside, where any digits may stand.)
  const std::string bytes = hashes_aside(file("vokar.log"));
  std::vector<std::string> never = {"ЗА", "ПРОТИВ", "ВОЗДЕР", "ВОЗД", "Иванов", "Петров", "Сидоров", "Совет",
                                    "Мэр", "1234", "4082", "\"9\""};
  for (int t = 0; t < 2; ++t)
    for (int k = 0; k < app::n[t]; ++k) {
      std::string y = std::to_string(app::sumyes[t][k]), n = std::to_string(app::sumno[t][k]),
                  a = std::to_string(app::sumvozd[t][k]);
      never.push_back(y + "," + n + "," + a);
      never.push_back("[" + y + "," + n);
      never.push_back("ЗА " + y);
    }
  for (const std::string& s : never) {
    EXPECT_EQ(bytes.find(s), std::string::npos) << s;
    EXPECT_EQ(bytes.find(cp(s)), std::string::npos) << s << " in code page 866";
  }
  // The election was what it was meant to be.
  EXPECT_EQ(app::sumno[0][0], 1);
  EXPECT_EQ(app::sumvozd[0][0], 1);
  EXPECT_EQ(app::sumvozd[0][1], 1);
  EXPECT_EQ(app::sumvozd[1][0], 1);
  struct stat st{};
  ASSERT_EQ(::stat("vokar.log", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(EventLog, EachSaveRecordsTheLogsLastLine) {
  load_ballot();
  voter({});
  run();
  std::vector<std::string> lines = log_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(sav_head(), sha256_hex(lines.back()));
  EXPECT_EQ(field(lines.back(), "event"), "unlock");
}

TEST_F(EventLog, NewElectionGoesOnInTheSameLog) {
  load_ballot();
  voter({});
  esc();  // leave: vokar.sav becomes vokar.old
  run();
  restart_program();
  load_ballot();
  run();
  std::vector<std::string> names = events();
  ASSERT_GE(names.size(), 4u);
  EXPECT_EQ(names[0], "start");
  EXPECT_NE(std::find(names.begin(), names.end(), "exit"), names.end());
  EXPECT_EQ(names[names.size() - 3], "start");
  EXPECT_EQ(names[names.size() - 2], "count_empty");
  EXPECT_EQ(names.back(), "ballot_defined");
  EXPECT_TRUE(chain_holds(log_lines()));
}

TEST_F(EventLog, RestartRecordsTheRestoreAndABallotInterrupted) {
  load_ballot();
  down();
  enter();  // in the booth when the program stops
  run();
  restart_program();
  line("4082");
  run();
  std::vector<std::string> lines = log_lines();
  std::vector<std::string> names = events();
  const std::vector<std::string> tail = {"start", "count_restored", "ballot_interrupted", "unlock"};
  ASSERT_GE(names.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(names.end() - 4, names.end()), tail);
  const std::string& restored = lines[lines.size() - 3];
  EXPECT_EQ(field(restored, "voters"), "0");
  EXPECT_EQ(field(restored, "state"), "booth");
  EXPECT_TRUE(chain_holds(lines));
  EXPECT_TRUE(all_documented(lines));
}

// Each way of breaking the chain, found at the next start and logged with
// the line where it breaks; the log goes on from its last line.
TEST_F(EventLog, BreaksOfTheChainAreFoundAndLogged) {
  struct damage {
    const char* name;
    std::function<std::vector<std::string>(std::vector<std::string>)> edit;
    long long line;  // the line reported
    const char* why;
  };
  const std::vector<damage> cases = {
      {"a line changed", [](std::vector<std::string> l) {
         l[3].replace(l[3].find("booth_opened"), 12, "booth_closed");
         return l;
       }, 5, "prev"},
      {"a line removed", [](std::vector<std::string> l) {
         l.erase(l.begin() + 3);
         return l;
       }, 4, "prev"},
      {"a line put in", [](std::vector<std::string> l) {
         l.insert(l.begin() + 3, l[2]);
         return l;
       }, 4, "prev"},
      {"a line not of the log", [](std::vector<std::string> l) {
         l.insert(l.begin() + 3, "{\"seq\":4}");
         return l;
       }, 4, "format"},
      {"cut short", [](std::vector<std::string> l) {
         l.resize(l.size() - 2);
         return l;
       }, 0, "cut"},
      {"gone", [](std::vector<std::string>) { return std::vector<std::string>{}; }, 1, "cut"},
  };
  for (const damage& d : cases) {
    SCOPED_TRACE(d.name);
    fresh_program();
    load_ballot();
    voter({});
    voter({}, false);
    run();
    std::vector<std::string> before = log_lines();
    ASSERT_EQ(before.size(), 9u);
    std::vector<std::string> edited = d.edit(before);
    if (edited.empty()) ::unlink("vokar.log");
    else write_lines(edited);
    restart_program();
    run();
    std::vector<std::string> after = log_lines();
    ASSERT_EQ(after.size(), edited.size() + 3) << file("vokar.log");
    const std::string& start = after[edited.size()];
    const std::string& restored = after[edited.size() + 1];
    const std::string& broken = after.back();
    EXPECT_EQ(field(start, "event"), "start");
    EXPECT_EQ(field(restored, "event"), "count_restored");
    EXPECT_EQ(field(broken, "event"), "log_break");
    EXPECT_EQ(field(broken, "line"), std::to_string(d.line > 0 ? d.line : static_cast<long long>(edited.size()) + 1));
    EXPECT_EQ(field(broken, "why"), d.why);
    // Going on after the break: the new lines chained to the last one there.
    EXPECT_EQ(field(start, "prev"), edited.empty() ? sha256_hex("") : sha256_hex(edited.back()));
    EXPECT_EQ(field(restored, "prev"), sha256_hex(start));
    EXPECT_EQ(field(broken, "prev"), sha256_hex(restored));
  }
  // And the log as the program left it passes.
  fresh_program();
  load_ballot();
  voter({});
  run();
  restart_program();
  run();
  EXPECT_EQ(events().back(), "count_restored");
  for (const std::string& name : events()) EXPECT_NE(name, "log_break");
}

// A line chained after the last one, as the program writes it.
std::string chained_after(const std::string& last, const std::string& event_and_fields) {
  long long seq = std::stoll(field(last, "seq")) + 1;
  return "{\"seq\":" + std::to_string(seq) + ",\"time\":\"2026-12-24T10:00:00+00:00\",\"event\":" + event_and_fields +
         ",\"prev\":\"" + sha256_hex(last) + "\"}";
}

// A long day's log: before its first screen a start checks only the last
// lines, and the rest once the screen is seen; a break far back is found
// all the same, shown before the first key and logged.
TEST_F(EventLog, BreakFarBackInALongLogIsFoundBeforeTheFirstKey) {
  struct damage {
    const char* name;
    void (*edit)(std::vector<std::string>&);
    const char* line;  // "end": one past the last line
    const char* why;
  };
  const damage cases[] = {
      {"a line changed early", [](std::vector<std::string>& l) { l[2].replace(l[2].find("\"time\":\"2"), 9, "\"time\":\"1"); },
       "4", "prev"},
      {"cut short by two lines", [](std::vector<std::string>& l) { l.resize(l.size() - 2); }, "end", "cut"},
  };
  for (const damage& d : cases) {
    SCOPED_TRACE(d.name);
    fresh_program();
    fifteen_voters();
    std::vector<std::string> lines = log_lines();
    ASSERT_GT(lines.size(), 45u);
    d.edit(lines);
    write_lines(lines);
    restart_program();
    std::string first_notes;
    pcm::on_key([&] {
      if (first_notes.empty()) first_notes = notes();
    });
    run();
    std::string line = std::string(d.line) == "end" ? std::to_string(lines.size() + 1) : d.line;
    EXPECT_NE(first_notes.find("Журнал: разрыв|в строке " + line + "|"), std::string::npos) << first_notes;
    std::vector<std::string> after = log_lines();
    EXPECT_EQ(field(after.back(), "event"), "log_break");
    EXPECT_EQ(field(after.back(), "line"), line);
    EXPECT_EQ(field(after.back(), "why"), d.why);
    EXPECT_EQ(app::nvokar, 15);
  }
}

// Keys typed as soon as the first screen is out are answered while the long
// log is still being checked; the choice that lets a voter in waits for the
// check, and the break it finds is shown beside the menu and logged before
// the voter can be let in.
TEST_F(EventLog, KeysTypedAheadOfTheLogCheckAreAnsweredAndNoVoterIsLetInBeforeIt) {
  fresh_program();
  fifteen_voters();
  std::vector<std::string> lines = log_lines();
  lines[2].replace(lines[2].find("\"time\":\"2"), 9, "\"time\":\"1");
  write_lines(lines);
  restart_program();
  pcm::ext_after(0, pc::scan::down);  // to "ГОЛОСОВАНИЕ"
  pcm::key_after(0, pc::key::enter);
  pcm::key('x');
  enter();
  esc();
  std::vector<std::string> notes_at_key, events_at_key;
  std::vector<int> page_at_key;
  pcm::on_key([&] {
    notes_at_key.push_back(notes());
    events_at_key.push_back(field(log_lines().back(), "event"));
    page_at_key.push_back(pc::shown_page());
  });
  run();
  const std::string shown_break = "Журнал: разрыв|в строке 4|";
  ASSERT_GE(notes_at_key.size(), 3u);
  EXPECT_EQ(notes_at_key[0].find(shown_break), std::string::npos) << "Down waited for the check";
  EXPECT_EQ(notes_at_key[1].find(shown_break), std::string::npos) << "Enter waited for the check";
  EXPECT_NE(notes_at_key[2].find(shown_break), std::string::npos) << notes_at_key[2];
  EXPECT_EQ(page_at_key[2], 1) << "still the menu after the Enter that came before the check ended";
  EXPECT_EQ(events_at_key[2], "log_break");
  std::vector<std::string> after = events();
  auto broke = std::find(after.begin() + static_cast<long>(lines.size()), after.end(), "log_break");
  auto let_in = std::find(after.begin() + static_cast<long>(lines.size()), after.end(), "booth_opened");
  ASSERT_NE(broke, after.end());
  ASSERT_NE(let_in, after.end()) << "the next Enter lets the voter in";
  EXPECT_LT(broke, let_in);
}

// A log that does not end in lines of the program's own: the next line
// still follows the last numbered one, chained to the very last line, and
// the break is found where the foreign lines begin.
TEST_F(EventLog, LogEndingInForeignLinesGoesOnFromItsLastNumberedLine) {
  const struct {
    const char* name;
    std::vector<std::string> tail;
  } cases[] = {
      {"two lines not of the log", {"not a line of the log", "{\"seq\":\"x\"}"}},
      {"a line longer than what is read of the end", {std::string(70000, 'x')}},
      {"an empty line, then one not of the log", {"", "x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_program();
    load_ballot();
    voter({});
    run();
    std::vector<std::string> lines = log_lines();
    const std::string last_seq = field(lines.back(), "seq");
    const std::size_t first_foreign = lines.size() + 1;
    for (const std::string& l : c.tail) lines.push_back(l);
    write_lines(lines);
    restart_program();
    run();
    std::vector<std::string> after = log_lines();
    ASSERT_GT(after.size(), lines.size());
    const std::string& start = after[lines.size()];
    EXPECT_EQ(field(start, "event"), "start");
    EXPECT_EQ(field(start, "seq"), std::to_string(std::stoll(last_seq) + 1));
    EXPECT_EQ(field(start, "prev"), sha256_hex(lines.back()));
    EXPECT_EQ(field(after.back(), "event"), "log_break");
    EXPECT_EQ(field(after.back(), "line"), std::to_string(first_foreign));
    EXPECT_EQ(field(after.back(), "why"), "format");
  }
}

// A cast in the log after the line the count file records never reached
// the count: found by its line however many lines follow it (its save
// failed, or nothing of its run could follow it).
TEST_F(EventLog, CastAfterTheRecordedHeadIsFoundHoweverManyLinesFollowIt) {
  for (int following : {0, 5, 40}) {
    SCOPED_TRACE(std::to_string(following) + " lines after the cast");
    fresh_program();
    fifteen_voters();
    std::vector<std::string> lines = log_lines();
    ASSERT_EQ(sav_head(), sha256_hex(lines.back()));
    lines.push_back(chained_after(lines.back(), "\"ballot_cast\",\"voters\":16"));
    const std::string cast_line = std::to_string(lines.size());
    if (following > 0) lines.push_back(chained_after(lines.back(), "\"save_failed\""));
    for (int i = 1; i < following; ++i) lines.push_back(chained_after(lines.back(), "\"report\",\"to\":\"screen\""));
    write_lines(lines);
    restart_program();
    run();
    std::vector<std::string> after = log_lines();
    std::vector<std::string> uncounted;
    for (std::size_t i = lines.size(); i < after.size(); ++i)
      if (field(after[i], "event") == "cast_not_counted") uncounted.push_back(field(after[i], "line"));
    EXPECT_EQ(uncounted, std::vector<std::string>{cast_line});
    EXPECT_EQ(app::nvokar, 15);
    EXPECT_TRUE(chain_holds(after));
    EXPECT_TRUE(all_documented(after, lines.size()));
  }
}

// A vokar.dat refused is logged with why and where, never with its words.
TEST_F(EventLog, RefusedBallotFileIsLoggedWithTheReasonAndTheLineOnly) {
  const struct {
    const char* name;
    std::string bytes;
    const char* why;
    const char* line;
  } cases[] = {
      {"names alike", "1\r\n" + cp("Совет") + "\r\n2\r\n" + cp("Иванов") + "\r\n" + cp("Иванов") + "\r\n", "look_alike", "5"},
      {"a frame character", "1\r\n" + cp("Совет") + "\r\n1\r\n" + cp("Иванов│999") + "\r\n", "frame_character", "4"},
      {"a word for a count", "1\r\n" + cp("Совет") + "\r\n" + cp("Иванов") + "\r\n", "not_a_number", "3"},
      {"a file cut short", "1\r\n" + cp("Совет") + "\r\n2\r\n" + cp("Иванов") + "\r\n", "ends_early", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_program();
    write_file("vokar.dat", c.bytes);
    choose_file();
    run();
    const std::vector<std::string> lines = log_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(field(lines.back(), "event"), "ballot_refused");
    EXPECT_EQ(field(lines.back(), "why"), c.why);
    EXPECT_EQ(field(lines.back(), "line"), c.line);
    EXPECT_TRUE(all_documented(lines));
    const std::string log = hashes_aside(file("vokar.log"));  // where any digits may stand
    for (const char* word : {"Совет", "Иванов", "999"}) {
      EXPECT_EQ(log.find(word), std::string::npos) << word;
      EXPECT_EQ(log.find(cp(word)), std::string::npos) << word;
    }
    EXPECT_TRUE(chain_holds(lines));
  }
}

// The rule that tells an earlier count from the latest, over the events of
// the lines after the one the count records: a line a save follows, with a
// line of its run after it, was saved, unless that save failed.
TEST(SaveTrail, ShowsASaveOnlyWhereTheLogProvesOne) {
  struct trail_case {
    const char* name;
    std::vector<const char*> events;  // from the line after the count's; nullptr: not a line of the form
    long long saved;                  // the line shown saved, 0 for none
  };
  const trail_case cases[] = {
      {"nothing after the count's line", {}, 0},
      {"a cast cut by the power, the log's last line", {"ballot_cast"}, 0},
      {"a cast, then the next run", {"ballot_cast", "start", "count_restored", "booth_opened"}, 0},
      {"a cast, then the lock", {"ballot_cast", "wrong_code"}, 1},
      {"the lock opened, then a report", {"report", "unlock", "report"}, 2},
      {"a definition, then the exit", {"ballot_defined", "exit"}, 1},
      {"reports and an exit alone", {"report", "report", "exit", "start", "count_restored"}, 0},
      {"a booth its save failed to open", {"booth_opened", "save_failed", "booth_refused"}, 0},
      {"saves failing on", {"booth_opened", "save_failed", "booth_refused", "booth_opened", "booth_refused"}, 0},
      {"saves failing, then one good again",
       {"ballot_cast", "save_failed", "unlock", "save_recovered", "report"}, 3},
      {"failures of a run before do not last", {"booth_opened", "save_failed", "start", "ballot_defined", "report"}, 4},
      {"a cast, then a line not of the form", {"ballot_cast", nullptr}, 0},
      // Lines lost, the cast's save_failed perhaps among them; a failure
      // whose line was lost is logged again at the next.
      {"a cast, then lines lost", {"ballot_cast", "log_gap"}, 0},
      {"a cast, lines lost, then a save that failed", {"ballot_cast", "log_gap", "unlock", "save_failed", "report"}, 0},
      {"a cast, lines lost, then a save", {"ballot_cast", "log_gap", "unlock", "booth_opened"}, 3},
      {"saves failing since before lines lost", {"booth_opened", "save_failed", "booth_refused", "log_gap",
                                                  "booth_opened", "booth_refused"}, 0},
      {"a save recovered after the restart's own lines", {"start", "count_restored", "save_recovered"}, 2},
  };
  for (const trail_case& c : cases) {
    SCOPED_TRACE(c.name);
    record::save_trail t{};
    long long line = 0;
    for (const char* event : c.events)
      record::trail_line(t, ++line, event, event != nullptr ? static_cast<int>(std::strlen(event)) : 0);
    EXPECT_EQ(t.saved, c.saved);
    if (c.saved != 0) {
      EXPECT_STREQ(t.saved_event, c.events[static_cast<std::size_t>(c.saved - 1)]);
    }
  }
}

// A count file copied earlier in the day and put back refuses the start,
// signed or not: status 2, the file, the line saved since and what to do on
// standard error, nothing moved or drawn, the refusal logged. A count after
// which the log shows no save (a cast cut by the power, a report) is taken.
TEST_F(EventLog, EarlierCountPutBackIsRefusedNamingTheLineSavedSince) {
  struct later_case {
    const char* name;
    std::function<void()> after_copy;
    const char* saved_event;  // the event named; nullptr: the count is taken
  };
  const later_case cases[] = {
      {"two more voters", [this] {
         voter({});
         voter({}, false);
         run();
       }, "booth_opened"},
      {"the ballot loaded again, then a voter", [this] {
         load_ballot();
         voter({});
         run();
       }, "ballot_defined"},
      // Nothing after a run's last save shows it done: a kill during it looks the same.
      {"the ballot loaded again, its run's last line", [this] {
         load_ballot();
         run();
       }, nullptr},
      {"a cast cut by the power, the log's last line", [] {
         std::vector<std::string> lines = log_lines();
         lines.push_back(chained_after(lines.back(), "\"ballot_cast\",\"voters\":2"));
         write_lines(lines);
       }, nullptr},
      {"a report to the file", [this] {
         down();
         down();
         enter();
         down();
         enter();
         run();
       }, nullptr},
  };
  for (bool with_key : {false, true})
    for (const later_case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (with_key ? ", with a key" : ", without a key"));
      own_key_setting = !with_key;
      fresh_program();
      load_ballot();
      voter({});
      run();
      const std::string copy = file("vokar.sav");
      restart_program();
      c.after_copy();
      write_file("vokar.sav", copy);
      restart_program();
      const std::vector<std::string> before = log_lines();
      testing::internal::CaptureStderr();
      pcm::outcome o = run();
      const std::string said = testing::internal::GetCapturedStderr();
      const std::vector<std::string> after = log_lines();
      EXPECT_TRUE(chain_holds(after));
      EXPECT_TRUE(all_documented(after));
      if (c.saved_event == nullptr) {
        EXPECT_EQ(said, "");
        EXPECT_EQ(app::nvokar, 1);
        const std::vector<std::string> names = events();
        EXPECT_EQ(std::count(names.begin(), names.end(), "count_refused"), 0);
        continue;
      }
      // The line the copy records, and the first of the kind named after it.
      long long head = 0, saved = 0;
      for (std::size_t i = 0; i < before.size(); ++i) {
        if (copy.find(cp("ЖУРНАЛ: ") + sha256_hex(before[i])) != std::string::npos)
          head = static_cast<long long>(i) + 1;
        else if (head > 0 && saved == 0 && field(before[i], "event") == c.saved_event)
          saved = static_cast<long long>(i) + 1;
      }
      ASSERT_GT(head, 0);
      ASSERT_GT(saved, head);
      EXPECT_EQ(o.status, 2);
      EXPECT_EQ(said, "vokar: vokar.sav - более ранний подсчет: в vokar.log строка " + std::to_string(saved) +
                          " (" + c.saved_event + ") сохранена после строки, которую он записал (строка " +
                          std::to_string(head) +
                          "); программа не запущена, ничего не перемещено. Верните на место подсчет, сохраненный "
                          "последним, или уберите vokar.sav, чтобы начать с нуля; сохраните оба файла для "
                          "комиссии.\n");
      EXPECT_EQ(file("vokar.sav"), copy);
      EXPECT_FALSE(exists("vokar.bad"));
      std::string blank;  // the pages as the machine powers on
      for (int cell = 0; cell < 80 * 25; ++cell) blank += " \x07";
      EXPECT_EQ(snapshot(0), blank);
      EXPECT_EQ(snapshot(1), blank);
      ASSERT_EQ(after.size(), before.size() + 2);
      EXPECT_EQ(field(after[after.size() - 2], "event"), "start");
      EXPECT_EQ(field(after.back(), "event"), "count_refused");
      EXPECT_EQ(field(after.back(), "why"), "earlier");
      EXPECT_EQ(field(after.back(), "saved_line"), std::to_string(saved));
      EXPECT_EQ(field(after.back(), "count_line"), std::to_string(head));
      // Refused again at the next start, whatever the refusal appended.
      restart_program();
      testing::internal::CaptureStderr();
      EXPECT_EQ(run().status, 2);
      EXPECT_NE(testing::internal::GetCapturedStderr().find("строка " + std::to_string(saved) + " ("), std::string::npos);
    }
}

// Far into a long log the line the count records is still found, read
// back from the end: a far one with only reports after it is taken, and an
// earlier count near the end of a long log is named by the lines of the
// whole log, not of the part read.
TEST_F(EventLog, EarlierCountInALongLogIsNamedByTheWholeLogsLines) {
  fifteen_voters();
  std::vector<std::string> lines = log_lines();
  for (int i = 0; i < 400; ++i) lines.push_back(chained_after(lines.back(), "\"report\",\"to\":\"screen\",\"outcome\":\"shown\""));
  write_lines(lines);
  restart_program();
  voter({});
  testing::internal::CaptureStderr();
  run();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a count 400 reports back is the latest";
  EXPECT_EQ(app::nvokar, 16);
  lines = log_lines();
  ASSERT_GT(file("vokar.log").size(), 64u * 1024) << "longer than the first parts read back";
  ASSERT_EQ(sav_head(), sha256_hex(lines.back()));
  const long long head = static_cast<long long>(lines.size());
  lines.push_back(chained_after(lines.back(), "\"booth_opened\""));
  lines.push_back(chained_after(lines.back(), "\"ballot_cast\",\"voters\":17"));
  write_lines(lines);
  restart_program();
  testing::internal::CaptureStderr();
  EXPECT_EQ(run().status, 2);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("в vokar.log строка " + std::to_string(head + 1) +
                                                        " (booth_opened) сохранена после строки, которую он записал "
                                                        "(строка " + std::to_string(head) + ")"),
            std::string::npos);
  EXPECT_EQ(field(log_lines().back(), "saved_line"), std::to_string(head + 1));
  EXPECT_EQ(field(log_lines().back(), "count_line"), std::to_string(head));
}

// A last line cut in its middle (the power went as it was written) is a
// line that breaks the chain; the next line starts on a line of its own.
TEST_F(EventLog, LineCutInItsMiddleStaysALineOfItsOwn) {
  load_ballot();
  voter({});
  run();
  std::string bytes = file("vokar.log");
  write_file("vokar.log", bytes + "{\"seq\":7,\"ti");
  restart_program();
  run();
  std::vector<std::string> lines = log_lines();
  ASSERT_EQ(lines.size(), 10u) << file("vokar.log");
  EXPECT_EQ(lines[6], "{\"seq\":7,\"ti");
  EXPECT_EQ(field(lines[9], "event"), "log_break");
  EXPECT_EQ(field(lines[9], "line"), "7");
  EXPECT_EQ(field(lines[9], "why"), "format");
  EXPECT_EQ(field(lines[7], "prev"), sha256_hex(lines[6]));
}

// vokar.log cannot be written (a directory stands in its place): the
// program goes on counting; once it can be written, its first line records
// how many events were lost and since when.
TEST_F(EventLog, LogThatCannotBeWrittenLeavesAGapItsNextLineRecords) {
  ASSERT_EQ(::mkdir("vokar.log", 0700), 0);
  load_ballot();
  voter({});
  bool mended = false;
  pcm::on_key([&] {
    // The second voter's first key in the booth: the log can be written again.
    if (!mended && app::nvokar == 1 && (pc::shown_page() == 2 || pc::shown_page() == 3)) {
      mended = ::rmdir("vokar.log") == 0;
    }
  });
  voter({}, false);
  run();
  ASSERT_TRUE(mended);
  EXPECT_EQ(app::nvokar, 2);
  std::vector<std::string> lines = log_lines();
  ASSERT_GE(lines.size(), 3u) << file("vokar.log");
  // start, count_empty, ballot_defined, booth, cast, unlock, booth: lost.
  EXPECT_EQ(field(lines[0], "event"), "log_gap");
  EXPECT_EQ(field(lines[0], "lost"), "7");
  EXPECT_NE(field(lines[0], "since"), "<none>");
  EXPECT_EQ(field(lines[1], "event"), "ballot_cast");
  EXPECT_EQ(field(lines[1], "voters"), "2");
  EXPECT_EQ(field(lines[2], "event"), "unlock");
  EXPECT_TRUE(chain_holds(lines));
  EXPECT_TRUE(all_documented(lines));
}

// A save that fails (a directory in the place of its new file), and the
// first after it that succeeds, are in the log: the booth stays shut, and
// opens once the count can be saved again.
TEST_F(EventLog, FailedSaveAndTheFirstGoodOneAfterItAreLogged) {
  load_ballot();
  run();
  ASSERT_EQ(::mkdir("vokar.sav.tmp", 0700), 0);
  restart_program();
  bool mended = false;
  int keys = 0;
  pcm::on_key([&] {
    if (++keys == 3) mended = ::rmdir("vokar.sav.tmp") == 0;
  });
  down();
  enter();         // the booth refused
  pcm::key('x');   // the disk mended meanwhile
  voter({}, false);
  run();
  ASSERT_TRUE(mended);
  EXPECT_EQ(app::nvokar, 1);
  std::vector<std::string> names = events(), lines = log_lines();
  const std::vector<std::string> tail = {"start",         "count_restored", "booth_opened", "save_failed",
                                         "booth_refused", "booth_opened",   "save_recovered", "ballot_cast",
                                         "unlock"};
  ASSERT_GE(names.size(), tail.size()) << file("vokar.log");
  EXPECT_EQ(std::vector<std::string>(names.end() - 9, names.end()), tail);
  EXPECT_EQ(field(lines[lines.size() - 3], "failed_saves"), "1");
  EXPECT_TRUE(chain_holds(lines));
  EXPECT_TRUE(all_documented(lines));
}

// A failing save whose save_failed could not be written (the log failing
// too) is logged again at the next that fails once the log is mended: the
// log never shows a line followed by others of its run as if it had been
// saved when it was not.
TEST_F(EventLog, FailedSaveWhoseLineWasLostIsLoggedAtTheNext) {
  load_ballot();
  run();
  ASSERT_EQ(::rename("vokar.log", "vokar.log.before"), 0);
  ASSERT_EQ(::mkdir("vokar.log", 0700), 0);
  ASSERT_EQ(::mkdir("vokar.sav.tmp", 0700), 0);
  restart_program();
  bool mended = false;
  int keys = 0;
  pcm::on_key([&] {
    if (++keys == 3) mended = ::rmdir("vokar.log") == 0;
  });
  down();
  enter();        // the booth refused, none of it in the log
  pcm::key('x');  // the log mended meanwhile, the save still failing
  enter();        // the booth refused again
  run();
  ASSERT_TRUE(mended);
  EXPECT_EQ(events(), (std::vector<std::string>{"log_gap", "booth_opened", "save_failed", "booth_refused"}))
      << file("vokar.log");
  EXPECT_TRUE(all_documented(log_lines()));
}

// Beside the menu: the machine without a key says so at start, the
// fingerprint stands after a definition and after a restore, a break of the
// log from the start; each until the first voter.
TEST_F(EventLog, NotesOfTheRecordStandUntilTheFirstVoter) {
  std::vector<std::string> seen;
  pcm::on_key([&] { if (pc::shown_page() == 1) seen.push_back(notes()); });
  load_ballot();
  run();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.front(), "Без ключа подписи|");
  app::digest_hex fp;
  app::ballot_fingerprint(fp);
  char shown[app::shown_size];
  app::shown_form(fp, shown);
  const std::string fingerprint = std::string("Отпечаток бюллетеня:|") + shown + "|";
  EXPECT_EQ(notes(), fingerprint + "Без ключа подписи|");
  std::vector<std::string> lines = log_lines();
  lines.erase(lines.begin() + 1);  // a line taken out
  write_lines(lines);
  restart_program();
  run();
  EXPECT_EQ(notes(), "Итоги восстановлены|Голосовавших: 0|Журнал: разрыв|в строке 2|" + fingerprint +
                         "Без ключа подписи|");
  restart_program();
  voter({});
  run();
  EXPECT_EQ(notes(), "");
}

// The log cannot be written: said beside the menu until a line is written again.
TEST_F(EventLog, LogThatCannotBeWrittenIsShownUntilALineIsWritten) {
  ASSERT_EQ(::mkdir("vokar.log", 0700), 0);
  std::vector<std::string> seen;
  pcm::on_key([&] {
    if (pc::shown_page() != 1) return;
    seen.push_back(notes());
    if (seen.size() == 2) ::rmdir("vokar.log");
  });
  pcm::key('x');
  pcm::key('x');
  voter({});
  run();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0], "ЖУРНАЛ НЕ ПИШЕТСЯ|Без ключа подписи|");
  EXPECT_EQ(notes(), "") << "written again since the booth";
  EXPECT_EQ(field(log_lines().front(), "event"), "log_gap");
}

// vokar.log deleted or replaced between two saves: the next save finds the
// name no longer leads to the open file; the lines since the save before
// count as lost, and the log goes on in a new file at the name, its first
// line the gap; what someone else put there stays ahead of it.
TEST_F(EventLog, LogDeletedOrReplacedMidDayGoesOnInANewFileFromTheGap) {
  struct replace_case {
    const char* name;
    std::function<void()> act;
    std::string left_ahead;  // the new file's bytes before the program's lines
    std::string notes;       // at the end
  } cases[] = {
      {"deleted", [] { ::unlink("vokar.log"); }, "", "Журнал удалён или|заменён в работе|"},
      {"replaced by another file",
       [] {
         write_file("vokar.log.other", "someone else's\n");
         ::rename("vokar.log.other", "vokar.log");
       },
       "someone else's\n", "Журнал удалён или|заменён в работе|"},
      {"replaced by a directory",
       [] {
         ::unlink("vokar.log");
         ::mkdir("vokar.log", 0700);
       },
       "<a directory>", "ЖУРНАЛ НЕ ПИШЕТСЯ|Журнал удалён или|заменён в работе|"},
  };
  for (const replace_case& c : cases) {
    fresh_program();
    SCOPED_TRACE(c.name);
    load_ballot();
    voter({});
    bool done = false;
    pcm::on_key([&] {
      if (!done && app::nvokar == 1 && pc::shown_page() == 1) {
        c.act();
        done = true;
      }
    });
    for (int i = 0; i < 3; ++i) voter({}, false);
    run();
    ASSERT_TRUE(done);
    EXPECT_EQ(app::nvokar, 4);
    EXPECT_EQ(notes(), c.notes);
    if (c.left_ahead == "<a directory>") {
      EXPECT_TRUE(std::filesystem::is_directory("vokar.log"));
      ::rmdir("vokar.log");
      continue;
    }
    std::string log = file("vokar.log");
    ASSERT_EQ(log.compare(0, c.left_ahead.size(), c.left_ahead), 0) << log;
    write_file("vokar.log", log.substr(c.left_ahead.size()));
    std::vector<std::string> lines = log_lines();
    ASSERT_GE(lines.size(), 2u) << log;
    // The booth's opening, written to the file that had gone, is the gap.
    EXPECT_EQ(field(lines[0], "event"), "log_gap");
    EXPECT_EQ(field(lines[0], "lost"), "1");
    EXPECT_EQ(field(lines[1], "event"), "ballot_cast");
    EXPECT_EQ(field(lines[1], "voters"), "2");
    EXPECT_EQ(field(lines.back(), "event"), "unlock");
    EXPECT_EQ(sav_head(), sha256_hex(lines.back()));
    std::vector<std::string> after_gap(lines.begin() + 1, lines.end());
    int casts = 0;
    for (const std::string& l : after_gap) casts += field(l, "event") == "ballot_cast";
    EXPECT_EQ(casts, 3);

    // The next start takes the count, and says where the log's chain breaks:
    // at the gap, whose line before is not in this file.
    write_file("vokar.log", log);
    restart_program();
    pcm::key('x');
    run();
    EXPECT_EQ(app::nvokar, 4);
    EXPECT_NE(notes().find("Журнал: разрыв|"), std::string::npos) << notes();
  }
}

}  // namespace

// ---- speech's events --------------------------------------------------------------

namespace {

audio::fault speech_opens_with = audio::fault::none;
const audio::voice silent_voice{
    [](const char*, char* detail, int size) {
      std::snprintf(detail, size, "as the library says it");
      return speech_opens_with;
    },
    [](const char*, audio::tone) {}, [] {}, [](int) { return true; }, [] {}, [] { return false; }};

class SpeechEvents : public EventLog {
 protected:
  void SetUp() override {
    audio::speaker = silent_voice;
    EventLog::SetUp();
    setenv("VOKAR_AUDIO", "plughw:CARD=Headset", 1);
  }
  void TearDown() override {
    EventLog::TearDown();
    unsetenv("VOKAR_AUDIO");
    audio::speaker = audio::espeak_alsa;
  }
};

// Each line of speech's documented, with its fields; the cast tells that
// speech was used and nothing else of it.
TEST_F(SpeechEvents, AreTheManualPagesOwn) {
  speech_opens_with = audio::fault::none;
  write_file("vokar.say", "Петров = \x07\n");
  load_ballot();
  down();
  enter();
  pcm::key('*');
  esc();
  esc();
  line("4082");
  run();
  std::vector<std::string> lines = log_lines();
  EXPECT_TRUE(all_documented(lines)) << file("vokar.log");
  EXPECT_NE(file("vokar.log").find("\"audio_ready\""), std::string::npos);
  EXPECT_NE(file("vokar.log").find("\"say_refused\",\"why\":\"control\",\"line\":1"), std::string::npos);
  EXPECT_NE(file("vokar.log").find("\"ballot_cast\",\"voters\":1,\"audio\":true"), std::string::npos);
  fresh_program();
  setenv("VOKAR_AUDIO", "plughw:CARD=Headset", 1);
  speech_opens_with = audio::fault::no_device;
  run();
  lines = log_lines();
  EXPECT_TRUE(all_documented(lines)) << file("vokar.log");
  EXPECT_NE(file("vokar.log").find("\"audio_failed\",\"why\":\"device\",\"detail\":\"as the library says it\""),
            std::string::npos);
}

}  // namespace
