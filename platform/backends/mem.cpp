// The in-memory backend.
#include "mem.h"

#include <ctime>
#include <vector>

#include "backend.h"
#include "model.h"
#include "pc.h"

namespace {

// Carries the exit status out of end(): throwing it unwinds the program back to run(), which
// reports it as ending::exited, so the test process lives on.
struct process_exit {
  int status;
};

struct typed {
  pc::backend::key k;
  bool timed;     // typed during the waits with a time limit
  // Counted from when the key before it is taken, since only the front key's delay runs down:
  // key_after(300, a) then key_after(200, b) types b after 500 ms of waiting.
  int delay_ms;   // of such waiting still to pass before it is typed
};

std::vector<typed> script;
std::size_t next_key;
long clock_ms;
int beep_count, scrollback_erasures;
unsigned pause_total;
std::string printout;
std::string printer_spec;
bool printer_real;
std::vector<std::pair<int, int>> page_moves;
std::function<void()> observer;
std::function<void()> pause_observer;
std::function<void(int)> wait_observer;
bool printer_default;

// The clock moves before the observer is called, so waited_ms() read inside it already includes
// ms.
void time_passes(int ms) {
  if (ms <= 0) return;
  clock_ms += ms;
  if (wait_observer) wait_observer(ms);
}

void capture(const char* buf, std::size_t n) { printout.append(buf, n); }

// Character and attribute alternate: column 5 has its character 10 bytes into the row and its
// attribute at 11.
long cell_addr(int page, int row, int col) {
  return pc::display_base(page) + long{row} * pc::row_bytes + col * 2;
}

}  // namespace

namespace pc::backend {

key read_key() {
  // Runs before the script is checked, so the screen is also seen at the read that finds no key
  // left.
  if (observer) observer();
  if (next_key >= script.size()) throw keys_exhausted{};
  typed& t = script[next_key++];
  if (t.timed) time_passes(t.delay_ms);
  return t.k;
}

bool read_key_within(int ms, key& k) {
  if (ms < 0) ms = 0;
  // Only the front key counts: a plain key there holds back timed keys behind it, and the wait
  // runs out.
  if (next_key < script.size() && script[next_key].timed) {
    typed& t = script[next_key];
    if (t.delay_ms <= ms) {
      time_passes(t.delay_ms);
      t.delay_ms = 0;
      if (observer) observer();
      k = t.k;
      ++next_key;
      return true;
    }
    // The rest carries over to the next wait: a 500 ms delay under waits of 200 ms falls to 300,
    // then 100, and the third wait takes the key with the clock at 500.
    t.delay_ms -= ms;
  }
  time_passes(ms);
  return false;
}

bool read_key_beside(int ms, key& k) {
  if (next_key < script.size() && script[next_key].timed && script[next_key].delay_ms <= 0) {
    if (observer) observer();
    k = script[next_key++].k;
    return true;
  }
  // Real time, not clock_ms: 50 ms sleeps 5 ms. The nanoseconds field must stay below a second, so
  // ms must be under 10000.
  timespec real{0, (ms > 0 ? ms : 0) * 100000L};  // a tenth of it, for work on a real file
  nanosleep(&real, nullptr);
  return false;
}

// Leaves clock_ms and the delays of timed keys alone.
void pause(unsigned seconds) {
  pause_total += seconds;
  if (pause_observer) pause_observer();
}
void drop_keys_for(int ms) {
  key k{};
  // Each dropped key advances clock_ms by its delay, so the next wait is only for what remains.
  for (long end = clock_ms + (ms > 0 ? ms : 0); clock_ms < end;)
    if (!read_key_within(static_cast<int>(end - clock_ms), k)) break;
}
void beep() { ++beep_count; }
void present() {}
void erase_scrollback() { ++scrollback_erasures; }
void end(int status) { throw process_exit{status}; }

}  // namespace pc::backend

namespace pcm {

// printer_spec may stay stale: it is read only after printer_setting() has assigned it.
void reset() {
  script.clear();
  next_key = 0;
  beep_count = scrollback_erasures = 0;
  pause_total = 0;
  printout.clear();
  printer_real = false;
  printer_default = false;
  clock_ms = 0;
  wait_observer = nullptr;
  page_moves.clear();
  observer = nullptr;
  pause_observer = nullptr;
}

void key(int code) { script.push_back({{code & 0xFF, false, false}, false, 0}); }
void ext(int scan, bool ctrl) { script.push_back({{scan & 0xFF, true, ctrl}, false, 0}); }
void key_after(int ms, int code) { script.push_back({{code & 0xFF, false, false}, true, ms}); }
void ext_after(int ms, int scan) { script.push_back({{scan & 0xFF, true, false}, true, ms}); }
void keys(const std::string& bytes) {
  for (unsigned char b : bytes) key(b);
}

void move_page(int page, int base) { page_moves.emplace_back(page, base); }
void printer_setting(const std::string& setting) {
  printer_spec = setting;
  printer_real = true;
  printer_default = false;
}
void printer_unset() {
  printer_real = true;
  printer_default = true;
}
void on_key(std::function<void()> f) { observer = std::move(f); }
void on_pause(std::function<void()> f) { pause_observer = std::move(f); }
void on_wait(std::function<void(int)> f) { wait_observer = std::move(f); }

// The moves are kept until reset(), so every power-on applies them again.
void power_on() {
  pc::boot();
  for (auto [page, base] : page_moves) pc::set_display_base(page, base);
}

// The script is not rewound: a second run without reset() goes on from the next unread key.
outcome run(int (*entry)()) {
  power_on();
  // Empty goes with the in-memory capture, null means the CUPS default, anything else is the
  // setting itself.
  pc::printer_setup(!printer_real ? "" : printer_default ? nullptr : printer_spec.c_str());
  pc::printer_capture_to(printer_real ? nullptr : capture);
  try {
    int result = entry();
    pc::close_all_streams();
    return {ending::returned, result};
  } catch (const process_exit& e) {
    return {ending::exited, e.status};
  } catch (const pc::keys_exhausted&) {
    pc::close_all_streams();
    // The 0 is only a filler; how tells this ending from a normal return of 0.
    return {ending::keys_ran_out, 0};
  }
}

unsigned char ch(int page, int row, int col) {
  long a = cell_addr(page, row, col);
  return a >= 0 && a < pc::video_size ? pc::video[a] : ' ';
}

unsigned char attr(int page, int row, int col) {
  long a = cell_addr(page, row, col) + 1;
  return a >= 0 && a < pc::video_size ? pc::video[a] : 0;
}

// Addresses are linear, so a count past the row's end reads on into the next row.
std::string text(int page, int row, int col, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += static_cast<char>(ch(page, row, col + i));
  return s;
}

int beeps() { return beep_count; }
int scrollback_erasures_asked() { return scrollback_erasures; }
unsigned paused_seconds() { return pause_total; }
std::string printed() { return printout; }
// Cannot wrap below zero: next_key advances only while it is less than the script's size.
std::size_t keys_left() { return script.size() - next_key; }
long waited_ms() { return clock_ms; }

}  // namespace pcm
