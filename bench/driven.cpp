#include "driven.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "cp866.h"
#include "model.h"
#include "pc.h"
#include "terminal.h"
#include "tty.h"
#include "vokar.h"
#include "pty.h"
#include "term_session.h"

namespace driven {
namespace {

enum phase : int { busy, waiting, key_given, ended };

struct ended_by_stop {};
struct process_ended {
  int status;
};

std::atomic<int> state{ended};
std::atomic<int> erasures{0};
std::atomic<bool> stop_requested{false};
pc::backend::key given{};
step last{};

term::screen out;        // the renderer on the benchmark's terminal
term::screen scratch;    // a fresh renderer, for the cost of a whole repaint
term::frame next_frame;
term::frame before;      // what the terminal showed before the key
int null_fd = -1;
long long got_key_ns;
std::thread program;

int glyph_bytes(unsigned char ch) { return cp866::utf8_glyph.of[ch].length; }

long long framed_ns;  // when the frame had been taken

void present_now() {
  pc::take_frame(next_frame);
  framed_ns = bench::now_ns();
  term::show(out, next_frame);  // the session's path: the scrollback erased where due
}

// The program thread's own account of a key: its times and the
// renderer's counters, nothing more, so that what it does between keys is
// what the program does.
void account(long long asked_ns, long long done_ns, unsigned long long bytes0, unsigned long long writes0,
             unsigned long long draws0) {
  step s{};
  s.ns = done_ns - got_key_ns;
  s.program_ns = asked_ns - got_key_ns;
  s.frame_ns = framed_ns - asked_ns;
  s.render_ns = done_ns - framed_ns;
  s.bytes = out.bytes_sent - bytes0;
  s.writes = out.writes - writes0;
  s.draws = out.draws - draws0;
  last = s;
}

// On the benchmark's thread, while the program waits for its next key:
// what the key changed on the terminal, and what a repaint would cost.
void compare_frames(step& s) {
  for (int r = 0; r < term::page_rows; ++r)
    for (int c = 0; c < term::page_cols; ++c)
      if (std::memcmp(out.shown.cells[r][c], before.cells[r][c], 2) != 0) {
        ++s.changed_cells;
        s.floor_bytes += glyph_bytes(out.shown.cells[r][c][0]);
      }
  if (s.draws > 0) {
    term::attach(scratch, null_fd, *out.tc, out.rows, out.cols);
    term::present(scratch, out.shown);
    s.repaint_bytes = static_cast<int>(scratch.bytes_sent);
  }
  std::memcpy(&before, &out.shown, sizeof before);
}

void thread_main(int (*entry)()) {
  pc::boot();
  pc::printer_setup("/dev/null");
  try {
    entry();
  } catch (const ended_by_stop&) {
  } catch (const process_ended&) {
  }
  pc::close_all_streams();
  state.store(ended, std::memory_order_release);
}

void spin() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

void wait_while(int phase_value) {
  while (state.load(std::memory_order_acquire) == phase_value) spin();
}

}  // namespace

step start(int (*entry)(), const term::caps& tc, int fd, int rows, int cols) {
  if (null_fd < 0) null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  term::attach(out, fd, tc, rows, cols);
  std::memset(&before, 0, sizeof before);
  pg_ready = 0;
  stop_requested = false;
  got_key_ns = bench::now_ns();
  state.store(busy);
  program = std::thread(thread_main, entry);
  wait_while(busy);
  step s = last;
  compare_frames(s);
  return s;
}

step press(pc::backend::key k) {
  if (state.load() != waiting) return {};
  given = k;
  state.store(key_given, std::memory_order_release);
  wait_while(key_given);
  wait_while(busy);
  step s = last;
  if (state.load() == waiting) compare_frames(s);
  return s;
}

bool running() { return state.load() == waiting; }

void stop() {
  if (state.load() == waiting) {
    stop_requested = true;
    state.store(key_given, std::memory_order_release);
  }
  if (program.joinable()) program.join();
}

const term::screen& screen() { return out; }

int scrollback_erasures() { return erasures.load(); }

}  // namespace driven

namespace pc::backend {

key read_key() {
  using namespace driven;
  long long asked = bench::now_ns();
  unsigned long long b0 = out.bytes_sent, w0 = out.writes, d0 = out.draws;
  present_now();
  long long done = bench::now_ns();
  account(asked, done, b0, w0, d0);
  state.store(waiting, std::memory_order_release);
  wait_while(waiting);
  if (stop_requested) throw ended_by_stop{};
  state.store(busy, std::memory_order_relaxed);
  got_key_ns = bench::now_ns();
  return given;
}

// The driver hands keys over only to read_key: a wait with a time limit
// (the printer's) sees none come.
bool read_key_within(int, key&) {
  driven::present_now();
  return false;
}

// Nor does work beside the keys: it ends before the next key is handed over.
bool read_key_beside(int, key&) {
  driven::present_now();
  std::this_thread::yield();
  return false;
}

void pause(unsigned) { driven::present_now(); }
void drop_keys_for(int) { driven::present_now(); }
void beep() { term::ring(driven::out); }
void present() { driven::present_now(); }
void erase_scrollback() {
  ++driven::erasures;
  term::erase_scrollback_soon();
}
void end(int status) { throw driven::process_ended{status}; }

}  // namespace pc::backend
