/*
 * Runs a pseudo-terminal and measures what comes out of it. Opening one starts a thread that reads
 * the master and publishes arrival times and byte counts through atomics, which the wait functions
 * poll from the caller's thread. A child takes over the slave after a fork, and closing joins the
 * thread before the master goes.
 */
#include "pty.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace bench {

long long now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

namespace {

// Counts the marks in what arrived; `plain` and `after_ff` carry over
// from one read to the next.
void look_for_marks(pty* p, const char* buf, long n, unsigned long long& plain, bool& after_ff) {
  for (long i = 0; i < n; ++i) {
    auto b = static_cast<unsigned char>(buf[i]);
    if (after_ff && b == 0xFE) {
      // For the bytes 41 FF FE, plain goes 1, 2 and back to 1, so before_last_mark becomes 1. The
      // carried flag finds a mark split between two reads.
      --plain;  // the 0xFF was the mark's
      p->before_last_mark.store(plain);
      p->marks.fetch_add(1);
      after_ff = false;
      continue;
    }
    after_ff = b == 0xFF;
    ++plain;
  }
}

void drain_loop(pty* p) {
  char buf[65536];
  unsigned long long plain = 0;
  bool after_ff = false;
  while (!p->stopping.load()) {
    pollfd f{p->master, POLLIN, 0};
    // The 20 ms limit lets the loop notice stopping when nothing arrives, so the join in close_pty
    // is not held up.
    int rc = ::poll(&f, 1, 20);
    if (rc <= 0) continue;
    ssize_t got = ::read(p->master, buf, sizeof buf);
    if (got > 0) {
      long long t = now_ns();
      if (p->keep.load()) p->kept.append(buf, static_cast<std::size_t>(got));
      if (p->count_marks.load()) look_for_marks(p, buf, got, plain, after_ff);
      // The time is stored before the count: a waiter that sees the new count must not pair it
      // with an older time and take the line for quiet.
      p->last_byte_ns.store(t);
      p->received.fetch_add(static_cast<unsigned long long>(got));
      continue;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return;  // EIO: every slave is closed
  }
}

}  // namespace

bool open_pty(pty& p, int rows, int cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  if (::openpty(&p.master, &p.slave, nullptr, nullptr, &ws) != 0) return false;
  termios t{};
  ::tcgetattr(p.slave, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(p.slave, TCSANOW, &t);
  ::fcntl(p.master, F_SETFD, FD_CLOEXEC);
  p.received = 0;
  p.last_byte_ns = 0;
  p.stopping = false;
  p.kept.clear();
  p.marks = 0;
  p.before_last_mark = 0;
  p.drain = std::thread(drain_loop, &p);
  return true;
}

void exec_on_slave(pty& p, const char* dir, char* const argv[], char* const envp[]) {
  ::setsid();
  ::ioctl(p.slave, TIOCSCTTY, 0);
  for (int fd = 0; fd < 3; ++fd) ::dup2(p.slave, fd);
  // A slave that is itself 0, 1 or 2 stays open, being one of the standard files.
  if (p.slave > 2) ::close(p.slave);
  if (::chdir(dir) != 0) ::_exit(126);
  ::execve(argv[0], argv, envp);
  ::_exit(127);
}

void close_slave(pty& p) {
  if (p.slave >= 0) ::close(p.slave);
  p.slave = -1;
}

void close_pty(pty& p) {
  p.stopping = true;
  if (p.drain.joinable()) p.drain.join();
  close_slave(p);
  if (p.master >= 0) ::close(p.master);
  p.master = -1;
}

long long wait_quiet(pty& p, unsigned long long after, int quiet_ms, int timeout_ms) {
  long long start = now_ns(), quiet = quiet_ms * 1000000LL;
  for (;;) {
    long long t = now_ns();
    if (p.received.load() > after) {
      long long last = p.last_byte_ns.load();
      if (t - last >= quiet) return last;
    } else if (t - start > timeout_ms * 1000000LL) {
      // The timeout applies only until something arrives; after that, output with no gap of
      // quiet_ms keeps the wait going.
      return -1;
    }
    ::usleep(500);
  }
}

bool wait_bytes(pty& p, unsigned long long count, int timeout_ms) {
  long long deadline = now_ns() + timeout_ms * 1000000LL;
  while (p.received.load() < count)
    if (now_ns() > deadline) return false;
    else ::usleep(100);
  return true;
}

}  // namespace bench
