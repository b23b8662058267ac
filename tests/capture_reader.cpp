// Reads tmux's capture of a screen with its attributes (capture-pane -p -e
// -N) on stdin, through the same emulator the renderer's tests play its
// bytes on, and prints it in a form that does not depend on how tmux spells
// its escape sequences nor on how the screen was drawn:
//
//   capture_reader COLS text            the rows, blanks at their ends left out
//   capture_reader COLS colours         every cell's look as a letter, and the
//                                       legend of the letters (see below)
//   capture_reader COLS looks           "ROW COL CHAR LOOK", one line per cell
//   capture_reader COLS style ROW COL...  the style of those cells, a line each
//   capture_reader COLS cell ROW COL...   the same, a tab and the character
//
// A style is "fg=N bg=N" (terminal colour numbers, d for the default) and
// " bold", " blink", " reverse" as set. A look is the part of a style that
// shows: a blank shows no foreground (the renderer leaves the foreground of
// blanks as it stands, to save bytes), so a blank's look leaves out fg and
// bold.
//
// The colour map: first the legend, a line "LETTER LOOK" for each look of a
// character, sorted, then for each look of a blank that no character's look
// shows; then an empty line and one line a row, a letter a cell. A blank takes the letter of a look that shows the same on a blank
// (see print_colours for which). Two screens with the same characters look the
// same exactly when their maps are the same.
//
// Anything in the capture that the emulator does not know ends the program
// with status 3 and the reason, never a guess.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "vt_emulator.h"

namespace {

std::string colour(int c) { return c < 0 ? "d" : std::to_string(c); }

std::string style_of(const vt::pen& p) {
  std::string s = "fg=" + colour(p.fg) + " bg=" + colour(p.bg);
  if (p.bold) s += " bold";
  if (p.blink) s += " blink";
  if (p.reverse) s += " reverse";
  return s;
}

bool is_blank(const vt::emulator::cell& c) { return c.glyph == " "; }

std::string look_of(const vt::emulator::cell& c) {
  if (!is_blank(c)) return style_of(c.look);
  vt::pen shown = c.look;
  shown.bold = false;
  std::string s = style_of(shown);
  return s.substr(s.find(' ') + 1);  // without "fg=N "
}

// Whether a look of the legend shows as BLANK_LOOK on a blank: a blank's
// own, or a character's without its foreground and bold.
bool shows_on_blank(const std::string& entry, const std::string& blank_look) {
  if (entry.rfind("bg=", 0) == 0) return entry == blank_look;
  std::string s = entry.substr(entry.find(' ') + 1);
  auto bold = s.find(" bold");
  if (bold != std::string::npos) s.erase(bold, 5);
  return s == blank_look;
}

const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// The legend's letters go to the looks in sorted order, characters' looks
// first, so that the same looks get the same letters wherever they show.
int print_colours(const vt::emulator& emu) {
  std::vector<std::string> legend, blank_looks;
  for (const auto& row : emu.grid)
    for (const auto& cell : row)
      if (!is_blank(cell)) legend.push_back(look_of(cell));
  std::sort(legend.begin(), legend.end());
  legend.erase(std::unique(legend.begin(), legend.end()), legend.end());
  std::size_t of_characters = legend.size();
  // Of the looks that show the same on a blank, the one most characters
  // have (the page's, whose frame fills its edges), the first on a tie.
  std::vector<int> uses(legend.size(), 0);
  for (const auto& row : emu.grid)
    for (const auto& cell : row)
      if (!is_blank(cell)) ++uses[static_cast<std::size_t>(std::find(legend.begin(), legend.end(), look_of(cell)) - legend.begin())];
  auto first_fitting = [&](const std::string& look) {
    int best = -1;
    for (std::size_t k = 0; k < legend.size(); ++k)
      if (shows_on_blank(legend[k], look) && (best < 0 || (k < uses.size() && uses[k] > uses[static_cast<std::size_t>(best)])))
        best = static_cast<int>(k);
    return best;
  };
  for (const auto& row : emu.grid)
    for (const auto& cell : row)
      if (is_blank(cell) && first_fitting(look_of(cell)) < 0) blank_looks.push_back(look_of(cell));
  std::sort(blank_looks.begin(), blank_looks.end());
  blank_looks.erase(std::unique(blank_looks.begin(), blank_looks.end()), blank_looks.end());
  legend.insert(legend.end(), blank_looks.begin(), blank_looks.end());
  if (legend.size() > sizeof letters - 1) {
    std::cerr << "capture_reader: more looks than letters\n";
    return 3;
  }

  std::vector<std::vector<int>> map(emu.grid.size(), std::vector<int>(static_cast<std::size_t>(emu.cols), -1));
  for (std::size_t y = 0; y < emu.grid.size(); ++y)
    for (std::size_t x = 0; x < emu.grid[y].size(); ++x)
      if (!is_blank(emu.grid[y][x]))
        map[y][x] = static_cast<int>(std::find(legend.begin(), legend.begin() + static_cast<long>(of_characters),
                                               look_of(emu.grid[y][x])) -
                                     legend.begin());
  // A run of blanks between two characters of one letter, that shows the
  // same on a blank, takes their letter (the blanks between the words of a
  // text); any other blank the letter of the look most characters have of
  // those that show so (the background around texts).
  for (std::size_t y = 0; y < emu.grid.size(); ++y) {
    const auto& row = emu.grid[y];
    for (std::size_t x = 0; x < row.size(); ++x) {
      if (!is_blank(row[x])) continue;
      std::size_t end = x;
      while (end < row.size() && is_blank(row[end])) ++end;
      int left = x > 0 ? map[y][x - 1] : -1, right = end < row.size() ? map[y][end] : -1;
      for (; x < end; ++x) {
        std::string look = look_of(row[x]);
        bool between = left >= 0 && left == right && shows_on_blank(legend[static_cast<std::size_t>(left)], look);
        map[y][x] = between ? left : first_fitting(look);
      }
      --x;
    }
  }
  for (std::size_t k = 0; k < legend.size(); ++k) std::cout << letters[k] << ' ' << legend[k] << '\n';
  std::cout << '\n';
  for (const auto& row : map) {
    for (int k : row) std::cout << letters[k];
    std::cout << '\n';
  }
  return 0;
}

int usage() {
  std::cerr << "usage: capture_reader COLS text|colours|looks|style|cell [ROW COL...] <capture\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  int cols = std::atoi(argv[1]);
  std::string mode = argv[2];
  if (cols <= 0) return usage();
  std::string capture{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  std::vector<std::string> lines;
  std::istringstream in(capture);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (lines.empty()) {
    std::cerr << "capture_reader: an empty capture\n";
    return 3;
  }
  vt::emulator emu(static_cast<int>(lines.size()), cols);
  emu.reads_capture = true;
  // The attributes of a capture carry on from one row to the next.
  for (std::size_t y = 0; y < lines.size(); ++y) emu.feed("\x1b[" + std::to_string(y + 1) + ";1H" + lines[y]);
  if (!emu.faults.empty()) {
    std::cerr << "capture_reader: the capture holds what this reader does not know: " << emu.faults.front() << '\n';
    return 3;
  }
  if (mode == "text") {
    for (const auto& row : emu.grid) {
      std::string t;
      for (const auto& cell : row) t += cell.glyph;
      t.erase(t.find_last_not_of(' ') + 1);
      std::cout << t << '\n';
    }
    return 0;
  }
  if (mode == "colours") return print_colours(emu);
  if (mode == "looks") {
    for (std::size_t y = 0; y < emu.grid.size(); ++y)
      for (std::size_t x = 0; x < emu.grid[y].size(); ++x)
        std::cout << y << ' ' << x << ' ' << emu.grid[y][x].glyph << ' ' << look_of(emu.grid[y][x]) << '\n';
    return 0;
  }
  if (mode == "style" || mode == "cell") {
    for (int k = 3; k + 1 < argc; k += 2) {
      int y = std::atoi(argv[k]), x = std::atoi(argv[k + 1]);
      bool on_screen = y >= 0 && x >= 0 && y < emu.rows && x < emu.cols;
      std::cout << (on_screen ? style_of(emu.grid[y][x].look) : "none");
      if (mode == "cell") std::cout << '\t' << (on_screen ? emu.grid[y][x].glyph : "");
      std::cout << '\n';
    }
    return 0;
  }
  return usage();
}
