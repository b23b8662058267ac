// `vokar results` over many machines' count files: 10 to 1,000 files of
// four topics of 32 candidates each, written by the program's own save,
// signed (each machine with a key of its own) or not; read, checked and
// summed into each of the three forms. And `vokar verify` of one machine
// whose log holds 1,000 to 100,000 lines, written by the program's own log.
// Run at several sizes to show that the cost grows linearly. Then the same
// two commands as a user meets them: the executable started anew for each
// run, beside the floor of the same work in the same rounds (cat of the
// same count files; sha256sum of the same log and count file).
#include <benchmark/benchmark.h>

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef VOKAR_EXECUTABLE
#error "VOKAR_EXECUTABLE names the program under test"
#endif

#include "cli.h"
#include "work_dir.h"
#include "record.h"
#include "vokar.h"

namespace {

constexpr int most_files = 1000;

// A directory of count files, one directory a machine: m0, m1, ...
struct machines_dir {
  std::string root;
  int made = 0;
  bool with_keys = false;
};
machines_dir dirs[2];

std::string make_root() {
  char tmpl[] = "/tmp/vokar-bench-results-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) std::abort();
  bench::remove_on_ending_signal(tmpl);
  return tmpl;
}

// The same ballot on every machine, its totals of that machine's own.
void fill_store(int machine) {
  app::fresh_program();  // the store, and the log closed: each machine writes its own
  app::nspiska = 4;
  for (int t = 0; t < 4; ++t) {
    std::snprintf(app::zag_spiska[t], app::title_size, "Topic_%d", t + 1);
    app::n[t] = 32;
    for (int k = 0; k < 32; ++k) {
      std::snprintf(app::kand[t][k], app::name_size, "Candidate_%d_%d", t + 1, k + 1);
      app::sumyes[t][k] = (machine + k) % 50;
      app::sumno[t][k] = (machine + t) % 30;
      app::sumvozd[t][k] = k % 20;
    }
  }
  app::nvokar = 100;
}

// A new machine key in dir/key, taken as the program's key.
void take_new_key(const std::string& dir) {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  char hex[2 * sizeof sk + 1];
  sodium_bin2hex(hex, sizeof hex, sk, sizeof sk);
  FILE* f = std::fopen((dir + "/key").c_str(), "w");
  std::fprintf(f, "%s\n", hex);
  std::fclose(f);
  chmod((dir + "/key").c_str(), 0600);  // its owner's alone, or the program refuses it
  setenv("VOKAR_KEY_FILE", (dir + "/key").c_str(), 1);
  if (!app::read_key_setting()) std::abort();
}

void make_machines(machines_dir& d, int count) {
  if (d.root.empty()) d.root = make_root();
  for (; d.made < count; ++d.made) {
    std::string m = d.root + "/m" + std::to_string(d.made);
    std::filesystem::create_directory(m);
    if (chdir(m.c_str()) != 0) std::abort();
    if (d.with_keys) take_new_key(m);
    fill_store(d.made);
    if (!app::save_count()) std::abort();
    unsetenv("VOKAR_KEY_FILE");
  }
  app::read_key_setting();  // no key from here on
  if (chdir(d.root.c_str()) != 0) std::abort();
}

void results(benchmark::State& state, const char* form, bool with_keys) {
  int files = static_cast<int>(state.range(0));
  machines_dir& d = dirs[with_keys ? 1 : 0];
  d.with_keys = with_keys;
  make_machines(d, files);
  std::vector<std::string> args = {"vokar", "results", "--format", form};
  for (int i = 0; i < files; ++i) args.push_back("m" + std::to_string(i));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  FILE* out = std::fopen("/dev/null", "w");
  FILE* err = std::fopen("/dev/null", "w");
  for (auto _ : state)
    if (cli::run(static_cast<int>(args.size()), argv.data(), out, err) != 0) state.SkipWithError("refused");
  std::fclose(out);
  std::fclose(err);
  state.counters["files"] = files;
  // Time a file: the benchmark's own per-iteration rate, inverted.
  state.counters["per_file"] = benchmark::Counter(static_cast<double>(files),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

// One signed machine whose log holds about `lines` lines: the start, the
// empty count, the definition, then a voter's three lines (the booth
// opened, the ballot cast, the lock opened) again and again, each through
// the program's own routines, and the count saved after them.
std::string log_machine(int lines) {
  std::string m = make_root();
  if (chdir(m.c_str()) != 0) std::abort();
  take_new_key(m);
  unsetenv("VOKAR_KEY_FILE");
  app::reset_event_log();
  fill_store(0);
  app::log_begin("start");
  app::log_end();
  app::log_begin("count_empty");
  app::log_text("why", "no_file");
  app::log_end();
  app::log_begin("ballot_defined");
  app::log_end();
  int voters = (lines - 3) / 3;
  for (int v = 1; v <= voters; ++v) {
    app::log_begin("booth_opened");
    app::log_end();
    app::log_begin("ballot_cast");
    app::log_number("voters", v);
    app::log_end();
    app::log_begin("unlock");
    app::log_number("wrong_codes", 0);
    app::log_end();
  }
  app::nvokar = voters;
  for (int t = 0; t < 4; ++t)
    for (int k = 0; k < 32; ++k) {
      app::sumyes[t][k] = voters;
      app::sumno[t][k] = app::sumvozd[t][k] = 0;
    }
  if (!app::save_count()) std::abort();
  app::reset_event_log();
  app::read_key_setting();
  return m;
}

void verify(benchmark::State& state) {
  int lines = static_cast<int>(state.range(0));
  std::string m = log_machine(lines);
  std::vector<std::string> args = {"vokar", "verify", m};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  FILE* out = std::fopen("/dev/null", "w");
  for (auto _ : state)
    if (cli::run(static_cast<int>(args.size()), argv.data(), out, out) != 0) state.SkipWithError("a check failed");
  std::fclose(out);
  state.counters["lines"] = 3 + (lines - 3) / 3 * 3;
  std::filesystem::remove_all(m);
}
BENCHMARK(verify)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The executable, a new process a run, beside its floor ---------------------

long long now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// One run of a command in dir, its output to /dev/null: the time from the
// fork to its end, or -1 when it failed.
long long run_once(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  long long t0 = now_ns();
  pid_t pid = ::fork();
  if (pid == 0) {
    int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  long long t = now_ns() - t0;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

double load_now() {
  double load = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0;
    std::fclose(f);
  }
  return load;
}

// The command and its floor in turn, the order turning each round; the
// medians, the ratio of the medians and the load before and after.
void beside_floor(benchmark::State& state, const std::vector<std::string>& ours, const std::vector<std::string>& floor,
                  const std::string& dir, const char* floor_name) {
  std::vector<long long> t[2];
  const std::vector<std::string>* cmd[2] = {&ours, &floor};
  double load_before = load_now();
  long round = 0;
  for (auto _ : state) {
    long long mine = 0;
    for (int k = 0; k < 2; ++k) {
      int i = static_cast<int>((k + round) % 2);
      long long ns = run_once(*cmd[i], dir);
      if (ns < 0) {
        state.SkipWithError(i == 0 ? "the command failed" : "the floor's command failed");
        return;
      }
      t[i].push_back(ns);
      if (i == 0) mine = ns;
    }
    ++round;
    state.SetIterationTime(static_cast<double>(mine) * 1e-9);
  }
  for (auto& v : t) std::sort(v.begin(), v.end());
  double p50_ours = static_cast<double>(t[0][t[0].size() / 2]), p50_floor = static_cast<double>(t[1][t[1].size() / 2]);
  state.counters["p50_ms_vokar"] = p50_ours / 1e6;
  state.counters[std::string("p50_ms_") + floor_name] = p50_floor / 1e6;
  state.counters[std::string("over_") + floor_name] = p50_ours / p50_floor;
  state.counters["load_before"] = load_before;
  state.counters["load_after"] = load_now();
}

void results_process(benchmark::State& state, bool with_keys) {
  int files = static_cast<int>(state.range(0));
  machines_dir& d = dirs[with_keys ? 1 : 0];
  d.with_keys = with_keys;
  make_machines(d, files);
  std::vector<std::string> ours = {VOKAR_EXECUTABLE, "results"}, floor = {"cat"};
  for (int i = 0; i < files; ++i) {
    ours.push_back("m" + std::to_string(i));
    floor.push_back("m" + std::to_string(i) + "/vokar.sav");
  }
  beside_floor(state, ours, floor, d.root, "cat");
  state.counters["files"] = files;
}

void verify_process(benchmark::State& state) {
  int lines = static_cast<int>(state.range(0));
  std::string m = log_machine(lines);
  beside_floor(state, {VOKAR_EXECUTABLE, "verify", m}, {"sha256sum", "vokar.log", "vokar.sav"}, m, "sha256sum");
  state.counters["lines"] = 3 + (lines - 3) / 3 * 3;
  std::filesystem::remove_all(m);
}

BENCHMARK(verify_process)->Arg(100000)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(results_process, unsigned, false)->Arg(1000)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(results_process, signed, true)->Arg(1000)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void args(benchmark::internal::Benchmark* b) {
  b->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_CAPTURE(results, text_unsigned, "text", false)->Apply(args);
BENCHMARK_CAPTURE(results, csv_unsigned, "csv", false)->Apply(args);
BENCHMARK_CAPTURE(results, json_unsigned, "json", false)->Apply(args);
BENCHMARK_CAPTURE(results, text_signed, "text", true)->Apply(args);
BENCHMARK_CAPTURE(results, json_signed, "json", true)->Apply(args);

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (machines_dir& d : dirs)
    if (!d.root.empty()) std::filesystem::remove_all(d.root);
  return 0;
}
