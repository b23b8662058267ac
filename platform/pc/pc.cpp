// The PC model shared by both backends: video memory with the BIOS video
// services, the keyboard buffer, the console teletype and line input.
#include "backend.h"
#include "model.h"
#include "pc.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace pc {

// Text goes out and keys come in through two C streams whose callbacks work on the video array and
// on the backend's keys. A byte written to conout goes through teletype, which stores it at the
// shown page's cursor and scrolls that page when needed. A read from conin runs edit_line, which
// takes its keys from getch and echoes them through the same teletype. All of this shares the
// page, cursor and key state below, so boot must run before the streams are used.
unsigned char video[video_size];
FILE* conout = nullptr;
FILE* conin = nullptr;

namespace {

struct cursor_pos {
  int row, col;
};

int page_base[bios_pages];
int active_page;
cursor_pos cursors[bios_pages];
int pushed_back = -1;    // the key of ungetch
int pending_scan = -1;   // the scan code that follows a 0
int shift_flags;
unsigned char console_attr;
void (*shown_work)() = nullptr;  // of when_shown, not yet done
void (*scrolled_work)() = nullptr;  // of when_scrolled

// The slot is emptied before the work runs, so work that itself waits for a key does not start
// itself again.
void do_shown_work() {
  if (shown_work == nullptr) return;
  void (*work)() = shown_work;
  shown_work = nullptr;
  backend::present();
  work();
}

bool in_video(long addr) { return addr >= 0 && addr < video_size; }

int valid_page(int page) { return page >= 0 && page < bios_pages ? page : 0; }

// Only the character byte changes, so text takes on the colour already in the cell. With page 1 at
// 4096, row 2, column 3 is at 4096 + 320 + 6 = 4422, and its attribute at 4423.
void put_char_at(int page, int row, int col, unsigned char ch) {
  long addr = page_base[page] + long{row} * row_bytes + col * 2;
  if (in_video(addr)) video[addr] = ch;
}

unsigned char attr_at(int page, int row, int col) {
  long addr = page_base[page] + long{row} * row_bytes + col * 2 + 1;
  return in_video(addr) ? video[addr] : console_attr;
}

// Rows are copied from the top down, so each is read before it is overwritten. The bytes of the
// page after its 25 visible rows stay as they are.
void scroll_up(int page, unsigned char fill_attr) {
  for (int r = 0; r < rows - 1; ++r)
    for (int b = 0; b < row_bytes; ++b) {
      long to = page_base[page] + long{r} * row_bytes + b;
      long from = to + row_bytes;
      if (in_video(to) && in_video(from)) video[to] = video[from];
    }
  for (int c = 0; c < cols; ++c) {
    long addr = page_base[page] + long{rows - 1} * row_bytes + c * 2;
    if (in_video(addr + 1)) {
      video[addr] = ' ';
      video[addr + 1] = fill_attr;
    }
  }
}

void line_feed(int page) {
  cursor_pos& cur = cursors[page];
  if (++cur.row >= rows) {
    cur.row = rows - 1;
    scroll_up(page, attr_at(page, cur.row, cur.col));
    if (scrolled_work != nullptr) scrolled_work();
  }
}

// The teletype service: one byte at the cursor of the shown page.
void teletype(unsigned char ch) {
  int page = active_page;
  cursor_pos& cur = cursors[page];
  switch (ch) {
    case 7: backend::beep(); return;
    case 8: if (cur.col > 0) --cur.col; return;
    case 13: cur.col = 0; return;
    case 10: line_feed(page); return;
    default:
      put_char_at(page, cur.row, cur.col, ch);
      // The wrap comes at once, not with the next character: one written at row 24, column 79
      // scrolls the page immediately.
      if (++cur.col >= cols) {
        cur.col = 0;
        line_feed(page);
      }
  }
}

ssize_t console_write(void*, const char* buf, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    // Byte 10 only moves the cursor down and keeps its column, so the return to column 0 has to be
    // sent separately.
    if (buf[i] == '\n') teletype(13);
    teletype(static_cast<unsigned char>(buf[i]));
  }
  return static_cast<ssize_t>(size);
}

// One line of console input: at most 127 characters and its line end.
constexpr int line_max = 127;
// The bytes from line_used up to line_len are still to be handed to the reader. The extra place is
// for the line end, which the limit on typed characters always leaves free.
char line[line_max + 1];
int line_len, line_used;

// False when Esc gave the line up.
bool edit_line() {
  line_len = line_used = 0;
  for (;;) {
    int k = getch();
    if (k == 0) {  // an extended key has no place in a line
      getch();
      continue;
    }
    // Enter, Esc and Backspace are handled before the filter on control characters below, which
    // would otherwise swallow them.
    if (k == key::enter) {
      teletype(13);
      teletype(10);
      line[line_len++] = '\n';
      return true;
    }
    if (k == key::esc) {
      line_len = 0;
      return false;
    }
    if (k == key::backspace) {
      if (line_len > 0) {
        --line_len;
        // Step back, blank the cell, step back again: teletype's 8 moves the cursor but erases
        // nothing.
        teletype(8);
        teletype(' ');
        teletype(8);
      }
      continue;
    }
    // Control characters (the Esc, the bell, Ctrl+Backspace's 127...)
    // would shift the report's columns or ring: none enters a line.
    if ((k < 32 && k != 9) || k == 127) continue;
    if (line_len >= line_max) {
      backend::beep();
      continue;
    }
    line[line_len++] = static_cast<char>(k);
    teletype(static_cast<unsigned char>(k));
  }
}

// A new line is typed only once the last is used up. With "ab" and its line end waiting, a read of
// 2 bytes gives "ab" and the next read gives the line end without waiting for a key.
ssize_t console_read(void*, char* buf, size_t size) {
  if (line_used >= line_len) {
    try {
      if (!edit_line()) {
        errno = ECANCELED;
        return -1;
      }
    } catch (const keys_exhausted&) {
      // What was typed of an unfinished line is dropped, and the 0 returned is the end of the
      // input to the stream.
      line_len = line_used = 0;
      return 0;
    }
  }
  size_t n = static_cast<size_t>(line_len - line_used);
  if (n > size) n = size;
  std::memcpy(buf, line + line_used, n);
  line_used += static_cast<int>(n);
  return static_cast<ssize_t>(n);
}

int console_close(void*) { return 0; }

// A key from the backend as getch gives it: an extended key's 0 first, its
// scan code on the next call.
int getch_code(const backend::key& k) {
  // The Ctrl state is that of the last key taken from the backend; a key returned from ungetch
  // leaves it unchanged.
  shift_flags = k.ctrl ? shift_ctrl : 0;
  if (k.extended) {
    pending_scan = k.code & 0xFF;
    return 0;
  }
  return k.code & 0xFF;
}

// The work of beside_keys: given, running on its thread, or ended there.
void (*beside_work)() = nullptr;
void (*beside_done)() = nullptr;
bool beside_running = false;
std::atomic<bool> beside_ended{false};
pthread_t beside_thread;

void* run_beside(void*) {
  beside_work();
  beside_ended.store(true, std::memory_order_release);
  return nullptr;
}

void start_beside() {
  if (beside_work == nullptr || beside_running) return;
  backend::present();
  beside_ended.store(false, std::memory_order_relaxed);
  // Signals stay with the program's own thread, which acts on them.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  beside_running = pthread_create(&beside_thread, nullptr, run_beside, nullptr) == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (!beside_running) {  // no thread to be had: the work is done here
    beside_work();
    beside_ended.store(true, std::memory_order_release);
  }
}

void end_beside() {
  if (beside_running) pthread_join(beside_thread, nullptr);
  beside_running = false;
  beside_work = nullptr;
}

// A key, waiting for it while the work beside the keys runs; its done
// routine once it has ended. False when the work ended before a key came.
bool key_beside_work(int& code) {
  start_beside();
  while (beside_work != nullptr) {
    backend::key k{};
    if (backend::read_key_beside(1, k)) {
      code = getch_code(k);
      return true;
    }
    if (beside_ended.load(std::memory_order_acquire)) {
      void (*done)() = beside_done;
      end_beside();
      if (done != nullptr) done();
    }
  }
  return false;
}

}  // namespace

void boot() {
  for (int i = 0; i < video_size; i += 2) {
    video[i] = ' ';
    video[i + 1] = 0x07;
  }
  for (int k = 0; k < bios_pages; ++k) {
    page_base[k] = k * page_size;
    cursors[k] = {0, 0};
  }
  active_page = 0;
  shown_work = nullptr;
  scrolled_work = nullptr;
  end_beside();
  pushed_back = pending_scan = -1;
  shift_flags = 0;
  line_len = line_used = 0;
  console_attr = attr_at(0, 0, 0) & 0x7F;

  if (conout) std::fclose(conout);
  if (conin) std::fclose(conin);
  conout = fopencookie(nullptr, "w", {nullptr, console_write, nullptr, console_close});
  conin = fopencookie(nullptr, "r", {console_read, nullptr, nullptr, console_close});
  std::setvbuf(conout, nullptr, _IONBF, 0);
}

int display_base(int page) { return page_base[valid_page(page)]; }

void set_display_base(int page, int base) { page_base[valid_page(page)] = base; }

void set_page(int page) {
  // A page out of range is ignored here, while the other services take it as page 0.
  if (page >= 0 && page < bios_pages) active_page = page;
}

int shown_page() { return active_page; }

void set_cursor(int page, int row, int col) { cursors[valid_page(page)] = {row, col}; }

void get_cursor(int page, int& row, int& col) {
  const cursor_pos& cur = cursors[valid_page(page)];
  row = cur.row;
  col = cur.col;
}

void when_shown(void (*work)()) { shown_work = work; }
void when_scrolled(void (*work)()) { scrolled_work = work; }

void beside_keys(void (*work)(), void (*done)()) {
  end_beside();
  beside_work = work;
  beside_done = done;
}

void finish_beside_keys() {
  if (beside_work == nullptr) return;
  if (!beside_running) beside_work();
  end_beside();
}

int getch() {
  do_shown_work();
  if (pushed_back < 0 && pending_scan < 0 && beside_work != nullptr) {
    int code = 0;
    if (key_beside_work(code)) return code;
  }
  if (pushed_back >= 0) {
    int k = pushed_back;
    pushed_back = -1;
    return k;
  }
  if (pending_scan >= 0) {
    int k = pending_scan;
    pending_scan = -1;
    return k;
  }
  return getch_code(backend::read_key());
}

int getch_within(int ms) {
  do_shown_work();
  if (beside_work != nullptr) {  // a wait with a time limit takes no key beside it
    void (*done)() = beside_done;
    finish_beside_keys();
    if (done != nullptr) done();
  }
  if (pushed_back >= 0 || pending_scan >= 0) return getch();
  backend::key k{};
  if (!backend::read_key_within(ms, k)) return -1;
  return getch_code(k);
}

// The mask keeps the value from 0 to 255, clear of the -1 that means empty. A second push before a
// getch overwrites the first.
void ungetch(int key) { pushed_back = key & 0xFF; }

int shift_state() { return shift_flags; }

void clrscr() {
  int page = active_page;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      long addr = page_base[page] + long{r} * row_bytes + c * 2;
      if (in_video(addr + 1)) {
        video[addr] = ' ';
        video[addr + 1] = console_attr;
      }
    }
  cursors[page] = {0, 0};
}

void sleep(unsigned seconds) { backend::pause(seconds); }

void drop_typed_keys() {
  // Dropping the pending scan code too keeps the second half of an extended key from being read
  // later as an ordinary character.
  pushed_back = pending_scan = -1;
  backend::key k{};
  while (backend::read_key_within(0, k)) {
  }
}

void wait_dropping_keys(int ms) {
  pushed_back = pending_scan = -1;
  backend::drop_keys_for(ms);
  // Takes any key that arrived between the end of the backend's wait and this point.
  drop_typed_keys();
}

void erase_scrollback() { backend::erase_scrollback(); }

void keep_memory_private() {
  // The hard limit is 0 as well as the soft one, so an unprivileged process cannot raise it again.
  rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

namespace {
void (*last_words)(int signal) = nullptr;
}

void at_signal_end(void (*say)(int signal)) { last_words = say; }

void signal_end(int signal) {
  void (*say)(int) = last_words;
  last_words = nullptr;  // once, even if it fails
  if (say != nullptr) say(signal);
}

void exit(int status) {
  // The streams must be closed first, because the backend's end does not return.
  close_all_streams();
  backend::end(status);
}

}  // namespace pc
