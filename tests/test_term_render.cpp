// The renderer, writing into a pipe, its bytes played on a small terminal
// emulator: what the terminal then shows must be the frame, whatever the
// terminal's palette and size, after any sequence of changes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cp866.h"
#include "term_caps.h"
#include "term_render.h"
#include "term_session.h"
#include "vt_emulator.h"

namespace {

using vt::emulator;

std::string utf8_glyph(unsigned char ch) {
  const cp866::encoded& e = cp866::utf8_glyph.of[ch];
  return std::string(e.bytes, static_cast<std::size_t>(e.length));
}

bool blank(unsigned char ch) { return ch == ' ' || ch == 0 || ch == 255; }

// A renderer writing into a pipe, and the terminal that plays its bytes.
class Rendering : public ::testing::Test {
 protected:
  term::caps tc{};
  term::key_table keys{};
  std::unique_ptr<term::screen> s = std::make_unique<term::screen>();
  std::unique_ptr<emulator> emu;
  int pipe_fds[2] = {-1, -1};
  std::string last_bytes;

  void TearDown() override {
    for (int& fd : pipe_fds) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }

  void open_terminal(const char* type, int rows, int cols, bool colour = true, bool without_bce = false) {
    char why[200];
    ASSERT_TRUE(term::load_caps(tc, keys, type, colour, why, sizeof why)) << why;
    if (without_bce) tc.back_colour_erase = false;
    ASSERT_EQ(::pipe2(pipe_fds, O_NONBLOCK), 0);
    term::attach(*s, pipe_fds[1], tc, rows, cols);
    emu = std::make_unique<emulator>(rows, cols, tc.late_wrap, tc.back_colour_erase);
  }

  void resize(int rows, int cols) {
    term::set_size(*s, rows, cols);
    emu = std::make_unique<emulator>(rows, cols, tc.late_wrap, tc.back_colour_erase);
  }

  // Presents the frame; what the terminal received is played and kept.
  void present(const term::frame& f) {
    unsigned long long writes = s->writes;
    ASSERT_TRUE(term::present(*s, f));
    last_bytes.clear();
    char buf[65536];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) last_bytes.append(buf, static_cast<std::size_t>(n));
    EXPECT_LE(s->writes - writes, 1u) << "more than one write for one present";
    emu->feed(last_bytes);
    EXPECT_TRUE(emu->faults.empty()) << emu->faults.front();
  }

  // The terminal shows the frame, centred, with nothing around it.
  void expect_shows(const term::frame& f) {
    int r0 = (emu->rows - term::page_rows) / 2, c0 = (emu->cols - term::page_cols) / 2;
    int wrong = 0;
    for (int y = 0; y < emu->rows && wrong < 5; ++y)
      for (int x = 0; x < emu->cols && wrong < 5; ++x) {
        const emulator::cell& got = emu->grid[y][x];
        int r = y - r0, c = x - c0;
        bool on_page = r >= 0 && r < term::page_rows && c >= 0 && c < term::page_cols;
        unsigned char ch = on_page ? f.cells[r][c][0] : ' ';
        term::pen want = on_page ? term::pen_of(tc, f.cells[r][c][1]) : term::pen{-1, -1, false, false, false};
        bool same = got.glyph == utf8_glyph(ch) && got.look.bg == want.bg && got.look.reverse == want.reverse &&
                    got.look.blink == want.blink;
        // A blank shows no foreground, but in reverse video, where it is its colour.
        if (!blank(ch) || want.reverse) same = same && got.look.fg == want.fg && got.look.bold == want.bold;
        if (!same) {
          ++wrong;
          ADD_FAILURE() << "terminal (" << y << ", " << x << ") shows \"" << got.glyph << "\" fg " << int{got.look.fg}
                        << " bg " << int{got.look.bg} << (got.look.reverse ? " reverse" : "") << ", the page has byte "
                        << int{ch} << (on_page ? " attribute " + std::to_string(f.cells[r][c][1]) : " (outside)");
        }
      }
    bool cursor_on_page = f.cursor_row >= 0 && f.cursor_row < 25 && f.cursor_col >= 0 && f.cursor_col < 80;
    if (tc.hide_cursor[0] != 0) {
      EXPECT_EQ(emu->cursor_visible, cursor_on_page);
    }
    if (cursor_on_page) {
      EXPECT_EQ(emu->r, r0 + f.cursor_row);
      EXPECT_EQ(emu->c, c0 + f.cursor_col);
    }
  }

  std::string row_text(int y) {
    std::string t;
    for (const auto& cell : emu->grid[y]) t += cell.glyph;
    return t;
  }
};

// A page like the program's: a coloured background, boxes and Cyrillic.
term::frame menu_like_frame() {
  term::frame f{};
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) {
      f.cells[r][c][0] = ' ';
      f.cells[r][c][1] = 0x2F;
    }
  const char* title = "ГОЛОСОВАНИЕ"_866;
  for (int i = 0; title[i] != 0; ++i) {
    f.cells[12][34 + i][0] = static_cast<unsigned char>(title[i]);
    f.cells[12][34 + i][1] = 0x5E;
  }
  for (int c = 0; c < 80; ++c) f.cells[0][c][0] = f.cells[24][c][0] = 205;
  f.cells[3][3][0] = 1;    // a picture character
  f.cells[3][4][0] = 0;    // byte 0, a blank
  f.cells[3][5][1] = 0xCE;  // blinking
  f.cursor_row = 25;
  f.cursor_col = 0;
  return f;
}

// A run of blanks in one attribute, as a text is cleared: the cells from
// (r, c) to (r, c + n), wrapping to the next rows.
void blank_run(term::frame& f, int r, int c, int n, unsigned char attribute, unsigned char blank = ' ') {
  for (int k = r * 80 + c; k < r * 80 + c + n && k < 25 * 80; ++k) {
    f.cells[k / 80][k % 80][0] = blank;
    f.cells[k / 80][k % 80][1] = attribute;
  }
}

// An attribute for blanks: mostly the page's own, sometimes any.
unsigned char blank_attribute(std::mt19937& rng) {
  const unsigned char usual[] = {0x1F, 0x07, 0x2F, 0x20, 0x5E, 0x70};
  return rng() % 4 == 0 ? static_cast<unsigned char>(rng()) : usual[rng() % 6];
}

void random_change(term::frame& f, std::mt19937& rng) {
  switch (rng() % 10) {
    case 0:  // a cell
      f.cells[rng() % 25][rng() % 80][0] = static_cast<unsigned char>(rng());
      break;
    case 1: {  // a run of attributes, as a highlight moves
      int r = static_cast<int>(rng() % 25), c = static_cast<int>(rng() % 60);
      auto a = static_cast<unsigned char>(rng());
      for (int k = 0; k < 20; ++k) f.cells[r][c + k][1] = a;
      break;
    }
    case 2: {  // scattered cells in one row
      int r = static_cast<int>(rng() % 25);
      for (int k = 0; k < 5; ++k) {
        int c = static_cast<int>(rng() % 80);
        f.cells[r][c][0] = static_cast<unsigned char>(rng());
        f.cells[r][c][1] = static_cast<unsigned char>(rng());
      }
      break;
    }
    case 3:  // the cursor
      f.cursor_row = static_cast<int>(rng() % 27);
      f.cursor_col = static_cast<int>(rng() % 80);
      break;
    case 4:  // a whole new page
      for (auto& row : f.cells)
        for (auto& cell : row) {
          cell[0] = static_cast<unsigned char>(rng() % 4 == 0 ? rng() : ' ');
          cell[1] = static_cast<unsigned char>(rng() % 3 == 0 ? rng() : 0x1F);
        }
      break;
    case 5: {  // blanks from a column to the end of the row
      int c = static_cast<int>(rng() % 80);
      blank_run(f, static_cast<int>(rng() % 25), c, 80 - c, blank_attribute(rng));
      break;
    }
    case 6:  // blanks from the start of the row to a column
      blank_run(f, static_cast<int>(rng() % 25), 0, 1 + static_cast<int>(rng() % 80), blank_attribute(rng));
      break;
    case 7: {  // blanks from a cell to the end of the page, byte 0 or a space
      int r = static_cast<int>(rng() % 25), c = static_cast<int>(rng() % 80);
      blank_run(f, r, c, 25 * 80, blank_attribute(rng), rng() % 2 == 0 ? ' ' : 0);
      break;
    }
    case 8:  // blanks within a row
      blank_run(f, static_cast<int>(rng() % 25), static_cast<int>(rng() % 60), 5 + static_cast<int>(rng() % 20),
                blank_attribute(rng));
      break;
    default:  // the last column, where the terminal may wrap
      f.cells[rng() % 25][79][0] = static_cast<unsigned char>('A' + rng() % 26);
      f.cells[rng() % 25][79][1] = static_cast<unsigned char>(rng());
  }
}

struct terminal_case {
  const char* type;
  bool colour;
  int rows, cols;
  bool without_bce = false;  // a description that leaves bce out, of a terminal that may still have it
};

void PrintTo(const terminal_case& t, std::ostream* os) {
  *os << t.type << (t.colour ? "" : " NO_COLOR") << (t.without_bce ? " without bce" : "") << " " << t.cols << "x"
      << t.rows;
}

class Terminals : public Rendering, public ::testing::WithParamInterface<terminal_case> {};

TEST_P(Terminals, ShowExactlyThePageAfterEveryChange) {
  const terminal_case& t = GetParam();
  open_terminal(t.type, t.rows, t.cols, t.colour, t.without_bce);
  term::frame f = menu_like_frame();
  present(f);
  expect_shows(f);
  std::mt19937 rng(12345);
  for (int step = 0; step < 400 && !HasFailure(); ++step) {
    random_change(f, rng);
    present(f);
    expect_shows(f);
  }
}

INSTANTIATE_TEST_SUITE_P(All, Terminals,
                         ::testing::Values(terminal_case{"xterm-256color", true, 25, 80},
                                           terminal_case{"xterm-256color", true, 40, 120},
                                           terminal_case{"xterm", true, 25, 80},
                                           terminal_case{"tmux-256color", true, 26, 81},
                                           terminal_case{"screen", true, 25, 80},
                                           terminal_case{"linux", true, 30, 100},
                                           terminal_case{"vt100", true, 25, 80},
                                           terminal_case{"xterm-256color", false, 25, 80},
                                           terminal_case{"xterm-256color", true, 25, 80, true},
                                           terminal_case{"linux", true, 25, 80}));

// A change costs no more than drawing the whole page afresh would.
TEST_P(Terminals, AChangeNeverCostsMoreThanARepaint) {
  const terminal_case& t = GetParam();
  open_terminal(t.type, t.rows, t.cols, t.colour, t.without_bce);
  int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(null_fd, 0);
  auto fresh = std::make_unique<term::screen>();
  term::frame f = menu_like_frame();
  present(f);
  std::mt19937 rng(777);
  for (int step = 0; step < 300 && !HasFailure(); ++step) {
    random_change(f, rng);
    present(f);
    term::attach(*fresh, null_fd, tc, t.rows, t.cols);
    ASSERT_TRUE(term::present(*fresh, f));
    EXPECT_LE(last_bytes.size(), fresh->bytes_sent) << "step " << step;
  }
  ::close(null_fd);
}

// The changes the program makes most, against the floor: the UTF-8 bytes of
// exactly the cells that changed.
TEST_F(Rendering, TypicalChangesCostLittleMoreThanTheirCells) {
  open_terminal("xterm-256color", 25, 80);
  term::frame f = menu_like_frame();
  auto paint = [&](int r, int c, const char* text, unsigned char attribute) {
    for (int i = 0; text[i] != 0; ++i) {
      f.cells[r][c + i][0] = static_cast<unsigned char>(text[i]);
      f.cells[r][c + i][1] = attribute;
    }
  };
  for (int r = 6; r < 22; ++r) {
    paint(r, 6, "Кандидат                 "_866, 0x1F);
    paint(r, 31, "   ЗА   "_866, 0x07);
  }
  present(f);
  auto floor_of = [&](const term::frame& before) {
    std::size_t bytes = 0;
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; ++c)
        if (std::memcmp(f.cells[r][c], before.cells[r][c], 2) != 0) bytes += utf8_glyph(f.cells[r][c][0]).size();
    return bytes;
  };
  struct change {
    const char* what;
    int row, col;
    const char* text;  // null: only the attribute changes
    unsigned char attribute;
    double most;  // bytes sent per byte of the floor
  };
  const change changes[] = {
      {"the highlight comes", 8, 6, nullptr, 0x5E, 2.0},
      {"the highlight goes", 8, 6, nullptr, 0x1F, 2.0},
      // The highlight before it ended in an erase, which leaves the cursor
      // at its start: the way down to the mark is 2 bytes longer.
      {"a mark changes", 9, 31, " ПРОТИВ "_866, 0x07, 2.2},
      {"and again", 9, 31, " ВОЗДЕР."_866, 0x07, 2.0},
      {"and back to the first", 9, 31, "   ЗА   "_866, 0x07, 2.0},
      {"a row further down", 10, 31, " ПРОТИВ "_866, 0x07, 2.0},
  };
  for (const change& c : changes) {
    term::frame before = f;
    if (c.text != nullptr) paint(c.row, c.col, c.text, c.attribute);
    else
      for (int k = 0; k < 25; ++k) f.cells[c.row][c.col + k][1] = c.attribute;
    present(f);
    expect_shows(f);
    std::size_t floor = floor_of(before);
    ASSERT_GT(floor, 0u) << c.what;
    EXPECT_LE(static_cast<double>(last_bytes.size()), c.most * static_cast<double>(floor))
        << c.what << ": " << last_bytes.size() << " bytes for a floor of " << floor << ": " << testing::PrintToString(last_bytes);
  }
}

// Blanking a run of cells costs an erase where the terminal erases in the
// current background (bce) and the cells are blanks in one colour; where it
// does not (screen), the same change is written cell by cell, and shows
// right either way.
TEST_F(Rendering, RunsOfBlanksAreErasedWhereTheTerminalErasesInColour) {
  struct blanking {
    const char* what;
    int row, col, cells;  // from (row, col), wrapping to the next rows
    unsigned char attribute;
    std::size_t most_with_bce;
  };
  const blanking cases[] = {
      {"the end of a row", 12, 30, 50, 0x2F, 16},
      {"within a row", 5, 20, 40, 0x2F, 16},
      {"the start of a row", 7, 0, 45, 0x2F, 16},
      {"the rest of the page", 10, 0, 15 * 80, 0x2F, 16},
      {"in another colour", 15, 10, 60, 0x1F, 24},
  };
  for (const char* type : {"xterm-256color", "linux", "screen"}) {
    for (const blanking& b : cases) {
      open_terminal(type, 25, 80);
      term::frame f = menu_like_frame();
      for (int r = 0; r < 25; ++r)  // text everywhere, to be blanked
        for (int c = 1; c < 79; ++c) f.cells[r][c][0] = static_cast<unsigned char>('a' + (r + c) % 26);
      present(f);
      blank_run(f, b.row, b.col, b.cells, b.attribute);
      present(f);
      expect_shows(f);
      if (tc.back_colour_erase)
        EXPECT_LE(last_bytes.size(), b.most_with_bce) << type << ", " << b.what << ": " << testing::PrintToString(last_bytes);
      else
        EXPECT_GE(last_bytes.size(), static_cast<std::size_t>(b.cells < 78 ? b.cells - 2 : 78)) << type << ", " << b.what;
      TearDown();
    }
  }
}

// A whole page is cleared in the background most of it has, where the
// clear leaves that colour (bce), and only what differs is drawn.
TEST_F(Rendering, AWholePageIsClearedInItsOwnBackground) {
  term::frame f = menu_like_frame();
  open_terminal("xterm-256color", 25, 80);
  present(f);
  expect_shows(f);
  std::size_t with_bce = last_bytes.size();
  TearDown();
  open_terminal("screen", 25, 80);
  present(f);
  expect_shows(f);
  // The two rows of ═, 480 bytes, and the few cells between are all xterm needs.
  EXPECT_LE(with_bce, 600u);
  EXPECT_GE(last_bytes.size(), 25u * 80u);
}

TEST_F(Rendering, NothingChangedWritesNothing) {
  open_terminal("xterm-256color", 25, 80);
  term::frame f = menu_like_frame();
  present(f);
  unsigned long long bytes = s->bytes_sent, writes = s->writes;
  present(f);
  EXPECT_EQ(s->bytes_sent, bytes);
  EXPECT_EQ(s->writes, writes);
  EXPECT_TRUE(last_bytes.empty());
}

TEST_F(Rendering, OneChangedCellCostsOneCell) {
  open_terminal("xterm-256color", 25, 80);
  term::frame f = menu_like_frame();
  present(f);
  f.cells[7][40][0] = "Ж"_866[0];
  present(f);
  expect_shows(f);
  // The move, the colours and the two bytes of the letter.
  EXPECT_LE(last_bytes.size(), 30u) << last_bytes;
}

TEST_F(Rendering, TheCursorStandsWhereThePageHasIt) {
  open_terminal("xterm-256color", 25, 80);
  term::frame f = menu_like_frame();
  f.cursor_row = 3;
  f.cursor_col = 7;
  present(f);
  expect_shows(f);
  EXPECT_TRUE(emu->cursor_visible);
  f.cursor_row = 25;  // the hidden row
  present(f);
  EXPECT_FALSE(emu->cursor_visible);
  f.cursor_row = 24;
  f.cursor_col = 79;
  present(f);
  expect_shows(f);
}

TEST_F(Rendering, TheBeepGoesOutEvenWhenNothingElseChanged) {
  open_terminal("xterm-256color", 25, 80);
  term::frame f = menu_like_frame();
  present(f);
  term::ring(*s);
  present(f);
  EXPECT_EQ(emu->bells, 1);
  EXPECT_EQ(last_bytes, "\a");
}

TEST_F(Rendering, ASmallWindowShowsTheNoticeAndThenThePageAsItWas) {
  open_terminal("xterm-256color", 25, 80);
  term::frame f = menu_like_frame();
  present(f);
  resize(24, 80);
  present(f);
  std::string all;
  for (int y = 0; y < 24; ++y) all += row_text(y) + "\n";
  EXPECT_NE(all.find("Увеличьте окно"), std::string::npos) << all;
  EXPECT_NE(all.find("сейчас 80×24"), std::string::npos) << all;
  EXPECT_FALSE(emu->cursor_visible);
  // Meanwhile the page changes: nothing is drawn until the window is large enough.
  f.cells[12][35][1] = 0x1F;
  present(f);
  EXPECT_TRUE(last_bytes.empty());
  resize(25, 80);
  present(f);
  expect_shows(f);
}

TEST_F(Rendering, TheNoticeFitsAVeryNarrowWindow) {
  open_terminal("xterm-256color", 10, 12);
  term::frame f = menu_like_frame();
  present(f);
  for (int y = 0; y < 10; ++y) {
    int width = 0;
    for (const auto& cell : emu->grid[y]) width += cell.glyph != " ";
    EXPECT_LE(width, 12);
  }
  std::string all;
  for (int y = 0; y < 10; ++y) all += row_text(y);
  EXPECT_NE(all.find("Окно"), std::string::npos) << all;
}

TEST_F(Rendering, ALargerWindowShowsThePageCentred) {
  open_terminal("xterm-256color", 31, 100);
  term::frame f = menu_like_frame();
  present(f);
  expect_shows(f);
  EXPECT_EQ(emu->grid[3][10].glyph, "═");
  EXPECT_EQ(emu->grid[2][10].glyph, " ");
  EXPECT_EQ(emu->grid[2][10].look.bg, -1);
  EXPECT_EQ(emu->grid[3][9].look.bg, -1);
  EXPECT_EQ(emu->grid[3][90].look.bg, -1);
}

TEST_F(Rendering, ATerminalThatWrapsAtOnceIsNeverScrolled) {
  open_terminal("xterm-256color", 25, 80);
  tc.late_wrap = false;
  emu = std::make_unique<emulator>(25, 80, false, tc.back_colour_erase);
  term::frame f = menu_like_frame();
  present(f);
  for (int r = 0; r < 25; ++r) f.cells[r][79][0] = 'X';
  present(f);
  EXPECT_TRUE(emu->faults.empty());
  EXPECT_EQ(emu->grid[23][79].glyph, "X");
}

TEST_F(Rendering, ForgettingDrawsEverythingAgain) {
  open_terminal("xterm-256color", 25, 80);
  term::frame f = menu_like_frame();
  present(f);
  emu = std::make_unique<emulator>(25, 80, true, tc.back_colour_erase);  // the terminal was reset meanwhile
  emu->grid[5][5].glyph = "?";
  term::forget(*s);
  present(f);
  expect_shows(f);
}

// The Linux console's ESC [ 3 J also blanks its screen, in the colours then
// set. Through the session's path (term::show) the page is then drawn whole,
// the erase right after the clear, for what a first screen costs: after a
// lock (a new page), after a resize, with a wrap pending, and on a terminal
// whose erase leaves the screen alone.
TEST_F(Rendering, AfterTheScrollbackEraseThePageCostsWhatAFirstScreenCosts) {
  struct erase_case {
    const char* name;
    const char* type;
    int rows, cols;   // the terminal after the change
    bool blanks;      // the erase blanks the screen
    bool wrap_pending;  // the last present ended in the bottom right cell
  };
  const erase_case cases[] = {
      {"the lock on the console", "linux", 25, 80, true, false},
      {"a resize on the console", "linux", 30, 100, true, false},
      {"the lock with a wrap pending", "linux", 25, 80, true, true},
      {"the lock on xterm", "xterm-256color", 25, 80, false, false},
      // TERM=linux where the erase leaves the screen as it is (in tmux)
      {"the lock, TERM=linux in tmux", "linux", 25, 80, false, false},
  };
  int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(null_fd, 0);
  for (const erase_case& k : cases) {
    SCOPED_TRACE(k.name);
    TearDown();
    open_terminal(k.type, 25, 80);
    ASSERT_EQ(tc.scrollback_erase_clears_screen, std::strcmp(k.type, "linux") == 0);
    ASSERT_NE(tc.erase_scrollback[0], 0);
    emu->scrollback_erase_blanks = k.blanks;
    term::frame f = menu_like_frame();
    if (k.wrap_pending) {
      f.cells[24][79][0] = 'X';
      f.cells[24][79][1] = 0x1F;
    }
    present(f);
    // The lock screen: another background, a blinking message, the bell.
    term::frame lock = menu_like_frame();
    for (auto& row : lock.cells)
      for (auto& cell : row) cell[1] = 0x4F;
    const char* text = "ЗАБЛОКИРОВАНО"_866;
    for (int i = 0; text[i] != 0; ++i) {
      lock.cells[12][30 + i][0] = static_cast<unsigned char>(text[i]);
      lock.cells[12][30 + i][1] = 0xCE;
    }
    if (k.rows != 25) {
      term::resize_to(*s, k.rows, k.cols);
      emu = std::make_unique<emulator>(k.rows, k.cols, tc.late_wrap, tc.back_colour_erase);
      emu->scrollback_erase_blanks = k.blanks;
    } else {
      term::erase_scrollback_soon();
    }
    unsigned long long before = s->bytes_sent;
    ASSERT_TRUE(term::show(*s, lock));
    std::string sent;
    char buf[65536];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) sent.append(buf, static_cast<std::size_t>(n));
    emu->feed(sent);
    EXPECT_TRUE(emu->faults.empty()) << emu->faults.front();
    EXPECT_EQ(emu->scrollback_erasures, 1);
    expect_shows(lock);
    auto fresh = std::make_unique<term::screen>();
    term::attach(*fresh, null_fd, tc, k.rows, k.cols);
    ASSERT_TRUE(term::present(*fresh, lock));
    EXPECT_LE(s->bytes_sent - before, fresh->bytes_sent + std::strlen(tc.erase_scrollback)) << "more than a first screen";
    // Nothing that a clear pushed into the scrollback is left there.
    EXPECT_LT(sent.rfind(tc.clear) == std::string::npos ? 0 : sent.rfind(tc.clear), sent.rfind(tc.erase_scrollback));
    ASSERT_TRUE(term::show(*s, lock));
    present(lock);
    EXPECT_TRUE(last_bytes.empty()) << "then nothing more";
  }
  ::close(null_fd);
}

struct look_case {
  term::palette colours;
  unsigned char attribute;
  term::pen expected;
};

TEST(Looks, EachPaletteShowsTheAttributes) {
  const look_case cases[] = {
      {term::palette::sixteen, 0x5E, {11, 5, false, false, false}},  // yellow on magenta
      {term::palette::sixteen, 0x14, {1, 4, false, false, false}},   // DOS red on blue
      {term::palette::sixteen, 0xCE, {11, 1, false, true, false}},   // blinking yellow on red
      {term::palette::eight, 0x5E, {3, 5, true, false, false}},
      {term::palette::eight, 0x2F, {7, 2, true, false, false}},
      {term::palette::eight, 0x07, {7, 0, false, false, false}},
      {term::palette::none, 0x5E, {-1, -1, true, false, true}},   // the highlight
      {term::palette::none, 0x1F, {-1, -1, true, false, false}},  // a menu around it
      {term::palette::none, 0x2F, {-1, -1, true, false, false}},  // the page
      {term::palette::none, 0x4E, {-1, -1, true, false, true}},   // the banner
      {term::palette::none, 0x0E, {-1, -1, true, false, false}},
      {term::palette::none, 0x70, {-1, -1, false, false, true}},
      {term::palette::none, 0xC7, {-1, -1, false, true, true}},
  };
  for (const look_case& c : cases) {
    term::caps tc{};
    tc.colours = c.colours;
    term::pen p = term::pen_of(tc, c.attribute);
    EXPECT_TRUE(p.fg == c.expected.fg && p.bg == c.expected.bg && p.bold == c.expected.bold &&
                p.blink == c.expected.blink && p.reverse == c.expected.reverse)
        << "attribute " << int{c.attribute} << " palette " << static_cast<int>(c.colours) << ": fg " << int{p.fg}
        << " bg " << int{p.bg} << (p.bold ? " bold" : "") << (p.blink ? " blink" : "")
        << (p.reverse ? " reverse" : "");
  }
}

TEST(Looks, NoColourWhenAsked) {
  term::caps tc{};
  term::key_table keys{};
  char why[200];
  ASSERT_TRUE(term::load_caps(tc, keys, "xterm-256color", false, why, sizeof why)) << why;
  EXPECT_EQ(tc.colours, term::palette::none);
  ASSERT_TRUE(term::load_caps(tc, keys, "xterm-256color", true, why, sizeof why)) << why;
  EXPECT_EQ(tc.colours, term::palette::sixteen);
  ASSERT_TRUE(term::load_caps(tc, keys, "linux", true, why, sizeof why)) << why;
  EXPECT_EQ(tc.colours, term::palette::eight);
  ASSERT_TRUE(term::load_caps(tc, keys, "vt100", true, why, sizeof why)) << why;
  EXPECT_EQ(tc.colours, term::palette::none);
  EXPECT_EQ(std::strchr(tc.move, '$'), nullptr) << "padding left in " << tc.move + 1;
}

TEST(Looks, AnUnknownTerminalIsRefusedWithItsName) {
  term::caps tc{};
  term::key_table keys{};
  char why[200] = "";
  EXPECT_FALSE(term::load_caps(tc, keys, "no-such-terminal", true, why, sizeof why));
  EXPECT_NE(std::strstr(why, "no-such-terminal"), nullptr) << why;
  EXPECT_FALSE(term::load_caps(tc, keys, "dumb", true, why, sizeof why));
}

}  // namespace
