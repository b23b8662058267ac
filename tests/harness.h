// Running the whole program over the in-memory PC, and reading it back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../platform/mem.h"

namespace harness {

// Code page 866 bytes of a UTF-8 text, and back.
std::string cp(const std::string& utf8);
std::string utf8(const std::string& cp866_bytes);

// Keys as the keyboard sends them.
inline void up() { pcm::ext(72); }
inline void down() { pcm::ext(80); }
inline void left() { pcm::ext(75); }
inline void right() { pcm::ext(77); }
inline void pgup() { pcm::ext(73); }
inline void pgdn() { pcm::ext(81); }
inline void del() { pcm::ext(83); }
inline void ctrl_left() { pcm::ext(115, true); }
inline void ctrl_right() { pcm::ext(116, true); }
inline void enter() { pcm::key(13); }
inline void esc() { pcm::key(27); }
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

// A ballot put straight into the store: topic t gets counts[t] candidates
// named by a letter and their number (A1, A2... B1...) and titles[t] (UTF-8).
void define_ballot(const std::vector<int>& counts, const std::vector<std::string>& titles);

// A row's characters in UTF-8.
std::string row(int page, int r, int col = 0, int count = 80);
// The attribute byte every cell of a rectangle has, or -1 when they differ.
int area_attr(int page, int r1, int r2, int c1, int c2);

// The contents of a file, or "<missing>".
std::string file(const std::string& name);
void write_file(const std::string& name, const std::string& bytes);

// While one lives, every write to a file fails as on a full disk.
struct full_disk {
  full_disk();
  ~full_disk();
};

// Each test runs in a fresh directory of its own, with a freshly loaded
// program on a freshly booted machine.
class Program : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Runs main until it ends or every key is used.
  pcm::outcome run();
  std::string dir;

 private:
  std::string old_dir;
};

}  // namespace harness
