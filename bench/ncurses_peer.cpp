// The same pages drawn by ncurses, for comparison with the renderer: a
// small ncurses program that is given frames on fd 3 and draws each whole
// with the frame's glyphs and colours (colour pairs and attributes, the
// look the renderer gives each attribute), then refreshes, so that ncurses
// works out and sends the change. After each command it writes one byte to
// fd 4. Its terminal is its standard input and output, of the type $TERM.
//
// Commands on fd 3: 'F' and a term::frame: draw the frame; 'W' and a
// term::frame: draw it from scratch (as after clear()); 'R', then rows and
// columns as two ints and a term::frame: the terminal has that size now,
// repaint the frame on it centred; 'Q': end.
//
// With --start FILE it is the peer of the program's start instead: it reads
// one term::frame from FILE, starts ncurses, draws the frame, and ends at
// the first key, as the program shows its main menu and leaves on Esc. With
// --start FILE DOWN it answers a first Down by drawing the frame in DOWN,
// and ends at the next key.
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <unistd.h>

#include "cp866.h"
#include "term_render.h"

// After the program's own headers: its macros (getch, erase, ...) would
// rename their routines.
#include <curses.h>

namespace {

constexpr int commands = 3, acks = 4;

bool read_all(void* buf, std::size_t n) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    ssize_t got = ::read(commands, p, n);
    if (got < 0 && errno == EINTR) continue;  // the window's new size, say
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

void ack() {
  char b = 1;
  ssize_t w;
  while ((w = ::write(acks, &b, 1)) < 0 && errno == EINTR) {
  }
  if (w != 1) std::exit(1);
}

term::caps palette_of_terminal;  // only its palette is used: the pens as the renderer has them
short pair_of[17][17];           // colour pair by foreground and background + 1; 0 not yet made
short pairs_made = 0;

short pair_for(int fg, int bg) {
  if (fg < 0 && bg < 0) return 0;
  short& p = pair_of[fg + 1][bg + 1];
  if (p == 0) {
    // Out of pairs the page could not be shown as it is: no figure then.
    if (pairs_made + 1 >= COLOR_PAIRS) {
      endwin();
      std::exit(3);
    }
    p = ++pairs_made;
    init_pair(p, static_cast<short>(fg), static_cast<short>(bg));
  }
  return p;
}

void draw(const term::frame& f) {
  int r0 = (LINES - term::page_rows) / 2, c0 = (COLS - term::page_cols) / 2;
  for (int r = 0; r < term::page_rows; ++r)
    for (int c = 0; c < term::page_cols; ++c) {
      const unsigned char* cell = f.cells[r][c];
      term::pen p = term::pen_of(palette_of_terminal, cell[1]);
      attr_t a = A_NORMAL;
      if (p.bold) a |= A_BOLD;
      if (p.blink) a |= A_BLINK;
      if (p.reverse) a |= A_REVERSE;
      wchar_t text[2] = {static_cast<wchar_t>(cp866::glyph[cell[0]]), 0};
      cchar_t cc;
      setcchar(&cc, text, a, pair_for(p.fg, p.bg), nullptr);
      mvadd_wch(r0 + r, c0 + c, &cc);
    }
  bool cursor = f.cursor_row >= 0 && f.cursor_row < term::page_rows && f.cursor_col >= 0 &&
                f.cursor_col < term::page_cols;
  curs_set(cursor ? 1 : 0);
  leaveok(stdscr, cursor ? FALSE : TRUE);
  if (cursor) move(r0 + f.cursor_row, c0 + f.cursor_col);
  refresh();
}

}  // namespace

bool read_frame(const char* path, term::frame& f) {
  FILE* in = std::fopen(path, "rb");
  bool read = in != nullptr && std::fread(&f, sizeof f, 1, in) == 1;
  if (in) std::fclose(in);
  return read;
}

int start_alone(const char* path, const char* after_down) {
  term::frame f, down;
  if (!read_frame(path, f) || (after_down != nullptr && !read_frame(after_down, down))) return 1;
  std::setlocale(LC_ALL, "");
  if (initscr() == nullptr) return 1;
  raw();
  noecho();
  keypad(stdscr, TRUE);
  if (has_colors() && std::getenv("NO_COLOR") == nullptr) {
    start_color();
    use_default_colors();
    palette_of_terminal.colours = COLORS >= 16 ? term::palette::sixteen : term::palette::eight;
  } else {
    palette_of_terminal.colours = term::palette::none;
  }
  draw(f);
  int key = getch();
  if (after_down != nullptr && key == KEY_DOWN) {
    draw(down);
    getch();
  }
  endwin();
  return 0;
}

int main(int argc, char** argv) {
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--start") == 0)
    return start_alone(argv[2], argc == 4 ? argv[3] : nullptr);
  std::setlocale(LC_ALL, "");
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) return 1;
  if (has_colors() && std::getenv("NO_COLOR") == nullptr) {
    start_color();
    use_default_colors();  // pair 0 is the terminal's own colours, as around the page
    palette_of_terminal.colours = COLORS >= 16 ? term::palette::sixteen : term::palette::eight;
  } else {
    palette_of_terminal.colours = term::palette::none;
  }
  refresh();  // the start: the screen cleared, before any frame
  ack();
  term::frame f;
  for (char command; read_all(&command, 1);) {
    if (command == 'Q') break;
    if (command == 'R') {
      int size[2];
      if (!read_all(size, sizeof size)) break;
      resizeterm(size[0], size[1]);
    }
    if (!read_all(&f, sizeof f)) break;
    if (command != 'F') clearok(curscr, TRUE);
    erase();
    draw(f);
    ack();
  }
  endwin();
  delscreen(screen);
  return 0;
}
