// The real executable in a pseudo-terminal: start-up to the first presented
// main menu and the peak resident memory of a start, taken in turn with its
// peers (a small ncurses program drawing the same main menu, dialog's and
// whiptail's four-item menus), in a new directory and beside the event log
// of a long day; the process's peak resident memory over a
// whole session, and a highlight move of the main menu side by side with
// one in a four-item `dialog --menu` (Debian's dialog) in the same
// pseudo-terminal.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <fcntl.h>
#include <sodium.h>

#include "keyboard.h"
#include "work_dir.h"
#include "term_caps.h"
#include "term_terminfo.h"
#include "vokar.h"
#include "ballot.h"
#include "driven.h"
#include "pty.h"

#ifndef VOKAR_EXECUTABLE
#error "VOKAR_EXECUTABLE names the program under test"
#endif
#ifndef VOKAR_NCURSES_PEER
#error "VOKAR_NCURSES_PEER names the ncurses program"
#endif

namespace {

constexpr const char* terminal_type = "xterm-256color";
std::string work_dir;

// The keys as this terminal sends them with the keypad in application mode,
// as both programs set it.
struct keys_sent {
  std::string down, up, pgdn;
} keys;

struct child {
  pid_t pid = -1;
  bench::pty term;
  long long started_ns = 0;
};

bool spawn(child& c, const std::vector<std::string>& args, const std::string& dir = work_dir) {
  if (!bench::open_pty(c.term, 25, 80)) return false;
  c.term.keep = true;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::string term_env = std::string("TERM=") + terminal_type, home = "HOME=" + work_dir;
  char path_env[] = "PATH=/usr/bin:/bin", lang_env[] = "LANG=C.UTF-8";
  char* envp[] = {const_cast<char*>(term_env.c_str()), const_cast<char*>(home.c_str()), path_env, lang_env, nullptr};
  c.started_ns = bench::now_ns();
  c.pid = ::fork();
  if (c.pid == 0) bench::exec_on_slave(c.term, dir.c_str(), argv.data(), envp);
  bench::close_slave(c.term);
  return c.pid > 0;
}

void send(child& c, const std::string& bytes) {
  if (::write(c.term.master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    std::perror("bench: writing a key");
}

// A key, then settle_ms for the program to take it: keys apart, so that Esc
// is never read as the start of a sequence.
void key_apart(child& c, const std::string& k, int settle_ms = 80) {
  send(c, k);
  ::usleep(static_cast<useconds_t>(settle_ms) * 1000);
}

// From the main menu's first item: vokar.dat read through "ВВОД ДАННЫХ",
// "Файл" (its message stays 3 seconds), then onto "ГОЛОСОВАНИЕ".
void load_ballot_file(child& c) {
  key_apart(c, "\r");            // ВВОД ДАННЫХ
  key_apart(c, keys.down);       // Файл
  key_apart(c, "\r", 3300);      // vokar.dat read
  key_apart(c, keys.down);       // ГОЛОСОВАНИЕ
}

// The end of the child: its status and peak resident memory in KiB.
struct ending {
  int status;
  long peak_kib;
};

ending reap(child& c, int timeout_ms) {
  ending e{-1, 0};
  long long deadline = bench::now_ns() + timeout_ms * 1000000LL;
  rusage use{};
  int status = 0;
  for (;;) {
    pid_t got = ::wait4(c.pid, &status, WNOHANG, &use);
    if (got == c.pid) break;
    if (bench::now_ns() > deadline) {
      ::kill(c.pid, SIGKILL);
      ::wait4(c.pid, &status, 0, &use);
      break;
    }
    ::usleep(1000);
  }
  e.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  e.peak_kib = use.ru_maxrss;
  bench::close_pty(c.term);
  return e;
}

// ---- Start-up, beside the peers ------------------------------------------------

// Where the main menu's frame is kept for the ncurses peer to draw, and the
// menu after Down, with which the peer answers that key.
std::string menu_frame_path, menu_down_frame_path;

struct starter {
  const char* name;
  std::vector<std::string> args;
};

std::vector<starter> starters;

// A log as a long voting day leaves it: each voter's booth, cast and unlock,
// chained as the program chains them; the program's own lines follow.
// Written once; each start is given a copy of it.
std::string day_log_path;
std::vector<std::string> day_logs;  // every one written, removed at the end

bool write_day_log(int voters) {
  day_log_path = work_dir + "/day-" + std::to_string(voters) + ".log";
  day_logs.push_back(day_log_path);
  std::FILE* f = std::fopen(day_log_path.c_str(), "wb");
  if (f == nullptr || sodium_init() < 0) return false;
  char prev[crypto_hash_sha256_BYTES * 2 + 1];
  unsigned char sum[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(sum, nullptr, 0);
  sodium_bin2hex(prev, sizeof prev, sum, sizeof sum);
  long seq = 0;
  for (int v = 1; v <= voters; ++v) {
    const std::string events[3] = {"\"booth_opened\"", "\"ballot_cast\",\"voters\":" + std::to_string(v),
                                   "\"unlock\",\"wrong_codes\":0"};
    for (const std::string& event : events) {
      std::string line = "{\"seq\":" + std::to_string(++seq) + ",\"time\":\"2026-12-24T10:00:00+00:00\",\"event\":" +
                         event + ",\"prev\":\"" + prev + "\"}";
      std::fprintf(f, "%s\n", line.c_str());
      crypto_hash_sha256(sum, reinterpret_cast<const unsigned char*>(line.data()), line.size());
      sodium_bin2hex(prev, sizeof prev, sum, sizeof sum);
    }
  }
  return std::fclose(f) == 0;
}

// A new directory for one start, as a user's new directory is: empty, or
// holding a copy of the day's log (voters > 0) and nothing else.
std::string new_directory(bool with_log) {
  std::string dir = work_dir + "/start-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) return "";
  if (!with_log) return dir;
  std::ifstream in(day_log_path, std::ios::binary);
  std::ofstream out(dir + "/vokar.log", std::ios::binary);
  out << in.rdbuf();
  out.close();
  return out ? dir : "";
}

void remove_directory(const std::string& dir) {
  bench::remove_program_files(dir.c_str());
  ::rmdir(dir.c_str());
}

// Each round starts every program once, in an order that turns by one each
// round, each in a directory of its own made for that start, and times each
// from the fork to the last byte of its first screen (its text checked); Esc
// then ends it, and wait4 gives its peak memory. With a day's log
// (state.range(0) voters), the program starts beside a copy of it.
void startup(benchmark::State& state) {
  bool with_log = state.range(0) > 0;
  if (with_log && !write_day_log(static_cast<int>(state.range(0)))) {
    state.SkipWithError("the day's log could not be written");
    return;
  }
  std::size_t n = starters.size();
  std::vector<std::vector<long long>> ns(n);
  std::vector<long> peak(n, 0);
  std::size_t round = 0;
  for (auto _ : state) {
    long long ours = 0;
    for (std::size_t k = 0; k < n; ++k) {
      std::size_t i = (k + round) % n;
      std::string dir = new_directory(with_log && i == 0);
      child c;
      if (dir.empty() || !spawn(c, starters[i].args, dir)) {
        state.SkipWithError("cannot start a program");
        return;
      }
      long long last = bench::wait_quiet(c.term, 0, 100, 5000);
      // dialog and whiptail draw the hot key's letter apart
      bool menu = c.term.kept.find("ОЛОСОВАНИЕ") != std::string::npos;
      send(c, "\x1b");
      ending e = reap(c, 5000);
      remove_directory(dir);
      if (last < 0 || !menu || (i == 0 && e.status != 0)) {
        std::fprintf(stderr, "bench: %s did not show its menu%s\n", starters[i].name, i == 0 ? " and end cleanly" : "");
        state.SkipWithError("a program did not show its menu");
        return;
      }
      ns[i].push_back(last - c.started_ns);
      if (i == 0) ours = last - c.started_ns;
      if (e.peak_kib > peak[i]) peak[i] = e.peak_kib;
    }
    ++round;
    state.SetIterationTime(static_cast<double>(ours) * 1e-9);
  }
  std::vector<double> p50(n);
  for (std::size_t i = 0; i < n; ++i) {
    bench::spread t = bench::spread_of(ns[i]);
    p50[i] = t.p50;
    std::string who = starters[i].name;
    state.counters["p50_ms_" + who] = t.p50 / 1e6;
    state.counters["p99_ms_" + who] = t.p99 / 1e6;
    state.counters["peak_rss_kib_" + who] = static_cast<double>(peak[i]);
  }
  for (std::size_t i = 1; i < n; ++i)
    state.counters[std::string("p50_over_") + starters[i].name] = p50[i] > 0 ? p50[0] / p50[i] : 0;
}

// The first key: Down typed the moment the last byte of the first screen
// has arrived, timed from writing it to the last byte of its answer, the
// program and the ncurses peer in turn, each in a new directory (beside a
// copy of the day's log for the program when state.range(0) > 0). The first
// screen's length is learnt from a start of each in an empty directory.
void first_key(benchmark::State& state) {
  bool with_log = state.range(0) > 0;
  if (with_log && !write_day_log(static_cast<int>(state.range(0)))) {
    state.SkipWithError("the day's log could not be written");
    return;
  }
  const starter* who[2] = {&starters[0], &starters[1]};
  std::vector<std::string> peer_args = starters[1].args;
  peer_args.push_back(menu_down_frame_path);  // the peer answers Down with this frame
  const std::vector<std::string>* args[2] = {&starters[0].args, &peer_args};
  unsigned long long screen_bytes[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    std::string dir = new_directory(false);
    child c;
    if (dir.empty() || !spawn(c, *args[i], dir) || bench::wait_quiet(c.term, 0, 100, 5000) < 0) {
      state.SkipWithError("cannot start a program");
      return;
    }
    screen_bytes[i] = c.term.received.load();
    send(c, "\x1b");
    reap(c, 5000);
    remove_directory(dir);
  }
  std::vector<long long> ns[2];
  std::size_t round = 0;
  for (auto _ : state) {
    long long ours = 0;
    for (int k = 0; k < 2; ++k) {
      int i = static_cast<int>((k + round) % 2);
      std::string dir = new_directory(with_log && i == 0);
      child c;
      if (dir.empty() || !spawn(c, *args[i], dir) || !bench::wait_bytes(c.term, screen_bytes[i], 5000)) {
        state.SkipWithError("a program did not show its first screen");
        return;
      }
      long long t0 = bench::now_ns();
      send(c, keys.down);
      long long last = bench::wait_quiet(c.term, screen_bytes[i], 20, 2000);
      send(c, "\x1b");
      reap(c, 5000);
      remove_directory(dir);
      if (last < 0) {
        std::fprintf(stderr, "bench: %s did not answer its first key\n", who[i]->name);
        state.SkipWithError("the first key was not answered");
        return;
      }
      ns[i].push_back(last - t0);
      if (i == 0) ours = last - t0;
    }
    ++round;
    state.SetIterationTime(static_cast<double>(ours) * 1e-9);
  }
  for (int i = 0; i < 2; ++i) {
    bench::spread t = bench::spread_of(ns[i]);
    std::string name = who[i]->name;
    state.counters["p50_us_" + name] = t.p50 / 1e3;
    state.counters["p99_us_" + name] = t.p99 / 1e3;
    state.counters["max_us_" + name] = t.max / 1e3;
  }
}

// The main menu as the program first shows it, for the ncurses peer: the
// program run in process to its first key, in a directory of its own (it
// keeps holding the lock on its count there).
bool keep_menu_frame() {
  auto tc = std::make_unique<term::caps>();
  term::key_table table{};
  char why[200];
  if (!term::load_caps(*tc, table, terminal_type, true, why, sizeof why)) return false;
  int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::string dir = work_dir + "/frame";
  bool ok = home >= 0 && null_fd >= 0 && ::mkdir(dir.c_str(), 0700) == 0 && ::chdir(dir.c_str()) == 0;
  if (ok) {
    driven::start(app::main, *tc, null_fd, 25, 80);
    term::frame f = driven::screen().shown;
    driven::press(driven::ext(pc::scan::down));
    term::frame down = driven::screen().shown;
    driven::stop();
    menu_frame_path = work_dir + "/menu.frame";
    menu_down_frame_path = work_dir + "/menu-down.frame";
    for (auto [path, frame] : {std::pair{&menu_frame_path, &f}, std::pair{&menu_down_frame_path, &down}}) {
      FILE* out = std::fopen(path->c_str(), "wb");
      if (out == nullptr || std::fwrite(frame, sizeof *frame, 1, out) != 1) ok = false;
      if (out && std::fclose(out) != 0) ok = false;
    }
  }
  if (home >= 0) {
    if (::fchdir(home) != 0) ok = false;
    ::close(home);
  }
  if (null_fd >= 0) ::close(null_fd);
  return ok;
}

// ---- A whole session, for the peak memory --------------------------------------

void session(benchmark::State& state) {
  {
    std::ofstream dat(work_dir + "/vokar.dat", std::ios::binary);
    dat << bench::ballot_file(4, 32);
  }
  std::remove((work_dir + "/vokar.rep").c_str());
  long peak = 0;
  for (auto _ : state) {
    child c;
    if (!spawn(c, {VOKAR_EXECUTABLE})) {
      state.SkipWithError("cannot start the program");
      break;
    }
    bench::wait_quiet(c.term, 0, 50, 5000);
    auto key = [&](const std::string& k) { key_apart(c, k); };
    load_ballot_file(c);
    key("\r");
    for (int t = 0; t < 4; ++t) {  // a mark on each topic, every page seen
      key("\r");
      key(keys.pgdn);
    }
    key("\x1b");                   // cast; the lock
    key("4082\r");                 // the operator's code
    key(keys.down);                // О Т Ч Е Т
    key("\r");
    key(keys.down);                // Файл
    key("\r");
    key("\x1b");                   // leave
    ending e = reap(c, 5000);
    std::ifstream rep(work_dir + "/vokar.rep", std::ios::binary);
    std::string report((std::istreambuf_iterator<char>(rep)), {});
    if (e.status != 0 || report.find(" 1 ") == std::string::npos) {
      std::fprintf(stderr, "bench: the session ended with status %d, %zu bytes of report\n", e.status, report.size());
      state.SkipWithError("the session did not end with the report of one ballot");
      break;
    }
    if (e.peak_kib > peak) peak = e.peak_kib;
  }
  state.counters["peak_rss_kib"] = static_cast<double>(peak);
}

// ---- A highlight move, ours and dialog's ------------------------------------

// ---- Voters, as they come to the machine ---------------------------------------

// The real executable in a new directory with a 4x32 ballot loaded; then
// voters one after another, state.range(0) milliseconds apart, so that each
// save pays its own syncs, as saves spaced by people do. For each voter,
// from writing the key to the last byte of its answer: Enter on
// "ГОЛОСОВАНИЕ" (the voter let in: a save and the booth's first page), Enter
// on a candidate (a mark), Esc (the ballot cast: a save and the lock screen;
// given beyond the wait of term's local Esc delay, 50 ms, which tells a lone
// Esc from a key's sequence) and the code with Enter (a save and the menu).
void voters(benchmark::State& state) {
  std::string dir = new_directory(false);
  {
    std::ofstream dat(dir + "/vokar.dat", std::ios::binary);
    dat << bench::ballot_file(4, 32);
  }
  child c;
  if (!spawn(c, {VOKAR_EXECUTABLE}, dir) || bench::wait_quiet(c.term, 0, 50, 5000) < 0) {
    state.SkipWithError("cannot start the program");
    return;
  }
  load_ballot_file(c);
  constexpr long long esc_wait_ns = 50'000'000;
  // The answer to a key: the time from writing it to its last byte.
  auto answer = [&](const std::string& k, int quiet_ms) {
    unsigned long long before = c.term.received.load();
    long long t0 = bench::now_ns();
    send(c, k);
    long long last = bench::wait_quiet(c.term, before, quiet_ms, 3000);
    return last < 0 ? -1 : last - t0;
  };
  std::vector<long long> let_in, mark, cast, unlock;
  int gap_ms = static_cast<int>(state.range(0));
  for (auto _ : state) {
    long long a = answer("\r", 20), b = answer("\r", 20), e = answer("\x1b", 20), u = answer("4082\r", 20);
    if (a < 0 || b < 0 || e < 0 || u < 0) {
      state.SkipWithError("a key was not answered");
      break;
    }
    let_in.push_back(a);
    mark.push_back(b);
    cast.push_back(e - esc_wait_ns);
    unlock.push_back(u);
    state.SetIterationTime(static_cast<double>(a + b + e + u) * 1e-9);
    ::usleep(static_cast<useconds_t>(gap_ms) * 1000);
  }
  send(c, "\x1b");
  reap(c, 5000);
  remove_directory(dir);  // vokar.dat with the program's files
  for (auto [name, v] : {std::pair{"let_in", &let_in}, std::pair{"mark", &mark}, std::pair{"cast_beyond_esc_wait", &cast},
                         std::pair{"unlock", &unlock}}) {
    bench::spread t = bench::spread_of(*v);
    state.counters[std::string("p50_ms_") + name] = t.p50 / 1e6;
    state.counters[std::string("p99_ms_") + name] = t.p99 / 1e6;
  }
}

void menu_move(benchmark::State& state, std::vector<std::string> args) {
  child c;
  if (!spawn(c, args)) {
    state.SkipWithError("cannot start the program");
    return;
  }
  if (bench::wait_quiet(c.term, 0, 100, 5000) < 0) {
    state.SkipWithError("the program showed nothing");
    reap(c, 1000);
    return;
  }
  std::vector<long long> ns;
  unsigned long long bytes = 0;
  long i = 0;
  bool silent = false;
  for (auto _ : state) {
    unsigned long long before = c.term.received.load();
    long long t0 = bench::now_ns();
    send(c, i++ % 2 == 0 ? keys.down : keys.up);
    long long last = bench::wait_quiet(c.term, before, 15, 1000);
    if (last < 0) {
      silent = true;
      break;
    }
    ns.push_back(last - t0);
    bytes += c.term.received.load() - before;
    state.SetIterationTime(static_cast<double>(last - t0) * 1e-9);
  }
  send(c, "\x1b");
  ending e = reap(c, 5000);
  if (silent) state.SkipWithError("a key drew nothing");
  bench::spread t = bench::spread_of(ns);
  state.counters["p50_us"] = t.p50 / 1000;
  state.counters["p99_us"] = t.p99 / 1000;
  state.counters["bytes"] = ns.empty() ? 0 : static_cast<double>(bytes) / static_cast<double>(ns.size());
  state.counters["peak_rss_kib"] = static_cast<double>(e.peak_kib);
}

bool executable(const char* path) { return ::access(path, X_OK) == 0; }

}  // namespace

int main(int argc, char** argv) {
  bool missing = false;
  if (!terminfo::load(terminal_type, missing)) {
    std::fprintf(stderr, "bench: no terminfo for %s\n", terminal_type);
    return 1;
  }
  const char* down = terminfo::string("kcud1");
  const char* up = terminfo::string("kcuu1");
  const char* pgdn = terminfo::string("knp");
  keys = {down ? down : "\x1bOB", up ? up : "\x1bOA", pgdn ? pgdn : "\x1b[6~"};
  terminfo::unload();

  benchmark::RegisterBenchmark("process/startup_to_menu", startup)
      ->Arg(0)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("process/startup_to_menu_after_a_day", startup)
      ->Arg(1500)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("process/startup_to_menu_beside_50000_lines", startup)
      ->Arg(16667)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("process/first_key", first_key)
      ->Arg(0)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("process/first_key_beside_50000_lines", first_key)
      ->Arg(16667)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("process/voters", voters)
      ->Arg(250)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("process/session_peak_memory", session)->Iterations(1)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("process/menu_move/vokar", [](benchmark::State& s) { menu_move(s, {VOKAR_EXECUTABLE}); })
      ->UseManualTime()->Iterations(400)->Unit(benchmark::kMicrosecond);
  const char* dialog = "/usr/bin/dialog";
  if (executable(dialog)) {
    benchmark::RegisterBenchmark("process/menu_move/dialog", [=](benchmark::State& s) {
      menu_move(s, {dialog, "--no-tags", "--menu", "ВОКАР", "12", "40", "4", "1", "ВВОД ДАННЫХ", "2", "ГОЛОСОВАНИЕ",
                    "3", "О Т Ч Е Т", "4", "В Ы Х О Д"});
    })->UseManualTime()->Iterations(400)->Unit(benchmark::kMicrosecond);
  } else {
    std::fprintf(stderr, "bench: %s is not installed: the row of dialog is skipped (apt-get install dialog)\n", dialog);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Made once the arguments are known good: a wrong one, or --help, leaves
  // no directory behind.
  char dir[] = "/tmp/vokar-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    std::perror("bench: a working directory");
    return 1;
  }
  work_dir = dir;
  bench::remove_on_ending_signal(dir);
  if (!keep_menu_frame()) {
    std::fprintf(stderr, "bench: the main menu's frame could not be kept\n");
    return 1;
  }
  starters.push_back({"vokar", {VOKAR_EXECUTABLE}});
  starters.push_back({"ncurses", {VOKAR_NCURSES_PEER, "--start", menu_frame_path}});
  const std::vector<std::string> menu = {"--menu", "ВОКАР", "12", "40", "4", "1", "ВВОД ДАННЫХ", "2", "ГОЛОСОВАНИЕ",
                                         "3", "О Т Ч Е Т", "4", "В Ы Х О Д"};
  for (const char* peer : {"dialog", "whiptail"}) {
    std::string path = std::string("/usr/bin/") + peer;
    if (!executable(path.c_str())) {
      std::fprintf(stderr, "bench: %s is not installed: its start is not measured\n", path.c_str());
      continue;
    }
    std::vector<std::string> args = {path, std::string(peer) == "dialog" ? "--no-tags" : "--notags"};
    args.insert(args.end(), menu.begin(), menu.end());
    starters.push_back({peer, args});
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::remove_program_files(work_dir.c_str());
  std::remove(menu_frame_path.c_str());
  std::remove(menu_down_frame_path.c_str());
  for (const std::string& log : day_logs) std::remove(log.c_str());
  bench::remove_program_files((work_dir + "/frame").c_str());
  ::rmdir((work_dir + "/frame").c_str());
  ::rmdir(dir);
  return 0;
}
