// The terminal session.
#include "term_session.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "language.h"

namespace term {
namespace {

const caps* tc = nullptr;
void (*before_giving_back)(int signal) = nullptr;  // the program's own ending, on a signal or a failure
screen* attached = nullptr;
termios saved_modes;
char restore_bytes[12 * cap_size];
int restore_len = 0;
bool scrollback_erase_due = false;
bool in_write = false;  // a write to the terminal was interrupted by the signal being handled

// Every mouse mode (X10, normal, highlight, button and any motion, UTF-8,
// SGR, urxvt and SGR pixel coordinates) and bracketed paste, off: an earlier
// program may have left one on, and its reports would arrive as keys.
constexpr const char* mouse_and_paste_off =
    "\033[?9l\033[?1000l\033[?1001l\033[?1002l\033[?1003l\033[?1005l\033[?1006l\033[?1015l\033[?1016l\033[?2004l";

// Only a terminal that speaks ECMA-48 (its cursor address starts with
// ESC [) is sent these private modes.
const char* modes_off(const caps& c) { return c.move[0] == '\033' && c.move[1] == '[' ? mouse_and_paste_off : ""; }
int signal_pipe[2] = {-1, -1};
std::terminate_handler previous_terminate = nullptr;

volatile sig_atomic_t raw_on = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;
volatile sig_atomic_t ending_signal = 0;

constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction crash_previous[sizeof crash_signals / sizeof crash_signals[0]];

// Writes without waiting long for a terminal that does not read: used on
// the way out after a signal or a failure.
void write_quietly(const char* buf, int n) {
  for (int tries = 0; n > 0 && tries < 4; ++tries) {
    pollfd p{1, POLLOUT, 0};
    if (::poll(&p, 1, 200) <= 0) return;
    ssize_t w = ::write(1, buf, static_cast<std::size_t>(n));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    buf += w;
    n -= static_cast<int>(w);
  }
}

// Safe inside a signal handler.
void restore_now() {
  if (!raw_on) return;
  raw_on = 0;
  write_quietly(restore_bytes, restore_len);
  ::tcsetattr(0, TCSANOW, &saved_modes);
}

void note_signal(int sig) {
  int saved_errno = errno;
  if (sig == SIGWINCH) resized = 1;
  else if (sig == SIGCONT) continued = 1;
  else ending_signal = sig;
  char b = 0;
  if (::write(signal_pipe[1], &b, 1) < 0) {
  }
  errno = saved_errno;
}

void on_crash(int sig) {
  restore_now();
  for (std::size_t i = 0; i < sizeof crash_signals / sizeof crash_signals[0]; ++i)
    if (crash_signals[i] == sig) ::sigaction(sig, &crash_previous[i], nullptr);
  ::raise(sig);  // delivered to the previous handler once this one returns
}

void at_exit() { restore_now(); }

// SIGPIPE that the kernel raises at the program's own write to a pipe or a
// socket nobody reads (a printer gone away) is that write's failure,
// EPIPE; sent by another process it ends the program.
void note_pipe_signal(int sig, siginfo_t* info, void*) {
  if (info != nullptr && info->si_code == SI_USER && info->si_pid == ::getpid()) return;
  note_signal(sig);
}

void catch_signal(int sig, void (*handler)(int), bool restart) {
  struct sigaction sa{};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  // Without SA_RESTART a write blocked on a terminal that does not read
  // returns, so that an ending signal still ends the program.
  sa.sa_flags = restart ? SA_RESTART : 0;
  ::sigaction(sig, &sa, nullptr);
}

// Every signal whose default ends the process, but the crashes and SIGXFSZ:
// each ends the program as SIGTERM does, the page overwritten, the terminal
// given back and the count on the disk as it stands.
constexpr int ending_signals[] = {SIGTERM, SIGHUP,  SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2,   SIGALRM, SIGVTALRM,
                                  SIGPROF, SIGXCPU, SIGPWR,  SIGIO,   SIGSYS,  SIGSTKFLT, SIGTRAP};

void install_handlers() {
  if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) signal_pipe[0] = signal_pipe[1] = -1;
  catch_signal(SIGWINCH, note_signal, true);
  catch_signal(SIGCONT, note_signal, true);
  for (int sig : ending_signals) catch_signal(sig, note_signal, false);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) catch_signal(sig, note_signal, false);
  struct sigaction pipe_action{};
  pipe_action.sa_sigaction = note_pipe_signal;
  sigemptyset(&pipe_action.sa_mask);
  pipe_action.sa_flags = SA_SIGINFO;
  ::sigaction(SIGPIPE, &pipe_action, nullptr);
  std::signal(SIGTSTP, SIG_IGN);  // nothing suspends the program
  for (std::size_t i = 0; i < sizeof crash_signals / sizeof crash_signals[0]; ++i) {
    struct sigaction sa{};
    sa.sa_handler = on_crash;
    sigemptyset(&sa.sa_mask);
    ::sigaction(crash_signals[i], &sa, &crash_previous[i]);
  }
  std::atexit(at_exit);
}

// Raw mode: every key reaches the program, Ctrl+C, Ctrl+Z, Ctrl+\ and
// Ctrl+S included, and output goes out as written. `when` is TCSAFLUSH at
// the start, where what was typed before belongs to the shell; TCSADRAIN
// after a stop, where keys typed meanwhile are the operator's.
void enter_raw_mode(int when) {
  termios raw = saved_modes;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(0, when, &raw);
  raw_on = 1;
}

void terminal_size(int& rows, int& cols) {
  winsize ws{};
  if (::ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
    return;
  }
  rows = tc->size_rows > 0 ? tc->size_rows : page_rows;
  cols = tc->size_cols > 0 ? tc->size_cols : page_cols;
}

void enter_full_screen(screen& s) {
  queue(s, s.tc->enter_screen);
  queue(s, s.tc->keypad_on);
  queue(s, modes_off(*s.tc));
}

// The page wiped from the screen by overwriting it with blanks, before the
// restoring sequence clears it: a terminal that keeps what a clear removes
// in its scrollback then keeps blanks. Written without waiting long, as the
// rest of the way out, for a terminal that does not read.
void blank_in_place() {
  screen* s = attached;
  if (s == nullptr || !raw_on || in_write || !page_fits(*s)) return;
  static char out[page_rows * (page_cols + cap_size) + cap_size];
  int n = std::snprintf(out, sizeof out, "%s", tc->sgr0);
  int r0 = (s->rows - page_rows) / 2, c0 = (s->cols - page_cols) / 2;
  bool corner_scrolls = tc->auto_margins && !tc->late_wrap;
  for (int r = 0; r < page_rows; ++r) {
    int moved = format_move(*tc, r0 + r, c0, out + n, cap_size);
    if (moved == 0) return;
    n += moved;
    // Writing the last cell of such a terminal would scroll it.
    int width = corner_scrolls && r0 + r == s->rows - 1 && c0 + page_cols == s->cols ? page_cols - 1 : page_cols;
    std::memset(out + n, ' ', static_cast<std::size_t>(width));
    n += width;
  }
  write_quietly(out, n);
}

[[noreturn]] void end_by_signal(int sig) {
  if (before_giving_back) before_giving_back(sig);
  blank_in_place();
  restore_now();
  std::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

// A failure ends the program as an ending signal does: what the files hold
// is kept, the page overwritten and the terminal given back; the failure is
// then reported on the user's own screen.
void on_terminate() {
  static bool once = false;
  if (!once) {
    once = true;
    if (before_giving_back) before_giving_back(0);
    blank_in_place();
  }
  restore_now();
  if (previous_terminate) previous_terminate();
  std::abort();
}

void on_write_interrupted() {
  in_write = true;
  if (ending_signal) end_by_signal(ending_signal);
  in_write = false;
}

}  // namespace

void prepare(const caps& c, void (*on_ending)(int signal)) {
  tc = &c;
  before_giving_back = on_ending;
  // A file beyond the size limit is a write that fails (EFBIG), and so a
  // save that fails and is shown, not the end of the program; from the
  // start, before the first screen, when the files are first written.
  std::signal(SIGXFSZ, SIG_IGN);
  // Then the modes off, as the terminal's own default has them, and the
  // scrollback erased: whatever clearing the screen pushed into it goes too.
  char screen_part[8 * cap_size];
  restore_sequence(c, screen_part, sizeof screen_part);
  restore_len = std::snprintf(restore_bytes, sizeof restore_bytes, "%s%s%s", screen_part, modes_off(c),
                              c.erase_scrollback);
  if (restore_len >= static_cast<int>(sizeof restore_bytes)) restore_len = sizeof restore_bytes - 1;
  previous_terminate = std::set_terminate(on_terminate);
}

void begin(screen& s) {
  if (attached != nullptr) return;
  attached = &s;
  if (::tcgetattr(0, &saved_modes) != 0) {
    std::fputs(lang::tr("vokar: cannot set the terminal up\n"), stderr);
    std::exit(1);
  }
  install_handlers();
  enter_raw_mode(TCSAFLUSH);
  int rows, cols;
  terminal_size(rows, cols);
  attach(s, 1, *tc, rows, cols);
  s.on_interrupt = on_write_interrupted;
  enter_full_screen(s);
}

bool active() { return raw_on != 0; }

int signal_fd() { return signal_pipe[0]; }

void handle_signals(screen& s) {
  if (attached == nullptr) return;
  char drain[64];
  while (signal_pipe[0] >= 0 && ::read(signal_pipe[0], drain, sizeof drain) > 0) {
  }
  if (ending_signal) end_by_signal(ending_signal);
  if (continued) {
    // Whoever stopped the program may have changed the terminal meanwhile.
    continued = 0;
    enter_raw_mode(TCSADRAIN);
    taken_back(s);
    resized = 1;
  }
  if (resized) {
    resized = 0;
    int rows, cols;
    terminal_size(rows, cols);
    resize_to(s, rows, cols);
  }
}

void taken_back(screen& s) {
  enter_full_screen(s);
  forget(s);
}

void resize_to(screen& s, int rows, int cols) {
  // A window that shrinks pushes the top of the screen, marks and all,
  // into the scrollback; so may the clear that redraws it.
  scrollback_erase_due = true;
  set_size(s, rows, cols);
}

void erase_scrollback_soon() { scrollback_erase_due = true; }

bool show(screen& s, const frame& f) {
  const caps& c = *s.tc;
  if (!scrollback_erase_due || c.erase_scrollback[0] == 0) {
    scrollback_erase_due = false;
    return present(s, f);
  }
  scrollback_erase_due = false;
  // Where the erase blanks the screen too, the page is drawn whole from the
  // blank that the clear and the erase after it leave, rather than drawn and
  // then written over cell by cell.
  if (c.scrollback_erase_clears_screen && page_fits(s)) return present_whole_with(s, f, c.erase_scrollback);
  if (!present(s, f)) return false;
  queue(s, c.erase_scrollback);
  if (!present(s, f)) return false;
  if (!c.scrollback_erase_clears_screen) return true;
  forget_cells(s);
  return present(s, f);
}

void hang_up() { end_by_signal(SIGHUP); }

void finish() {
  if (!raw_on) return;
  raw_on = 0;
  int n = restore_len;
  const char* p = restore_bytes;
  while (n > 0) {
    ssize_t w = ::write(1, p, static_cast<std::size_t>(n));
    if (w < 0 && errno == EINTR && !ending_signal) continue;
    if (w <= 0) break;
    p += w;
    n -= static_cast<int>(w);
  }
  ::tcsetattr(0, TCSADRAIN, &saved_modes);
}

}  // namespace term
