// Running the whole program over the in-memory PC, and reading it back.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mem.h"
#include "pc.h"
#include "tty.h"

namespace harness {

// Code page 866 bytes of a UTF-8 text, and back.
std::string cp(const std::string& utf8);
std::string utf8(const std::string& cp866_bytes);

// Keys as the keyboard sends them.
inline void up() { pcm::ext(pc::scan::up); }
inline void down() { pcm::ext(pc::scan::down); }
inline void left() { pcm::ext(pc::scan::left); }
inline void right() { pcm::ext(pc::scan::right); }
inline void pgup() { pcm::ext(pc::scan::pgup); }
inline void pgdn() { pcm::ext(pc::scan::pgdn); }
inline void del() { pcm::ext(pc::scan::del); }
inline void ctrl_left() { pcm::ext(pc::scan::ctrl_left, true); }
inline void ctrl_right() { pcm::ext(pc::scan::ctrl_right, true); }
inline void enter() { pcm::key(pc::key::enter); }
inline void esc() { pcm::key(pc::key::esc); }

// A key in a table of cases: an extended key by its scan code, or a plain
// key, typed(), by its character.
struct stroke {
  int code;
  bool extended;
};
constexpr stroke typed(int ch) { return {ch, false}; }
namespace key {
constexpr stroke up{pc::scan::up, true}, down{pc::scan::down, true}, left{pc::scan::left, true},
    right{pc::scan::right, true}, pgup{pc::scan::pgup, true}, pgdn{pc::scan::pgdn, true},
    home{pc::scan::home, true}, end{pc::scan::end, true}, ins{pc::scan::ins, true};
constexpr stroke enter = typed(pc::key::enter), esc = typed(pc::key::esc);
}  // namespace key
// Presses the keys, one after another.
void press(const std::vector<stroke>& keys);
// Typed text, given in UTF-8, arriving as code page 866 bytes.
inline void type(const std::string& utf8_text) { pcm::keys(cp(utf8_text)); }
// A typed line: the text and Enter.
inline void line(const std::string& utf8_text) {
  type(utf8_text);
  enter();
}

// "ВВОД ДАННЫХ", then "Экpан" or "Файл", from the main menu's first item.
inline void choose_keyboard() {
  enter();
  enter();
}
inline void choose_file() {
  enter();
  down();
  enter();
}

// From the main menu's first item, "ГОЛОСОВАНИЕ", then each voter let in,
// marking (a ballot a character a candidate, in order: '+' for, '-'
// against, '0' abstain), casting and the lock opened with the code.
inline void vote(const std::vector<std::string>& ballots) {
  down();  // "ГОЛОСОВАНИЕ"
  for (const std::string& b : ballots) {
    enter();
    for (std::size_t k = 0; k < b.size(); ++k) {
      for (int i = 0; i < (b[k] == '+' ? 0 : b[k] == '-' ? 1 : 2); ++i) enter();
      if (k + 1 < b.size()) down();
    }
    esc();
    line("4082");
  }
}

// A ballot put straight into the store: topic t gets counts[t] candidates
// named by a letter and their number (A1, A2... B1...) and titles[t] (UTF-8).
void define_ballot(const std::vector<int>& counts, const std::vector<std::string>& titles);

// A row's characters in UTF-8.
std::string row(int page, int r, int col = 0, int count = 80);
// The attribute byte every cell of a rectangle has, or -1 when they differ.
int area_attr(int page, int r1, int r2, int c1, int c2);

// What anyone editing a count file can compute, done here independently of
// the program: zip's CRC-32, the text given a new checksum line, and the
// SHA-256 of bytes in lowercase hex.
unsigned zip_crc32(const std::string& bytes);
std::string with_crc(std::string count_text);
std::string sha256_hex(const std::string& bytes);

// A text without its trailing blanks; a row's characters so, in UTF-8.
std::string trimmed(std::string s);
std::string trimmed(int page, int r, int col = 0, int count = 80);

// Every character and attribute of the 25 visible rows of a page, to tell
// whether anything on it changed.
std::string snapshot(int page);

// The visible rows of a page against the expected screen tests/screens/NAME:
// NAME.txt, 25 lines of UTF-8, one a row, blanks at their ends optional, and
// NAME.colours, the legend of the page's attributes ("LETTER XX fg on bg"),
// an empty line and a letter a cell. On a difference, the rows that differ
// in text, expected and shown, and the runs of cells that differ in colour
// (rows and columns counted from 0).
// With VOKAR_UPDATE_SCREENS=1 (which CI never sets) the page is written as
// NAME instead: read the difference (git diff) before keeping it.
::testing::AssertionResult shows_screen(int page, const std::string& name);

// The attribute bytes of the program's colours: blink, background, foreground.
using namespace colour;
constexpr int console = attribute(steady, black, light_grey);  // a cleared screen
constexpr int yellow_on_black = attribute(steady, black, yellow);
constexpr int light_cyan_on_blue = attribute(steady, blue, light_cyan);
constexpr int white_on_blue = attribute(steady, blue, white);
constexpr int white_on_green = attribute(steady, green, white);
constexpr int yellow_on_red = attribute(steady, red, yellow);
constexpr int selected = attribute(steady, magenta, yellow);  // the item under the highlight
constexpr int blinking_red_on_green = attribute(blink, green, red);
constexpr int blinking_yellow_on_red = attribute(blink, red, yellow);
// The names stand for the PC's own numbers, which the bytes spell out.
static_assert(console == 0x07 && yellow_on_black == 0x0E && light_cyan_on_blue == 0x1B &&
              white_on_blue == 0x1F && white_on_green == 0x2F && yellow_on_red == 0x4E &&
              selected == 0x5E && blinking_red_on_green == 0xA4 && blinking_yellow_on_red == 0xCE);

// The item of a menu painted as selected across columns c1 to c2, counted
// from 1 at first_row, the other items in the colour `plain`; 0 unless
// exactly one of them is.
int highlighted_item(int page, int first_row, int items, int c1, int c2, int plain);
// The main menu's item so: 1 "ВВОД ДАННЫХ" to 4 "В Ы Х О Д".
int main_highlighted();

// The notes beside the main menu on page 1 (rows 7 to 19, columns 56 to
// 78): the rows that hold anything, trimmed, each followed by '|'; "" for none.
std::string notes();

// Every byte of the definition part of the store, unused slots included:
// to tell whether a refused definition changed anything.
std::string store_bytes();

// The contents of a file, or "<missing>".
std::string file(const std::string& name);
// Whether anything is at that path: a file, a directory, a link even to nothing.
bool exists(const std::string& path);
void write_file(const std::string& name, const std::string& bytes);

// Runs a scenario where file modes bind, and returns what it observed.
// Root passes every permission check (and CI runs as root), so there the
// scenario runs in a child process that has become nobody, with dir given
// to nobody, and its observations come back as text.
std::string where_modes_bind(const std::string& dir, const std::function<std::string()>& scenario);

// A case's name as a test's name: each run of other characters than ASCII
// letters and digits becomes one '_'.
std::string test_name(const std::string& text);
// Names the instances of a parameterised test by their case's `name`.
struct by_name {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return test_name(info.param.name);
  }
};

// While one lives, every write to a file fails as on a full disk.
struct full_disk {
  full_disk();
  ~full_disk();
};

// Each test runs in a fresh directory of its own, /tmp/vokar-test-PID-*,
// with a freshly loaded program on a freshly booted machine. The directory
// is removed when the test ends; a test that leaves one behind fails.
class Program : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Runs main until it ends or every key is used. The operator has set the
  // unlock code to 4082 (VOKAR_UNLOCK), unless a test has set another or
  // runs on the built-in code.
  pcm::outcome run();
  bool built_in_code = false;
  // The machine has a key, as the operator's guide sets one up: the same for every test of
  // the run, in .machine.key in the test's directory (VOKAR_KEY_FILE), so
  // that no note of a missing key stands among the others. A test that sets
  // VOKAR_KEY_FILE itself, or runs without a key, says so before SetUp.
  bool own_key_setting = false;
  // For the next case of a table: the machine, the program and the store
  // afresh, in a new directory; the one before is removed. The fixture's
  // own TearDown and SetUp run as at the test's end and start.
  void fresh_program();
  // A later run of the program in the same directory: the machine and the
  // store afresh, the files kept.
  static void restart_program();
  std::string dir;

 private:
  void give_machine_key();
  std::string old_dir;
};

}  // namespace harness
