// Casting the ballot, the operator lock, and the unlock code setting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "pc.h"
#include "tty.h"
#include "vokar.h"
#include "harness.h"

namespace {

using namespace harness;

void define(const std::vector<int>& counts) { define_ballot(counts, {"T1", "T2", "T3", "T4"}); }

// The menu keeps "ГОЛОСОВАНИЕ" selected after a voter, so only the first needs Down.
void first_voter() {
  // Down goes from item 1, where the menu starts, to item 2, voting.
  down();
  enter();
}
void next_voter() { enter(); }
void unlock() { line("4082"); }

// A voter leaves exactly one mark per defined candidate, so this sum must equal the number of
// voters; for an undefined one it must be 0.
int totals_of(int t, int k) { return app::sumyes[t][k] + app::sumno[t][k] + app::sumvozd[t][k]; }

void expect_totals(int t, int k, int yes, int no, int abstain) {
  EXPECT_EQ(app::sumyes[t][k], yes) << t << "," << k;
  EXPECT_EQ(app::sumno[t][k], no) << t << "," << k;
  EXPECT_EQ(app::sumvozd[t][k], abstain) << t << "," << k;
}

// Nothing outside the defined candidates was ever counted.
void expect_nothing_beyond(const std::vector<int>& counts) {
  // Walks the full arrays, not just the defined part, so a stray count shows up. The test on t
  // comes first because counts[t] may be read only when t is inside counts.
  for (int t = 0; t < app::max_topics; ++t)
    for (int k = 0; k < app::max_candidates; ++k)
      if (t >= static_cast<int>(counts.size()) || k >= counts[t]) {
        EXPECT_EQ(totals_of(t, k), 0) << t << "," << k;
      }
}

class Casting : public Program {};

// ---- casting -------------------------------------------------------------------

TEST_F(Casting, TotalsAddUpOverSeveralVoters) {
  // Enter turns the mark under the cursor from for to against, to abstain, and back to for. Voter
  // 2 thus presses it once on A1 (against) and twice on A2 (abstain); voter 4 presses it three
  // times on B2 and ends where it began. A1 finishes with 3 for and 1 against, B2 with 4 for.
  define({3, 2});
  first_voter();  // 1: everything for
  esc();
  unlock();
  next_voter();  // 2: A1 against, A2 abstain, B1 against
  enter();
  down();
  enter();
  enter();
  pgdn();
  enter();
  esc();
  unlock();
  next_voter();  // 3: A3 abstain
  down();
  down();
  enter();
  enter();
  esc();
  unlock();
  next_voter();  // 4: B2 round the cycle back to for
  pgdn();
  down();
  enter();
  enter();
  enter();
  pgup();
  esc();
  unlock();
  EXPECT_EQ(run().how, pcm::ending::keys_ran_out);
  EXPECT_EQ(app::nvokar, 4);
  expect_totals(0, 0, 3, 1, 0);
  expect_totals(0, 1, 3, 0, 1);
  expect_totals(0, 2, 3, 0, 1);
  expect_totals(1, 0, 3, 1, 0);
  expect_totals(1, 1, 4, 0, 0);
  // Checks the sums apart from the literal figures above: for A1, 3 + 1 + 0 equals the 4 voters.
  for (int t = 0; t < 2; ++t)
    for (int k = 0; k < app::n[t]; ++k) EXPECT_EQ(totals_of(t, k), app::nvokar) << t << "," << k;
  expect_nothing_beyond({3, 2});
  EXPECT_EQ(pc::shown_page(), 1);
}

struct esc_case {
  const char* name;
  std::vector<stroke> keys;
};
void PrintTo(const esc_case& c, std::ostream* os) { *os << c.name; }

class EscCasts : public Casting, public ::testing::WithParamInterface<esc_case> {};

TEST_P(EscCasts, FromAnyPageAndPosition) {
  // Twenty candidates make the first topic long enough for a right-hand column, and the third
  // topic has none, so PgUp from topic one wraps round to an empty page.
  define({20, 1, 0});
  bool locked = false;
  // Latched, so one key read with page 0 showing is enough, whatever comes later.
  pcm::on_key([&] { locked = locked || pc::shown_page() == 0; });
  first_voter();
  press(GetParam().keys);
  esc();
  run();
  EXPECT_TRUE(locked);
  EXPECT_EQ(app::nvokar, 1);
  // The parameter keys just move the cursor, so all 20 candidates and the one in topic two must
  // keep the initial mark, for.
  for (int i = 0; i < 20; ++i) expect_totals(0, i, 1, 0, 0);
  expect_totals(1, 0, 1, 0, 0);
  expect_nothing_beyond({20, 1});
}

INSTANTIATE_TEST_SUITE_P(Places, EscCasts,
                         ::testing::ValuesIn(std::vector<esc_case>{
                             {"at once", {}},
                             {"from the second topic", {key::pgdn, key::down}},
                             {"from the right column", {key::right, key::down}},
                             {"from the empty topic", {key::pgup}},
                         }),
                         by_name());

// The number of topics, nspiska, has to decide what is counted. With n[0] still at 3, a count that
// went by n alone would add votes to three candidates of a topic that does not exist.
TEST_F(Casting, NoTopicDefinedCountsTheVoterAndNothingElse) {
  app::nspiska = 0;
  app::n[0] = 3;  // left over from an earlier definition
  first_voter();
  enter();
  esc();
  unlock();
  run();
  EXPECT_EQ(app::nvokar, 1);
  expect_nothing_beyond({});
  EXPECT_EQ(pc::shown_page(), 1);
}

TEST_F(Casting, NextVoterStartsWithFreshMarksOnTopicOne) {
  define({2, 2});
  std::vector<std::string> first_page;
  int booth_entries = 0;
  int last_page = 1;
  // Notes the page at each key read and takes a step from 1 to 2 as a voter entering the booth. On
  // the second entry it copies the two candidate rows before that voter's Esc has been handled, so
  // the marks are those the booth opened with.
  pcm::on_key([&] {
    int p = pc::shown_page();
    // The order of the conditions matters: && stops early, so booth_entries goes up just when the
    // page has changed from 1 to 2, not at each key inside the booth.
    if (p == 2 && last_page == 1 && ++booth_entries == 2)
      for (int r = 13; r <= 14; ++r) first_page.push_back(row(2, r, 24, 33));
    last_page = p;
  });
  first_voter();
  enter();  // A1 against
  pgdn();
  down();
  enter();  // B2 against
  esc();
  unlock();
  next_voter();
  esc();
  unlock();
  run();
  ASSERT_EQ(first_page.size(), 2u);
  EXPECT_EQ(first_page[0], "A1" + std::string(23, ' ') + "   ЗА   ");
  EXPECT_EQ(first_page[1], "A2" + std::string(23, ' ') + "   ЗА   ");
  EXPECT_EQ(app::nvokar, 2);
  // Voter 1 marked A1 and B2 against, voter 2 changed nothing. A1 and B2 therefore stand at 1 for
  // and 1 against, the other two at 2 for; marks carried over would give 2 against.
  expect_totals(0, 0, 1, 1, 0);
  expect_totals(0, 1, 2, 0, 0);
  expect_totals(1, 0, 2, 0, 0);
  expect_totals(1, 1, 1, 1, 0);
}

// ---- the lock ------------------------------------------------------------------

class Lock : public Program {
 protected:
  // The lock's state each time it reads a key.
  struct view {
    int beeps;
    std::string field;  // row 25, columns 0 to 4, code page 866
  };
  // One entry per key read while page 0 is showing. The callback also runs at the read that finds
  // the queue empty, so back() tells how the lock looked after the last queued key was handled,
  // or, if the lock opened, at its last read before that.
  std::vector<view> seen;
  std::string lock_page;  // page 0 when the lock first waits
  // Call it before run(). It replaces nothing in the key script; it just looks on.
  void watch_lock() {
    pcm::on_key([this] {
      if (pc::shown_page() != 0) return;
      if (seen.empty()) lock_page = snapshot(0);
      seen.push_back({pcm::beeps(), pcm::text(0, 25, 0, 5)});
    });
  }
  // Meaningful after run(): page 1 is the menu, page 0 the lock.
  static bool unlocked() { return pc::shown_page() == 1; }
};

TEST_F(Lock, LockScreenBlinksOnPageZero) {
  define({1});
  int r = -1, c = -1;
  int beeps = -1;
  std::string field;
  pcm::on_key([&] {
    if (pc::shown_page() != 0 || beeps >= 0) return;
    beeps = pcm::beeps();
    pc::get_cursor(0, r, c);
    field = pcm::text(0, 25, 0, 5);
  });
  first_voter();
  esc();
  run();
  ASSERT_EQ(pc::shown_page(), 0);
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(r, 25);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(field, "     ");

  // The framed message blinking, and the rest of page 0 blank in the console's colours.
  EXPECT_TRUE(shows_screen(0, "lock"));
  EXPECT_EQ(app::nvokar, 1);
}

struct attempt_case {
  const char* name;
  std::string typed;  // code page 866 keys before Enter
};
void PrintTo(const attempt_case& c, std::ostream* os) { *os << c.name; }

class WrongCode : public Lock, public ::testing::WithParamInterface<attempt_case> {};

// The lock beeps once when it appears and once for the refused attempt, hence 2. No right code
// follows, so the run ends with the lock still waiting and seen.back() shows it ready for another
// try.
TEST_P(WrongCode, BeepsAndWaitsWithTheBoxUnchanged) {
  define({1});
  watch_lock();
  first_voter();
  esc();
  pcm::keys(GetParam().typed);
  enter();
  run();
  EXPECT_FALSE(unlocked());
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().beeps, 2);
  EXPECT_EQ(seen.back().field, "     ");  // each attempt starts from a blank field
  EXPECT_EQ(snapshot(0), lock_page);
}

// "\x1b" and "4082" are separate literals because a hex escape takes in all the hex digits that
// follow; joined, the 4082 would become part of the escape.
INSTANTIATE_TEST_SUITE_P(Attempts, WrongCode,
                         ::testing::ValuesIn(std::vector<attempt_case>{
                             {"empty Enter", ""},
                             {"a wrong code", "1234"},
                             {"the code's start", "408"},
                             {"a fifth key overwrites the last cell", "40820"},
                             {"Esc typed as a key", "\x1b" "4082"},
                             {"a blank first", " 4082"},
                             {"letters", "abcd"},
                         }),
                         by_name());

TEST_F(Lock, RightCodeAfterWrongOnesReturnsToTheMenu) {
  define({1});
  watch_lock();
  first_voter();
  esc();
  line("1111");
  enter();
  line("4082");
  down();  // read by the menu: proof that it is back
  run();
  EXPECT_TRUE(unlocked());
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().beeps, 3);
  // Page 0 cleared, the typed code gone from the hidden row, the menu on item 3 after Down.
  for (int r = 0; r < 25; ++r) EXPECT_EQ(pcm::text(0, r), std::string(80, ' ')) << r;
  EXPECT_EQ(area_attr(0, 0, 24, 0, 79), console);
  EXPECT_EQ(pcm::text(0, 25, 0, 5), "     ");
  EXPECT_EQ(main_highlighted(), 3);
}

TEST_F(Lock, ReturnsWithVotingStillSelected) {
  define({1});
  first_voter();
  esc();
  unlock();
  run();
  EXPECT_TRUE(unlocked());
  EXPECT_EQ(main_highlighted(), 2);
}

// An unlock must not outlast the voter it was typed for. The second lock is answered with an empty
// Enter, giving 3 beeps: one for each lock appearing and one for the refusal.
TEST_F(Lock, NextVoterMustTypeTheCodeAgain) {
  define({1});
  watch_lock();
  first_voter();
  esc();
  unlock();
  next_voter();
  esc();
  enter();
  run();
  EXPECT_FALSE(unlocked());
  EXPECT_EQ(app::nvokar, 2);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().beeps, 3);
}

TEST_F(Lock, ArrowKeyArrivesAsALetterInTheField) {
  define({1});
  watch_lock();
  first_voter();
  esc();
  // An extended key reaches the program as a prefix followed by its scan code, and the code for Up
  // has the same value as the letter H.
  up();
  pcm::keys("4082");
  enter();
  line("4082");
  run();
  EXPECT_TRUE(unlocked());
  // Read at the first Enter: Up came back as H into the first cell.
  bool saw_h = false;
  // After Up, 4, 0 and 8 the field reads "H408 ". The H in front spoils that attempt, so the same
  // digits have to be typed again; beeps end at 2, one for the lock and one for the spoiled code.
  for (const view& v : seen) saw_h = saw_h || v.field == "H408 ";
  EXPECT_TRUE(saw_h);
  EXPECT_EQ(seen.back().beeps, 2);
}

// ---- the unlock code setting ---------------------------------------------------

// ---- the waits after wrong codes ----------------------------------------------------

// Keys typed at once, as a paste puts them in the keyboard's buffer: there
// before the program asks for them.
void paste(const std::string& bytes) {
  // Through unsigned char, bytes above 127 stay positive as key codes. The delay of 0 puts each
  // byte right behind the one before it.
  for (unsigned char b : bytes) pcm::key_after(0, b);
}
// Three is the number after which the lock starts to make the operator wait, first for 1 second.
void three_wrong_codes() {
  for (int i = 0; i < 3; ++i) line("1");
}
// Checks the text as well as the page number, since page 0 is also the blank page left when the
// program ends.
bool lock_box_shown() { return pc::shown_page() == 0 && row(0, 11, 25, 25) == "      О К О Н Ч Е Н О !  "; }

class LockWait : public Lock {
 protected:
  // Just queues the keys that lead to the lock; the program gets there once run() is called. Keys
  // added afterwards are therefore typed at the lock.
  void at_the_lock() {
    define({1});
    first_voter();
    esc();
  }
};

// Queued attempts cannot pile up waits of their own: what is typed during a
// wait is gone, and the lock opens to the code typed after it.
TEST_F(LockWait, KeysTypedDuringAWaitAreDropped) {
  struct wait_case {
    const char* name;
    std::function<void()> attack;
    int most_wrong_codes;  // judged, at most
    long most_ms;          // from the first key to the lock open, at most
  } cases[] = {
      {"a paste of attempts and the code",
       [] { paste("1\r1\r1\r\r\r\r\r\r\r4082\r"); }, 3, 1000},
      {"Enter held for 90 seconds after three wrong codes",
       [] {
         three_wrong_codes();
         // 3000 Enters 30 ms apart last 90,000 ms. With waits of 1, 2, 4, 8, 16 and 32 seconds,
         // which add up to 63, about six more codes are judged in that time, well within the 10
         // allowed. The extra 60,000 ms leaves room for a long wait still running when the key is
         // released.
         for (int i = 0; i < 3000; ++i) pcm::key_after(30, '\r');
       },
       3 + 10, 90000 + 60000},
      {"the code and Esc typed within the wait",
       [] {
         three_wrong_codes();
         // At 300 ms the first digit falls inside the 1 second wait, and the rest follows at once.
         // The whole code and the Esc must be lost, so the lock opens only to the code typed
         // later.
         pcm::key_after(300, '4');
         paste("082\r\x1b");
       },
       3, 1000},
  };
  for (const wait_case& c : cases) {
    // The cases share one test, so the program's state has to be renewed before each of them,
    // ahead of any key being queued.
    fresh_program();
    SCOPED_TRACE(c.name);
    at_the_lock();
    c.attack();
    // The attack over, the operator types the code.
    std::string when_the_operator_types;
    // The operator's four digits, Enter and the x make six keys; five left means the first digit
    // has just been taken. The lock must still be showing then, which proves that none of the
    // earlier keys opened it.
    pcm::on_key([&] {
      if (when_the_operator_types.empty() && pcm::keys_left() == 5)
        when_the_operator_types = lock_box_shown() ? "locked" : "page " + std::to_string(pc::shown_page());
    });
    unlock();
    pcm::key('x');  // read by the main menu
    pcm::outcome o = run();
    EXPECT_EQ(o.how, pcm::ending::keys_ran_out);
    EXPECT_EQ(when_the_operator_types, "locked");
    EXPECT_EQ(pc::shown_page(), 1);
    EXPECT_EQ(pcm::keys_left(), 0u);
    std::string note = notes();
    // The number follows the prefix, and strlen counts bytes, which is what the pointer needs with
    // Cyrillic text. A note without the prefix gives 0 and fails the lower bound of 3.
    int wrong = note.starts_with("Неверных кодов: ") ? std::atoi(note.c_str() + std::strlen("Неверных кодов: ")) : 0;
    EXPECT_GE(wrong, 3) << note;
    EXPECT_LE(wrong, c.most_wrong_codes) << note;
    EXPECT_LE(pcm::waited_ms(), c.most_ms);
  }
}

// The Enter that opens the lock may have keys queued behind it: none of them
// reaches the menu, where an Esc would end the count.
TEST_F(LockWait, KeysQueuedBehindTheCodeAreDroppedAtTheUnlock) {
  for (bool after_wrong_codes : {false, true}) {
    fresh_program();
    SCOPED_TRACE(after_wrong_codes ? "after three wrong codes" : "at once");
    at_the_lock();
    if (after_wrong_codes) three_wrong_codes();
    // The digits are typed normally, then Enter and two Escs arrive in one burst, so both Escs are
    // already waiting when the lock opens. The x comes later and must be read by the menu.
    type("4082");
    paste("\r\x1b\x1b");
    pcm::key('x');
    pcm::outcome o = run();
    // An Esc that got through to the menu would make main return, and the ending would differ.
    EXPECT_EQ(o.how, pcm::ending::keys_ran_out);
    EXPECT_EQ(pc::shown_page(), 1);
    EXPECT_TRUE(exists("vokar.sav"));
    EXPECT_FALSE(exists("vokar.old"));
    EXPECT_EQ(app::nvokar, 1);
  }
}

// A wait counts down on a line of its own in the corner, dim, with the box
// as it was; the line is gone when the operator may type.
TEST_F(LockWait, WaitCountsDownOutOfTheBoxAndShowsNothingTyped) {
  at_the_lock();
  for (int i = 0; i < 5; ++i) line("1");  // the next attempt waits 4 s
  std::string box;
  std::vector<std::string> corner;
  bool box_changed = false, field_shown = false;
  // Runs during waits. It records the countdown texts in order and compares the rest of the page
  // with how it looked at the first sight of a countdown.
  pcm::on_wait([&](int) {
    std::string now = trimmed(0, 24);
    if (now.empty()) return;  // not a wait: the operator typing
    // A wrong colour is written into the text itself, so it shows up as a mismatch in the list
    // compared below.
    if (area_attr(0, 24, 24, 1, 16) != attribute(steady, black, dark_grey)) now += " (not dim)";
    // Stores a text just when it changes, since the callback may run several times within one
    // second.
    if (corner.empty() || corner.back() != now) corner.push_back(now);
    std::string rows;
    // Stops at row 23: row 24 holds the countdown and has to change.
    for (int r = 0; r < 24; ++r) rows += pcm::text(0, r);
    if (box.empty()) box = rows;
    box_changed = box_changed || rows != box;
    field_shown = field_shown || pcm::text(0, 25, 0, 5) != "     ";
  });
  std::string at_the_next_attempt;
  pcm::on_key([&] {
    // The bar keeps the string from being empty, so this records one read. "|" alone means row 24
    // was blank by the first read after a countdown; an empty string would mean there was no such
    // read.
    if (!corner.empty() && at_the_next_attempt.empty()) at_the_next_attempt = trimmed(0, 24) + "|";
  });
  // Repeats 1, 2, Enter. Twenty keys at 90 ms take 1.8 seconds, so they all fall within the 4
  // second wait.
  for (int i = 0; i < 20; ++i) pcm::key_after(90, "12\r"[i % 3]);  // typed during the wait
  unlock();
  run();
  // The waits after the fourth and fifth wrong codes, then the one that
  // the keys were typed in.
  EXPECT_EQ(corner, (std::vector<std::string>{" Подождите 1 с", " Подождите 2 с", " Подождите 1 с", " Подождите 4 с",
                                              " Подождите 3 с", " Подождите 2 с", " Подождите 1 с"}));
  EXPECT_FALSE(box_changed);
  EXPECT_FALSE(field_shown);
  EXPECT_EQ(at_the_next_attempt, "|");
  EXPECT_TRUE(unlocked());
  // Still 5: the "12" attempts typed during the wait were dropped without being judged.
  EXPECT_EQ(notes(), "Неверных кодов: 5|");
}

struct code_case {
  const char* setting;
  const char* typed;
  bool opens;
};
void PrintTo(const code_case& c, std::ostream* os) { *os << c.setting << " typed as \"" << c.typed << "\""; }

class CustomCode : public Lock, public ::testing::WithParamInterface<code_case> {};

// The setting and the typed code are compared as decimal numbers, so 815 opens a lock set to 0815,
// while 70 does not open one set to 7. An empty field is no number: it must not pass for the code
// 0.
TEST_P(CustomCode, FromTheEnvironment) {
  const code_case& c = GetParam();
  setenv("VOKAR_UNLOCK", c.setting, 1);
  define({1});
  bool env_seen = false;
  // Looks at each key read, so the variable must be gone from the environment before the first key
  // is asked for.
  pcm::on_key([&] { env_seen = env_seen || std::getenv("VOKAR_UNLOCK") != nullptr; });
  first_voter();
  esc();
  line(c.typed);
  run();
  EXPECT_EQ(unlocked(), c.opens);
  EXPECT_FALSE(env_seen);
  EXPECT_EQ(std::getenv("VOKAR_UNLOCK"), nullptr);
}

// Test names may hold just letters, digits and underscores, so an empty typed code is spelled
// "nothing"; the second case becomes set_0815_opens_to_0815.
INSTANTIATE_TEST_SUITE_P(Settings, CustomCode,
                         ::testing::Values(code_case{"0815", "4082", false}, code_case{"0815", "0815", true},
                                           code_case{"0815", "815", true}, code_case{"7", "7", true},
                                           code_case{"7", "70", false}, code_case{"9999", "9999", true},
                                           code_case{"0", "0", true}, code_case{"0", "", false}),
                         [](const auto& info) {
                           const code_case& c = info.param;
                           return std::string("set_") + c.setting + (c.opens ? "_opens_to_" : "_stays_shut_to_") +
                                  (*c.typed ? c.typed : "nothing");
                         });

TEST_F(Lock, UnsetSettingMeans4082) {
  built_in_code = true;
  define({1});
  first_voter();
  esc();
  unlock();
  run();
  EXPECT_TRUE(unlocked());
  EXPECT_EQ(app::unlock_code, 4082);
}

struct refused_setting {
  const char* name;
  const char* value;
};
void PrintTo(const refused_setting& c, std::ostream* os) { *os << c.name << " \"" << c.value << "\""; }

class RefusedSetting : public Lock, public ::testing::WithParamInterface<refused_setting> {};

TEST_P(RefusedSetting, StopsTheProgramBeforeTheScreen) {
  const char* value = GetParam().value;
  setenv("VOKAR_UNLOCK", value, 1);
  enter();
  testing::internal::CaptureStderr();
  pcm::outcome o = run();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(o.how, pcm::ending::exited);
  EXPECT_NE(o.status, 0);
  EXPECT_NE(err.find("VOKAR_UNLOCK должен состоять из 1-4 десятичных цифр"), std::string::npos) << err;
  if (std::strlen(value) > 2) {
    EXPECT_EQ(err.find(value), std::string::npos) << err;
  }
  EXPECT_EQ(std::getenv("VOKAR_UNLOCK"), nullptr);
  EXPECT_EQ(pg_ready, 0);  // no screen call was made
  EXPECT_EQ(pcm::text(0, 0, 0, 4), "    ");
  EXPECT_EQ(pcm::keys_left(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Values, RefusedSetting,
                         ::testing::ValuesIn(std::vector<refused_setting>{
                             {"empty", ""},
                             {"five digits", "12345"},
                             {"a letter", "12a"},
                             {"a minus sign", "-1"},
                             {"a blank before", " 12"},
                             {"a blank after", "12 "},
                             {"a plus sign", "+12"},
                             {"a point", "1.5"},
                             {"hexadecimal", "0x1F"},
                             {"full-width digits", "４０８２"},
                         }),
                         by_name());

TEST_F(Lock, CodeIsNowhereOnAVisibleRow) {
  setenv("VOKAR_UNLOCK", "3141", 1);
  define({2});
  bool code_visible = false;
  // Looks for the first three digits, so a partly typed code is caught too. Rows stop at 24
  // because the digits do stand in the hidden row 25.
  pcm::on_key([&] {
    for (int p = 0; p < 4; ++p)
      for (int r = 0; r < 25; ++r)
        if (pcm::text(p, r).find("314") != std::string::npos) code_visible = true;
  });
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  first_voter();
  esc();
  line("3140");
  line("3141");
  next_voter();
  esc();
  // Ends the run with an unfinished code in the field, so the last look at the screen happens in
  // that state.
  pcm::keys("314");
  run();
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(code_visible);
  EXPECT_EQ(out.find("3141"), std::string::npos);
  EXPECT_EQ(err.find("3141"), std::string::npos);
  EXPECT_EQ(app::nvokar, 2);
}

TEST(UnlockSetting, ProcessCopyOfTheValueIsWiped) {
  // putenv places this very array in the environment without copying it. It must be static to
  // outlive the call and writable so that the value can be wiped in place.
  static char entry[] = "VOKAR_UNLOCK=2718";
  ASSERT_EQ(putenv(entry), 0);
  EXPECT_TRUE(app::read_unlock_setting());
  EXPECT_EQ(app::unlock_code, 2718);
  EXPECT_EQ(std::getenv("VOKAR_UNLOCK"), nullptr);
  EXPECT_EQ(std::string(entry), "VOKAR_UNLOCK=");
  // "VOKAR_UNLOCK=" is 13 characters long, so the digits began at offset 13. The string comparison
  // above stops at the first zero byte; this one proves that all four digits are gone.
  EXPECT_EQ(std::memcmp(entry + 13, "\0\0\0\0", 4), 0);
  // The code is a global that outlasts this test, so the usual value is put back for whatever runs
  // next.
  app::unlock_code = 4082;
}

}  // namespace
