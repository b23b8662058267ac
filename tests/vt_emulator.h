// A small terminal emulator for the tests: it plays what the renderer sends
// (test_term_render) and reads tmux's capture of a real screen
// (capture_reader, for the end-to-end tests), so that one reader of
// escape sequences serves both.
#pragma once

#include <cctype>
#include <string>
#include <vector>

namespace vt {

// How a cell looks: terminal colour numbers, -1 for the default.
struct pen {
  short fg = -1, bg = -1;
  bool bold = false, blink = false, reverse = false;
};

// The terminal, as much of it as the renderer's terminfo strings use.
struct emulator {
  struct cell {
    std::string glyph = " ";
    pen look{};
  };
  int rows, cols;
  bool late_wrap;
  bool back_colour_erase;  // erased cells take the current background, or the default colours
  std::vector<std::vector<cell>> grid;
  int r = 0, c = 0;
  bool wrap_pending = false, cursor_visible = true;
  pen look{};
  int bells = 0;
  std::vector<std::string> faults;  // anything the renderer should not have sent
  // tmux's capture of a screen also turns single attributes and colours off
  // and names bright backgrounds, which the renderer never sends.
  bool reads_capture = false;
  // ESC [ 3 J erases the scrollback; on the Linux console it also blanks the
  // screen in the current colours, the cursor left where it is and a pending
  // wrap dropped.
  bool scrollback_erase_blanks = false;
  int scrollback_erasures = 0;

  emulator(int rows_, int cols_, bool xenl = true, bool bce = false)
      : rows(rows_), cols(cols_), late_wrap(xenl), back_colour_erase(bce) {
    grid.assign(static_cast<std::size_t>(rows), std::vector<cell>(static_cast<std::size_t>(cols)));
  }

  // What an erased cell shows. Terminals differ in what they keep of
  // reverse and blink, and a terminal said to lack bce may still have it, so
  // the renderer must not erase with any of those set.
  cell erased() {
    if (look.reverse || look.blink) faults.push_back("erased with reverse or blink set");
    if (!back_colour_erase && look.bg >= 0) faults.push_back("erased in colour without bce");
    if (wrap_pending) faults.push_back("erased while a wrap was pending");
    cell e;
    if (back_colour_erase) {
      e.look.fg = look.fg;
      e.look.bg = look.bg;
    }
    return e;
  }

  void erase(int row, int from, int to) {  // columns from to to, not including to
    cell e = erased();
    for (int x = from; x < to && x < cols; ++x) grid[row][x] = e;
  }

  void clear_from(int row, int col) {
    cell e = erased();
    for (int y = row; y < rows; ++y)
      for (int x = (y == row ? col : 0); x < cols; ++x) grid[y][x] = e;
  }

  void sgr(const std::vector<int>& p) {
    for (std::size_t k = 0; k < p.size(); ++k) {
      int v = p[k];
      if (v == 0) look = {};
      else if (v == 1) look.bold = true;
      else if (v == 5) look.blink = true;
      else if (v == 7) look.reverse = true;
      else if (v >= 30 && v <= 37) look.fg = static_cast<short>(v - 30);
      else if (v >= 40 && v <= 47) look.bg = static_cast<short>(v - 40);
      else if (v >= 90 && v <= 97) look.fg = static_cast<short>(v - 90 + 8);
      else if (v == 38 && k + 2 < p.size() && p[k + 1] == 5) {
        look.fg = static_cast<short>(p[k + 2]);
        k += 2;
      } else if (!(reads_capture && capture_sgr(p, k))) faults.push_back("SGR " + std::to_string(v));
    }
  }

  // The codes of a capture beyond the renderer's; false for one not known.
  bool capture_sgr(const std::vector<int>& p, std::size_t& k) {
    int v = p[k];
    if (v == 22) look.bold = false;
    else if (v == 25) look.blink = false;
    else if (v == 27) look.reverse = false;
    else if (v == 39) look.fg = -1;
    else if (v == 49) look.bg = -1;
    else if (v >= 100 && v <= 107) look.bg = static_cast<short>(v - 100 + 8);
    else if (v == 48 && k + 2 < p.size() && p[k + 1] == 5) {
      look.bg = static_cast<short>(p[k + 2]);
      k += 2;
    } else return false;
    return true;
  }

  // A relative move the renderer thinks stays on the terminal must.
  void check_column() {
    if (c >= 0 && c < cols) return;
    faults.push_back("cursor moved off the row");
    c = c < 0 ? 0 : cols - 1;
  }

  // So must a move up or down, made with no wrap pending.
  void vertical(int to) {
    if (wrap_pending) faults.push_back("moved up or down while a wrap was pending");
    if (to < 0 || to >= rows) faults.push_back("cursor moved off the screen");
    r = to < 0 ? 0 : to >= rows ? rows - 1 : to;
  }

  void control(char final, bool is_private, const std::vector<int>& p) {
    int a = p.empty() ? 0 : p[0];
    switch (final) {
      case 'A': vertical(r - (a > 0 ? a : 1)); return;
      case 'B': vertical(r + (a > 0 ? a : 1)); return;
      case 'd': vertical((a > 0 ? a : 1) - 1); return;
      case 'H':
        r = (a > 0 ? a : 1) - 1;
        c = (p.size() > 1 && p[1] > 0 ? p[1] : 1) - 1;
        wrap_pending = false;
        if (r >= rows || c >= cols) faults.push_back("cursor outside the terminal");
        return;
      case 'C': c += a > 0 ? a : 1; wrap_pending = false; check_column(); return;
      case 'D': c -= a > 0 ? a : 1; wrap_pending = false; check_column(); return;
      case 'G': c = (a > 0 ? a : 1) - 1; wrap_pending = false; check_column(); return;
      case 'J':
        if (a == 0) clear_from(r, c);
        else if (a == 2) clear_from(0, 0);
        else if (a == 3) {
          ++scrollback_erasures;
          if (!scrollback_erase_blanks) return;
          wrap_pending = false;
          int row = r, col = c;
          clear_from(0, 0);
          r = row;
          c = col;
        }
        else faults.push_back("ED " + std::to_string(a));
        return;
      case 'K':
        if (a == 0) erase(r, c, cols);
        else if (a == 1) erase(r, 0, c + 1);
        else faults.push_back("EL " + std::to_string(a));
        return;
      case 'X': erase(r, c, c + (a > 0 ? a : 1)); return;
      case 'm': sgr(p.empty() ? std::vector<int>{0} : p); return;
      case 'h':
      case 'l':
        if (is_private && a == 25) cursor_visible = final == 'h';
        return;
      case 'c': return;  // the Linux console's cursor shape
      default: faults.push_back(std::string("control ") + final);
    }
  }

  void print(const std::string& glyph) {
    if (wrap_pending) {
      wrap_pending = false;
      c = 0;
      if (++r >= rows) {
        faults.push_back("scrolled");
        r = rows - 1;
      }
    }
    grid[r][c] = {glyph, look};
    if (c < cols - 1) ++c;
    else if (late_wrap) wrap_pending = true;
    else {
      c = 0;
      if (++r >= rows) {
        faults.push_back("scrolled");
        r = rows - 1;
      }
    }
  }

  void feed(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
      unsigned char b = static_cast<unsigned char>(s[i]);
      if (b == 0x1B && i + 1 < s.size() && s[i + 1] == '[') {
        std::size_t j = i + 2;
        bool is_private = j < s.size() && s[j] == '?';
        if (is_private) ++j;
        std::vector<int> p;
        int v = -1;
        for (; j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == ';'); ++j) {
          if (s[j] == ';') {
            p.push_back(v < 0 ? 0 : v);
            v = -1;
          } else {
            v = (v < 0 ? 0 : v) * 10 + (s[j] - '0');
          }
        }
        if (v >= 0 || !p.empty()) p.push_back(v < 0 ? 0 : v);
        if (j >= s.size()) {
          faults.push_back("unfinished sequence");
          return;
        }
        control(s[j], is_private, p);
        i = j + 1;
      } else if (b == 0x1B && i + 2 < s.size() && s[i + 1] == '(') {
        i += 3;  // character set
      } else if (b == 0x1B && i + 1 < s.size() && s[i + 1] == 'M') {
        vertical(r - 1);  // reverse index, one row up: at the top it would scroll
        i += 2;
      } else if (b == 0x1B) {
        faults.push_back("escape " + std::string(1, s[i + 1]));
        i += 2;
      } else if (b == '\r') {
        c = 0;
        wrap_pending = false;
        ++i;
      } else if (b == '\n') {
        if (++r >= rows) {
          faults.push_back("scrolled");
          r = rows - 1;
        }
        ++i;
      } else if (b == '\b') {
        if (wrap_pending) faults.push_back("backspace while a wrap was pending");
        --c;
        check_column();
        ++i;
      } else if (b == 7) {
        ++bells;
        ++i;
      } else if (b == 0x0F) {
        ++i;  // shift in, part of some sgr0 strings
      } else if (b < 0x20) {
        faults.push_back("control byte " + std::to_string(b));
        ++i;
      } else {
        std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        print(s.substr(i, n));
        i += n;
      }
    }
  }
};

}  // namespace vt
