// A pseudo-terminal whose master side is drained by a thread of its own,
// counting the bytes that reach it and when the last of them came.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace bench {

long long now_ns();

struct pty {
  int master = -1, slave = -1;
  std::thread drain;
  std::atomic<unsigned long long> received{0};
  std::atomic<long long> last_byte_ns{0};
  std::atomic<bool> stopping{false};
  std::atomic<bool> keep{false};  // keep a copy of what arrives in kept
  std::string kept;               // read only once the drain has been stopped
  // With count_marks, the drain looks for the mark (below) in what arrives:
  // marks counts them, and before_last_mark is the bytes other than marks
  // that came before the last one.
  std::atomic<bool> count_marks{false};
  std::atomic<unsigned long long> marks{0}, before_last_mark{0};
};

// Two bytes that no terminal output in UTF-8 holds: written to the slave
// side behind a program's output, they tell where that output ends.
inline constexpr char mark[] = "\xff\xfe";
constexpr long mark_length = 2;

// Opens a pseudo-terminal of the given size with its slave in raw mode, as
// the program puts its terminal, and starts draining the master.
bool open_pty(pty& p, int rows, int cols);
// Closes the slave side; the drain ends when the last user of the slave
// (a child process) has closed it too.
void close_slave(pty& p);
// In a child just forked: the slave side its controlling terminal and its
// standard files, then the program run in dir with that environment. Never
// returns: 126 when dir cannot be entered, 127 when the program cannot run.
[[noreturn]] void exec_on_slave(pty& p, const char* dir, char* const argv[], char* const envp[]);
// Stops the drain and closes both sides.
void close_pty(pty& p);

// Waits until more than `after` bytes have arrived and then none for
// quiet_ms. Returns the time the last of them came, or -1 when none came
// within timeout_ms.
long long wait_quiet(pty& p, unsigned long long after, int quiet_ms, int timeout_ms);
// Waits until at least `count` bytes have arrived; false on timeout.
bool wait_bytes(pty& p, unsigned long long count, int timeout_ms);

// Median and the 99th percentile of samples (sorted in place).
struct spread {
  double p50, p99, max;
};
template <class V>
spread spread_of(V& samples);

}  // namespace bench

#include <algorithm>

template <class V>
bench::spread bench::spread_of(V& s) {
  if (s.empty()) return {0, 0, 0};
  std::sort(s.begin(), s.end());
  auto at = [&](double q) {
    std::size_t i = static_cast<std::size_t>(q * static_cast<double>(s.size() - 1) + 0.5);
    return static_cast<double>(s[i]);
  };
  return {at(0.5), at(0.99), static_cast<double>(s.back())};
}
