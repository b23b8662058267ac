// `vokar results` over many machines' count files: 10 to 1,000 files of
// four topics of 32 candidates each, written by the program's own save,
// signed (each machine with a key of its own) or not; read, checked and
// summed into each of the three forms. Run at several sizes to show that the
// cost grows linearly with the number of files.
#include <benchmark/benchmark.h>

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "cli.h"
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
  return tmpl;
}

// The same ballot on every machine, its totals of that machine's own.
void fill_store(int machine) {
  app::reset_store();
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

void make_machines(machines_dir& d, int count) {
  if (d.root.empty()) d.root = make_root();
  for (; d.made < count; ++d.made) {
    std::string m = d.root + "/m" + std::to_string(d.made);
    std::filesystem::create_directory(m);
    if (chdir(m.c_str()) != 0) std::abort();
    if (d.with_keys) {
      unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
      crypto_sign_keypair(pk, sk);
      char hex[2 * sizeof sk + 1];
      sodium_bin2hex(hex, sizeof hex, sk, sizeof sk);
      FILE* f = std::fopen("key", "w");
      std::fprintf(f, "%s\n", hex);
      std::fclose(f);
      setenv("VOKAR_KEY_FILE", (m + "/key").c_str(), 1);
      if (!app::read_key_setting()) std::abort();
    }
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
