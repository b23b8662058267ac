// The lock under attack: every wrong four-digit code, then a long seeded
// stream of random keys (digits, Enter, Backspace, any byte, arrows, page
// and function keys, Ctrl combinations, near misses of the code). The lock
// must neither open nor change what the screen shows, must answer every
// attempt, and must still open to the code afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "cp866.h"
#include "disk.h"
#include "pc.h"
#include "tty.h"
#include "vokar.h"
#include "harness.h"

namespace {

using namespace harness;

constexpr unsigned seed = 20240606;
constexpr int random_keys = 60000;

// What the five cells of the hidden field say to a reader other than the
// program's own: the number they begin with, unless the first is blank.
bool field_holds_the_code() {
  std::string cells = pcm::text(0, 25, 0, 5);
  if (cells[0] == ' ') return false;
  char* end = nullptr;
  long v = std::strtol(cells.c_str(), &end, 10);
  return end != cells.c_str() && v == app::unlock_code;
}

struct key {
  int code;
  bool extended, ctrl;
};

class LockAttack : public Program {
 protected:
  // Every wrong code is saved; whether it reaches the platter is the crash
  // tests' concern, and tens of thousands of fsyncs would only be slow here.
  void SetUp() override {
    Program::SetUp();
    pc::disk::io.fsync = [](int) { return 0; };
  }
  void TearDown() override {
    pc::disk::io = pc::disk::system_calls;
    Program::TearDown();
  }
  std::mt19937 rng{seed};
  int pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(rng); }

  key random_key() {
    namespace s = pc::scan;
    // The keys of the PC keyboard, then scan codes of keys the program knows nothing of.
    static const int extended[] = {s::up,  s::down, s::left, s::right, s::pgup, s::pgdn, s::home, s::end,
                                   s::ins, s::del,  s::f1,   s::f2,    s::f3,   s::f4,   s::f5,   s::f6,
                                   s::f7,  s::f8,   s::f9,   s::f10,   s::f11,  s::f12,  s::ctrl_left, s::ctrl_right,
                                   1,      13,      28,      57};
    int kind = pick(100);
    if (kind < 35) return {'0' + pick(10), false, false};
    if (kind < 45) return {pc::key::enter, false, false};
    if (kind < 55) return {pc::key::backspace, false, false};
    // Esc, Tab, Ctrl+C, Ctrl+Z, Ctrl+\, letters, code page 866...
    if (kind < 70) return {pick(256), false, false};
    if (kind < 85) return {pick(4) == 0 ? pick(256) : extended[pick(std::size(extended))], true, false};
    return {pick(3) == 0 ? pick(256) : (pick(2) == 0 ? pc::scan::ctrl_left : pc::scan::ctrl_right), true, true};
  }

  // The next keys of the attack, chosen as the lock reads them: the attacker
  // sees the hidden field and never presses Enter (nor an extended key with
  // Enter's code, which comes back as Enter) while it holds the code.
  void attack() {
    if (pick(20) == 0) {
      pcm::keys("4082");  // a near miss: the code, then anything but Enter
      return;
    }
    for (;;) {
      key k = random_key();
      bool acts_as_enter = k.code == pc::key::enter && !k.ctrl;
      if (acts_as_enter && field_holds_the_code()) continue;
      k.extended ? pcm::ext(k.code, k.ctrl) : pcm::key(k.code);
      return;
    }
  }
};

TEST_F(LockAttack, NeitherWrongCodesNorRandomKeysOpenIt) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  app::nspiska = 1;
  std::strcpy(app::zag_spiska[0], "T");
  app::n[0] = 1;
  std::strcpy(app::kand[0][0], "A");

  down();
  enter();
  esc();  // the ballot cast; the lock waits
  int wrong_codes = 0;
  for (int code = 0; code <= 9999; ++code) {
    if (code == 4082) continue;
    char typed[6];
    std::snprintf(typed, sizeof typed, "%04d\r", code);
    pcm::keys(typed);
    ++wrong_codes;
  }

  const std::string lock_line = "   Г О Л О С О В А Н И Е "_866;
  std::string lock_screen;
  int reads = 0, generated = 0, beeps_after_codes = -1;
  bool broke_out = false, finishing = false;
  std::string first_break;
  pcm::on_key([&] {
    ++reads;
    bool locked = pc::shown_page() == 0 && pcm::text(0, 9, 25, 25) == lock_line;
    if (finishing) return;
    if (lock_screen.empty()) {
      if (!locked) return;  // the menu and the booth, before the lock
      lock_screen = snapshot(0);
    }
    if (!locked || snapshot(0) != lock_screen) {
      if (!broke_out) first_break = "at key read " + std::to_string(reads) + ", page " +
                                    std::to_string(pc::shown_page());
      broke_out = true;
      return;
    }
    if (pcm::keys_left() > 0) return;
    if (beeps_after_codes < 0) beeps_after_codes = pcm::beeps();
    if (generated < random_keys) {
      attack();
      ++generated;
      return;
    }
    // The attack is over: spoil whatever the field holds (Up comes back as
    // H in its first cell), end that attempt, then the code opens the lock.
    finishing = true;
    up();
    enter();
    line("4082");
    down();  // read by the main menu
  });
  run();

  EXPECT_FALSE(broke_out) << first_break;
  EXPECT_EQ(beeps_after_codes, 1 + wrong_codes);  // every attempt answered
  EXPECT_EQ(generated, random_keys);
  EXPECT_TRUE(finishing);
  EXPECT_EQ(pc::shown_page(), 1);  // opened by the code at last
  EXPECT_EQ(pcm::keys_left(), 0u);
  EXPECT_EQ(app::nvokar, 1);
  EXPECT_EQ(app::sumyes[0][0], 1);
  EXPECT_EQ(app::sumno[0][0] + app::sumvozd[0][0], 0);
  // After three wrong codes every attempt waited, 1 s doubling to 60 s: the
  // 9,999 wrong codes alone took 63 + 60 × 9,990 seconds, about 6.9 days.
  EXPECT_GE(pcm::waited_ms() / 1000, 63 + 60L * 9990);
  // Every wrong code is counted, and the operator is told.
  EXPECT_EQ(notes().rfind("Неверных кодов: ", 0), 0u) << notes();
}

}  // namespace
