// The cost of one keystroke, in process: the program's work on the
// in-memory pages, then the real renderer writing the change into a
// pseudo-terminal. Time from the key's arrival to the end of the present,
// and the bytes sent against the floor (the UTF-8 bytes of exactly the
// cells that changed, each written once).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../platform/pc.h"
#include "../vokar/vokar.h"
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
  static std::vector<described*> known;
  for (described* d : known)
    if (d->type == type) return *d;
  auto* d = new described{type, {}, {}};
  char why[200];
  if (!term::load_caps(d->tc, d->keys, type.c_str(), true, why, sizeof why)) {
    std::fprintf(stderr, "bench: %s\n", why);
    std::exit(1);
  }
  known.push_back(d);
  return *d;
}

enum class where { menu, booth };

// Brings the program to the place where the measured keys act.
bool reach(where w) {
  if (w == where::menu) return true;
  driven::press(ext(pc::scan::down));
  driven::press(plain(13));  // ГОЛОСОВАНИЕ: the booth, topic 1
  return driven::running();
}

// A highlight walk that never leaves the booth's page of 32 candidates:
// down the left column, across, up the right column, back.
key booth_walk(long i) {
  int k = static_cast<int>(i % 32);
  if (k < 15) return ext(pc::scan::down);
  if (k == 15) return ext(pc::scan::right);
  if (k < 31) return ext(pc::scan::up);
  return ext(pc::scan::left);
}

key menu_walk(long) { return ext(pc::scan::down); }
key mark_change(long) { return plain(13); }
key topic_change(long) { return ext(pc::scan::pgdn); }

void keystroke(benchmark::State& state, const std::string& type, where w, key (*next)(long)) {
  described& d = caps_of(type);
  bench::define_ballot(4, 32);
  unsigned long long before_start = terminal.received.load();
  driven::start(app::main, d.tc, terminal.slave, 25, 80);
  if (!reach(w)) {
    state.SkipWithError("the program did not reach the place of the keys");
    driven::stop();
    return;
  }
  std::vector<long long> ns;
  unsigned long long bytes = 0, floor = 0, writes = 0, missed_draws = 0;
  double worst_ratio = 0, worst_vs_repaint = 0, repaint = 0;
  long i = 0;
  for (auto _ : state) {
    driven::step s = driven::press(next(i++));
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
  unsigned long long sent = driven::screen().bytes_sent;
  driven::stop();
  if (!alive) state.SkipWithError("the program ended under the keys");
  // Everything the renderer wrote reached the terminal.
  if (!bench::wait_bytes(terminal, before_start + sent, 5000))
    state.SkipWithError("the terminal did not receive every byte written");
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
    key (*next)(long);
  };
  const kind kinds[] = {{"menu_move", where::menu, menu_walk},
                        {"booth_move", where::booth, booth_walk},
                        {"mark_change", where::booth, mark_change},
                        {"topic_change", where::booth, topic_change}};
  for (const char* type : {"xterm-256color", "linux", "vt100"})
    for (const kind& k : kinds) {
      std::string name = std::string("key/") + k.name + "/" + type;
      benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& st) { keystroke(st, type, k.w, k.next); })
          ->UseManualTime()
          ->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
  if (!bench::open_pty(terminal, 25, 80)) {
    std::perror("bench: openpty");
    return 1;
  }
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::close_pty(terminal);
  return 0;
}
