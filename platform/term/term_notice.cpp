// The notice for a window too small for the page: the page is not drawn,
// and the terminal asks for a larger window in its middle instead.
#include <cstdio>
#include <cstring>

#include "term_draw.h"

namespace term::drawing {
namespace {

// Counts the characters, not bytes, of UTF-8 text.
int text_width(const char* t, int bytes) {
  int w = 0;
  for (int i = 0; i < bytes; ++i)
    if ((static_cast<unsigned char>(t[i]) & 0xC0) != 0x80) ++w;
  return w;
}

// Word-wraps a paragraph of UTF-8 text to the width; the lines' starts and
// lengths are added to the arrays. Returns the new count.
int wrap(const char* text, int width, int* starts, int* lengths, int count, int max_lines) {
  int len = static_cast<int>(std::strlen(text));
  int i = 0;
  while (i < len && count < max_lines) {
    while (i < len && text[i] == ' ') ++i;
    if (i >= len) break;
    int start = i, last_fit = -1;
    for (int j = i; j <= len; ++j) {
      if (j == len || text[j] == ' ') {
        if (text_width(text + start, j - start) <= width) last_fit = j;
        else break;
      }
    }
    if (last_fit < 0) {  // a word wider than the window: cut it
      int j = start;
      for (int w = 0; j < len && w < width; ++w)
        do ++j;
        while (j < len && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80);
      last_fit = j;
    }
    starts[count] = start;
    lengths[count++] = last_fit - start;
    i = last_fit;
  }
  return count;
}

}  // namespace

void draw_notice(screen& s) {
  char size_line[64];
  std::snprintf(size_line, sizeof size_line, "сейчас %d×%d.", s.cols, s.rows);
  const char* paragraphs[] = {"Окно терминала слишком мало:", "нужно не меньше 80×25,", size_line, "",
                              "Увеличьте окно, чтобы продолжить."};
  constexpr int max_lines = 32;
  const char* line_text[max_lines];
  int starts[max_lines], lengths[max_lines], count = 0;
  int width = s.cols > 1 ? s.cols - 1 : 1;
  for (const char* p : paragraphs) {
    int before = count;
    if (*p != 0) {
      count = wrap(p, width, starts, lengths, count, max_lines);
    } else if (count < max_lines) {  // an empty line between
      starts[count] = lengths[count] = 0;
      ++count;
    }
    for (int k = before; k < count; ++k) line_text[k] = p;
  }
  put(s, s.tc->sgr0);
  put(s, s.tc->clear);
  put(s, s.tc->hide_cursor);
  s.current = default_pen;
  s.pen_known = true;
  s.cursor_visible = false;
  s.cursor_state_known = true;
  int shown_lines = count < s.rows ? count : s.rows;
  int top = (s.rows - shown_lines) / 2;
  for (int k = 0; k < shown_lines; ++k) {
    if (lengths[k] == 0) continue;
    int w = text_width(line_text[k] + starts[k], lengths[k]);
    move_exactly(s, top + k, (s.cols - w) / 2 > 0 ? (s.cols - w) / 2 : 0);
    put(s, line_text[k] + starts[k], lengths[k]);
  }
  s.at_known = false;
  s.showing_notice = true;
  s.contents_known = true;
}

}  // namespace term::drawing
