// The real terminal: the PC's shown page drawn on the terminal of standard
// output, keys read from standard input.
#include "terminal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <unistd.h>

#include "backend.h"
#include "model.h"
#include "language.h"
#include "pc.h"
#include "term_render.h"
#include "term_session.h"

namespace pc {
namespace {

term::caps caps;
term::key_table keys;
term::screen screen;
term::frame next_frame;

// Bytes received from the keyboard and not yet decoded.
constexpr int input_size = 256;
unsigned char input[input_size];
int input_len = 0;
bool input_settled = false;  // no more bytes came within the Esc delay
int esc_delay_ms = term::local_esc_delay_ms;

const char* environment(const char* name) { return std::getenv(name); }

void present_now() {
  term::begin(screen);
  term::handle_signals(screen);
  take_frame(next_frame);
  if (!term::show(screen, next_frame)) term::hang_up();
}

void consume_input(int n) {
  for (int i = n; i < input_len; ++i) input[i - n] = input[i];
  input_len -= n;
}

enum class waited { bytes, quiet, other };

// Waits for keyboard bytes, at most timeout_ms (-1: no limit).
waited wait_for_bytes(int timeout_ms) {
  if (input_len >= input_size) return waited::other;  // decoded before more is read
  pollfd fds[2] = {{0, POLLIN, 0}, {term::signal_fd(), POLLIN, 0}};
  int rc = ::poll(fds, 2, timeout_ms);
  if (rc == 0) return waited::quiet;
  if (rc < 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) return waited::other;
  ssize_t got = ::read(0, input + input_len, static_cast<std::size_t>(input_size - input_len));
  if (got > 0) {
    input_len += static_cast<int>(got);
    input_settled = false;
    return waited::bytes;
  }
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return waited::other;
  term::hang_up();  // the terminal is gone
}

long now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// The next key, waiting until the deadline (-1: no limit). Bytes that have
// begun a key are given the Esc delay to finish it, even past the deadline.
bool next_key(long deadline, backend::key& k) {
  for (bool looked = false;; looked = true) {
    present_now();
    while (input_len > 0) {
      term::decoded d = term::decode(keys, input, input_len, input_settled || input_len == input_size);
      if (d.used == 0) break;
      consume_input(d.used);
      // Keys pressed while the window is too small are not acted on.
      if (d.is_key && term::page_fits(screen)) {
        k = {d.code.code, d.code.extended, d.code.ctrl};
        return true;
      }
    }
    int timeout = -1;
    if (input_len > 0) {
      timeout = esc_delay_ms;
    } else if (deadline >= 0) {
      long left = deadline - now_ms();
      if (left <= 0 && looked) return false;
      timeout = left > 0 ? static_cast<int>(left) : 0;
    }
    if (wait_for_bytes(timeout) == waited::quiet && input_len > 0) input_settled = true;
  }
}

// A signal or a failure ends the program: its own last words, then its streams.
void ending(int signal) {
  signal_end(signal);
  close_all_streams();
}

}  // namespace

namespace backend {

key read_key() {
  key k{};
  next_key(-1, k);
  return k;
}

bool read_key_within(int ms, key& k) { return next_key(now_ms() + (ms > 0 ? ms : 0), k); }

bool read_key_beside(int ms, key& k) { return read_key_within(ms, k); }

void pause(unsigned seconds) {
  present_now();
  long deadline = now_ms() + static_cast<long>(seconds) * 1000L;
  // Keys typed meanwhile stay unread; a resize is drawn at once.
  for (long left = deadline - now_ms(); left > 0; left = deadline - now_ms()) {
    pollfd p{term::signal_fd(), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left));
    present_now();
  }
}

void drop_keys_for(int ms) {
  long deadline = now_ms() + (ms > 0 ? ms : 0);
  key k{};
  while (next_key(deadline, k)) {
  }
}

void beep() {
  term::begin(screen);
  term::ring(screen);
}

void erase_scrollback() { term::erase_scrollback_soon(); }
void present() { present_now(); }

void end(int status) {
  if (term::active()) {
    present_now();
    term::finish();
  }
  std::exit(status);
}

}  // namespace backend

void terminal_main(int (*entry)()) {
  // The environment may hold the unlock code from the first instruction on.
  keep_memory_private();
  if (!::isatty(0) || !::isatty(1)) {
    std::fputs(lang::tr("vokar: standard input and output must be a terminal\n"), stderr);
    std::exit(1);
  }
  const char* no_color = std::getenv("NO_COLOR");
  char why[200];
  if (!term::load_caps(caps, keys, nullptr, no_color == nullptr || *no_color == 0, why, sizeof why)) {
    std::fprintf(stderr, "vokar: %s\n", why);
    std::exit(1);
  }
  esc_delay_ms = term::esc_delay_ms(environment);
  term::prepare(caps, ending);
  boot();
  printer_setup(std::getenv("VOKAR_PRINTER"));  // unset: the CUPS default destination
  int status = entry();
  exit(status);
}

}  // namespace pc
