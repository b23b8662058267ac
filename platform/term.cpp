// The real terminal, over ncursesw: only the shown page's 80x25 cells are drawn.
#define NCURSES_WIDECHAR 1
#include "term.h"

// The PC's names first: curses defines some of them as macros.
#include "backend.h"
#include "cp866.h"
#include "pc.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <curses.h>
#include <langinfo.h>

namespace pc {
namespace {

// Set before newterm is tried, so the setup runs once however often present is called. beep and
// end test it and leave curses alone when nothing has been drawn yet.
bool started = false;
SCREEN* screen = nullptr;
int colours = 0;
// Numbers above KEY_MAX cannot clash with the key codes curses defines itself.
constexpr int ctrl_left_code = KEY_MAX + 1, ctrl_right_code = KEY_MAX + 2;
// DOS colour k is the terminal's colour ansi[k].
constexpr short ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// Has to run before newterm, because ncursesw takes its character encoding from the locale. Only
// LC_CTYPE is replaced when the codeset is not UTF-8.
void use_utf8_locale() {
  std::setlocale(LC_ALL, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

void start_terminal() {
  if (started) return;
  started = true;
  screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) {
    std::fputs("vokar: cannot use this terminal\n", stderr);
    std::exit(1);
  }
  // Ctrl-C and its like now reach read_key as characters instead of raising signals.
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  // A lone Esc is told from the start of a key sequence after 50 ms.
  set_escdelay(50);
  if (has_colors()) {
    start_color();
    colours = COLORS >= 16 ? 16 : 8;
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 16; ++fg) {
        // With 8 colours a bright colour folds onto its base: DOS 12 is ansi 9, and 9 & 7 is 1,
        // red. attributes_of adds bold to tell the two apart.
        short f = colours == 16 ? ansi[fg] : static_cast<short>(ansi[fg] & 7);
        init_pair(static_cast<short>(1 + bg * 16 + fg), f, ansi[bg]);
      }
  }
  define_key("\033[1;5D", ctrl_left_code);
  define_key("\033[1;5C", ctrl_right_code);
}

// Must number pairs as start_terminal does. Attribute 0x9E gives fg 14, bg 1 and blink, so pair 1
// + 16 + 14 = 31. Without colours, a background other than black is shown in reverse video.
attr_t attributes_of(unsigned char a, short& pair) {
  int fg = a & 15, bg = (a >> 4) & 7;
  attr_t extra = (a & 0x80) ? A_BLINK : A_NORMAL;
  pair = 0;
  if (colours > 0) {
    pair = static_cast<short>(1 + bg * 16 + fg);
    if (colours == 8 && fg >= 8) extra |= A_BOLD;
  } else if (bg != 0) {
    extra |= A_REVERSE;
  }
  return extra;
}

void draw_shown_page() {
  int base = display_base(shown_page());
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      // A cell is two bytes, the character and then its attribute. Cells that fall outside video
      // memory are drawn as blanks with attribute 0x07.
      long addr = base + long{r} * row_bytes + c * 2;
      unsigned char ch = addr >= 0 && addr + 1 < video_size ? video[addr] : ' ';
      unsigned char a = addr >= 0 && addr + 1 < video_size ? video[addr + 1] : 0x07;
      wchar_t wc[2] = {static_cast<wchar_t>(cp866::glyph[ch]), 0};
      short pair;
      attr_t at = attributes_of(a, pair);
      cchar_t cell;
      setcchar(&cell, wc, at, pair, nullptr);
      mvadd_wch(r, c, &cell);
    }
  int row, col;
  get_cursor(shown_page(), row, col);
  // A cursor placed outside the 80x25 page is hidden, not moved to an edge.
  if (row >= 0 && row < rows && col >= 0 && col < cols) {
    curs_set(1);
    move(row, col);
  } else {
    curs_set(0);
  }
  refresh();
}

struct key_map {
  int curses;
  int scan;
};
constexpr key_map keys[] = {
    {KEY_UP, scan::up},       {KEY_DOWN, scan::down}, {KEY_LEFT, scan::left},
    {KEY_RIGHT, scan::right}, {KEY_PPAGE, scan::pgup}, {KEY_NPAGE, scan::pgdn},
    {KEY_HOME, scan::home},   {KEY_END, scan::end},   {KEY_IC, scan::ins},
    {KEY_DC, scan::del},
};

}  // namespace

namespace backend {

void present() {
  start_terminal();
  draw_shown_page();
}

// Shows the page before waiting, then loops until a key can be passed on: unlisted function keys
// and characters without a code page 866 byte are dropped.
key read_key() {
  present();
  for (;;) {
    wint_t wc;
    int rc = get_wch(&wc);
    if (rc == ERR) continue;
    if (rc == KEY_CODE_YES) {
      if (static_cast<int>(wc) == ctrl_left_code) return {scan::ctrl_left, true, true};
      if (static_cast<int>(wc) == ctrl_right_code) return {scan::ctrl_right, true, true};
      if (wc == KEY_BACKSPACE) return {8, false, false};
      if (wc == KEY_ENTER) return {13, false, false};
      for (const key_map& k : keys)
        if (k.curses == static_cast<int>(wc)) return {k.scan, true, false};
      // The codes run in step, so F3 becomes scan::f1 + 2.
      if (wc >= static_cast<wint_t>(KEY_F(1)) && wc <= static_cast<wint_t>(KEY_F(10)))
        return {static_cast<int>(scan::f1 + (wc - KEY_F(1))), true, false};
      continue;
    }
    // Many terminals send 127 for Backspace; it is given as 8, like KEY_BACKSPACE.
    if (wc == 127) return {8, false, false};
    if (wc == '\n') return {13, false, false};
    int b = cp866::byte_of(static_cast<char32_t>(wc));
    if (b >= 0) return {b, false, false};
  }
}

void pause(unsigned seconds) {
  present();
  napms(static_cast<int>(seconds * 1000));
}

void beep() {
  if (started) ::beep();
}

// endwin must come before the exit, or the shell would be left in raw mode without echo.
void end(int status) {
  if (started) {
    draw_shown_page();
    endwin();
  }
  std::exit(status);
}

}  // namespace backend

// The locale is set first, since the first present or read_key starts curses.
void terminal_main(int (*entry)()) {
  use_utf8_locale();
  boot();
  const char* printer = std::getenv("VOKAR_PRINTER");
  printer_setup(printer ? printer : "|lp");
  int status = entry();
  exit(status);
}

}  // namespace pc
