// The cost of one keystroke, in process: the program's work on the
// in-memory pages, then the real renderer writing the change into a
// pseudo-terminal. Time from the key's arrival to the end of the present,
// and the bytes sent against the floor (the UTF-8 bytes of exactly the
// cells that changed, each written once).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pc.h"
#include "work_dir.h"
#include "vokar.h"
#include "ballot.h"
#include "driven.h"
#include "pty.h"

namespace {

using driven::ext;
using driven::plain;
using pc::backend::key;

bench::pty terminal;

struct described {
  std::string type;
  term::caps tc;
  term::key_table keys;
};

described& caps_of(const std::string& type) {
  static std::vector<std::unique_ptr<described>> known;
  for (auto& d : known)
    if (d->type == type) return *d;
  auto d = std::make_unique<described>();
  d->type = type;
  char why[200];
  if (!term::load_caps(d->tc, d->keys, type.c_str(), true, why, sizeof why)) {
    std::fprintf(stderr, "bench: %s\n", why);
    std::exit(1);
  }
  known.push_back(std::move(d));
  return *known.back();
}

unsigned long long terminal_base;  // what the terminal had received before the program started

// Waits until the terminal has read everything the program wrote, as it
// would have long before a person's next key; a benchmark that typed
// faster would measure the writes blocking on the full pseudo-terminal.
bool settled() {
  unsigned long long want = terminal_base + driven::screen().bytes_sent;
  long long deadline = bench::now_ns() + 5000000000LL;
  while (terminal.received.load() < want)
    if (bench::now_ns() > deadline) return false;
    else std::this_thread::yield();
  return true;
}

driven::step press(const key& k) {
  driven::step s = driven::press(k);
  settled();
  return s;
}

enum class where { menu, voting_item, booth };

// Brings the program to the place where the measured keys act.
bool reach(where w) {
  if (w == where::menu) return true;
  press(ext(pc::scan::down));  // the highlight on ГОЛОСОВАНИЕ
  if (w == where::booth) press(plain(pc::key::enter));  // the booth, topic 1
  return driven::running();
}

// A key of a walk, and whether its cost is what the benchmark measures.
struct planned {
  key k;
  bool measured;
};
using walk = std::vector<planned>;

walk menu_walk() { return {{ext(pc::scan::down), true}}; }

// Highlight moves that never leave the booth's page of 32 candidates: down
// the left column, across, up the right column, back.
walk booth_walk() {
  walk w;
  for (int i = 0; i < 15; ++i) w.push_back({ext(pc::scan::down), true});
  w.push_back({ext(pc::scan::right), true});
  for (int i = 0; i < 15; ++i) w.push_back({ext(pc::scan::up), true});
  w.push_back({ext(pc::scan::left), true});
  return w;
}

// A voter at work: down the column, each candidate's mark changed once,
// twice or three times; only the Enters are measured.
walk mark_walk() {
  walk w;
  for (int k = 0; k < 15; ++k) {
    for (int i = 0; i <= k % 3; ++i) w.push_back({plain(pc::key::enter), true});
    w.push_back({ext(pc::scan::down), false});
  }
  for (int k = 0; k < 15; ++k) w.push_back({ext(pc::scan::up), false});
  return w;
}

walk topic_walk() { return {{ext(pc::scan::pgdn), true}}; }

// Esc to the end screen alone: the ballot cast, the count written to the
// disk (fsync'd, renamed, the directory fsync'd), the lock screen drawn.
walk cast_walk() {
  walk w{{plain(pc::key::enter), false}, {plain(pc::key::esc), true}};
  for (char digit : std::string("4082")) w.push_back({plain(digit), false});
  w.push_back({plain(pc::key::enter), false});
  return w;
}

// Whole new screens: the booth's first page from the menu, the lock screen
// when the ballot is cast, the menu again once the code is typed.
walk screen_walk() {
  walk w{{plain(pc::key::enter), true}, {plain(pc::key::esc), true}};
  for (char digit : std::string("4082")) w.push_back({plain(digit), false});
  w.push_back({plain(pc::key::enter), true});
  return w;
}

void keystroke(benchmark::State& state, const std::string& type, where w, const walk& keys) {
  described& d = caps_of(type);
  std::remove("vokar.sav");  // no count of an earlier run to come back to
  bench::define_ballot(4, 32);
  terminal_base = terminal.received.load();
  driven::start(app::main, d.tc, terminal.slave, 25, 80);
  settled();
  if (!reach(w)) {
    state.SkipWithError("the program did not reach the place of the keys");
    driven::stop();
    return;
  }
  std::vector<long long> ns;
  unsigned long long bytes = 0, floor = 0, writes = 0, missed_draws = 0;
  double worst_ratio = 0, worst_vs_repaint = 0, repaint = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    while (!keys[i % keys.size()].measured) press(keys[i++ % keys.size()].k);
    driven::step s = press(keys[i++ % keys.size()].k);
    state.SetIterationTime(static_cast<double>(s.ns) * 1e-9);
    ns.push_back(s.ns);
    bytes += s.bytes;
    floor += static_cast<unsigned long long>(s.floor_bytes);
    writes += s.writes;
    if (s.draws != 1 || s.changed_cells == 0) ++missed_draws;
    if (s.floor_bytes > 0 && static_cast<double>(s.bytes) / s.floor_bytes > worst_ratio)
      worst_ratio = static_cast<double>(s.bytes) / s.floor_bytes;
    if (s.repaint_bytes > 0) {
      repaint += s.repaint_bytes;
      double v = static_cast<double>(s.bytes) / s.repaint_bytes;
      if (v > worst_vs_repaint) worst_vs_repaint = v;
    }
  }
  bool alive = driven::running();
  bool received = settled();
  driven::stop();
  if (!alive) state.SkipWithError("the program ended under the keys");
  if (!received) state.SkipWithError("the terminal did not receive every byte written");
  double n = static_cast<double>(ns.size());
  bench::spread t = bench::spread_of(ns);
  state.counters["p50_us"] = t.p50 / 1000;
  state.counters["p99_us"] = t.p99 / 1000;
  state.counters["max_us"] = t.max / 1000;
  state.counters["bytes"] = static_cast<double>(bytes) / n;
  state.counters["floor"] = static_cast<double>(floor) / n;
  state.counters["ratio"] = floor > 0 ? static_cast<double>(bytes) / static_cast<double>(floor) : 0;
  state.counters["worst_ratio"] = worst_ratio;
  state.counters["repaint"] = repaint / n;
  state.counters["worst_vs_repaint"] = worst_vs_repaint;
  state.counters["writes"] = static_cast<double>(writes) / n;
  state.counters["no_draw"] = static_cast<double>(missed_draws);
}

void register_all() {
  struct kind {
    const char* name;
    where w;
    walk keys;
  };
  const kind kinds[] = {{"menu_move", where::menu, menu_walk()},
                        {"booth_move", where::booth, booth_walk()},
                        {"mark_change", where::booth, mark_walk()},
                        {"topic_change", where::booth, topic_walk()},
                        {"new_screen", where::voting_item, screen_walk()}};
  for (const char* type : {"xterm-256color", "linux", "vt100"})
    for (const kind& k : kinds) {
      std::string name = std::string("key/") + k.name + "/" + type;
      benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& st) { keystroke(st, type, k.w, k.keys); })
          ->UseManualTime()
          ->Unit(benchmark::kMicrosecond);
    }
  // Enough casts for a 99th percentile of the disk's own delays.
  benchmark::RegisterBenchmark("key/cast_saved/xterm-256color",
                               [](benchmark::State& st) { keystroke(st, "xterm-256color", where::voting_item, cast_walk()); })
      ->UseManualTime()
      ->Iterations(2000)
      ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
  // First, since --help ends the process there: before the terminal's
  // drain thread and the directory exist.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  unsetenv("VOKAR_UNLOCK");  // the default code, which the walks type
  // The count is written at every cast: to a directory of its own, on the
  // disk that holds /tmp (a real disk here, not tmpfs; see BENCHMARKS.md).
  char dir[] = "/tmp/vokar-bench-keys-XXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) {
    std::perror("bench: a working directory");
    return 1;
  }
  bench::remove_on_ending_signal(dir);
  if (!bench::open_pty(terminal, 25, 80)) {
    std::perror("bench: openpty");
    return 1;
  }
  register_all();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::close_pty(terminal);
  bench::remove_program_files(".");
  if (chdir("/") == 0) rmdir(dir);
  return 0;
}
