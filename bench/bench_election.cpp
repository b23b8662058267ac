// A whole election over the in-memory PC: voters one after another, each
// changing some marks and paging through every topic, casting the ballot
// and unlocking the machine with the operator's code; then the report to
// the file. Run at several sizes to show that the cost grows linearly, and
// with the count on the disk, where a voter's time goes: the program's work
// for the keys, the saves (every call of the file layer timed) and, over a
// real terminal, the wait that tells a lone Esc from the start of a key's
// sequence (term::local_esc_delay_ms for the Esc that casts the ballot).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <fcntl.h>
#include <unistd.h>

#include "disk.h"
#include "work_dir.h"
#include "term_keys.h"
#include "../tests/fresh_machine.h"
#include "pc.h"
#include "tty.h"
#include "vokar.h"
#include "ballot.h"
#include "pty.h"

namespace {

constexpr int topics = 4;

// One voter: on each topic's page the marks of the first few candidates
// (or of every one) are changed once, twice or three times, then the next
// page; after the last topic the page comes round to the first, and Esc
// casts the ballot.
void script_voter(int v, int candidates, bool every_mark) {
  int changed = every_mark || candidates < 4 ? candidates : 4;
  for (int t = 0; t < topics; ++t) {
    for (int k = 0; k < changed; ++k) {
      for (int press = 0; press <= (v + k + t) % 3; ++press) pcm::key(pc::key::enter);
      if (k + 1 < changed) pcm::ext(pc::scan::down);
    }
    pcm::ext(pc::scan::pgdn);
  }
  pcm::key(pc::key::esc);
  pcm::keys("4082");  // the lock: the operator's code, unseen
  pcm::key(pc::key::enter);
}

void script_election(int voters, int candidates, bool every_mark) {
  pcm::ext(pc::scan::down);  // ГОЛОСОВАНИЕ
  for (int v = 0; v < voters; ++v) {
    pcm::key(pc::key::enter);
    script_voter(v, candidates, every_mark);
  }
  pcm::ext(pc::scan::down);  // О Т Ч Е Т
  pcm::key(pc::key::enter);
  pcm::ext(pc::scan::down);  // Файл
  pcm::key(pc::key::enter);
  pcm::key(pc::key::esc);  // leave the program
}

// A disk that takes everything and keeps nothing: the program's own work
// for the count without the system's.
// A file to read is not there (no count to start from); a directory, to be
// fsync'd, and a file to write are taken.
int no_open(const char*, int flags, mode_t) {
  if ((flags & O_ACCMODE) == O_RDONLY && (flags & O_DIRECTORY) == 0) {
    errno = ENOENT;
    return -1;
  }
  return 1000;
}
ssize_t no_write(int, const void*, size_t size) { return static_cast<ssize_t>(size); }
int no_call(int) { return 0; }
int no_rename(const char*, const char*) { return 0; }
int no_unlink(const char*) { return 0; }
int no_fstat(int, struct stat* st) {
  *st = {};
  st->st_mode = S_IFREG | 0600;
  return 0;
}
int no_lstat(const char*, struct stat*) {
  errno = ENOENT;
  return -1;
}
int no_access(int, const char*, int, int) { return 0; }
off_t no_seek(int, off_t, int) { return 0; }
int no_truncate(int, off_t) { return 0; }
ssize_t no_entries(int, void*, size_t) { return 0; }
constexpr pc::disk::calls nowhere = {no_open,  no_write, no_call,  no_rename, no_unlink, no_call,     ::read,
                                     no_call,  no_fstat, no_lstat, no_rename, no_access, no_seek,     no_truncate,
                                     no_entries};

// The system's own calls, each timed, and the count's replacements counted.
long long disk_ns = 0;
long count_saves = 0;
template <class F>
auto timed(F f) {
  long long t0 = bench::now_ns();
  auto r = f();
  disk_ns += bench::now_ns() - t0;
  return r;
}
int timed_open(const char* p, int fl, mode_t m) { return timed([&] { return pc::disk::system_calls.open(p, fl, m); }); }
ssize_t timed_write(int fd, const void* b, size_t n) { return timed([&] { return pc::disk::system_calls.write(fd, b, n); }); }
int timed_fsync(int fd) { return timed([&] { return pc::disk::system_calls.fsync(fd); }); }
int timed_rename(const char* from, const char* to) {
  if (std::string(to) == "vokar.sav") ++count_saves;
  return timed([&] { return pc::disk::system_calls.rename(from, to); });
}
int timed_unlink(const char* p) { return timed([&] { return pc::disk::system_calls.unlink(p); }); }
int timed_close(int fd) { return timed([&] { return pc::disk::system_calls.close(fd); }); }
ssize_t timed_read(int fd, void* b, size_t n) { return timed([&] { return pc::disk::system_calls.read(fd, b, n); }); }
int timed_fdatasync(int fd) { return timed([&] { return pc::disk::system_calls.fdatasync(fd); }); }
// The system's calls, those that write, read or sync timed.
pc::disk::calls timed_calls() {
  pc::disk::calls c = pc::disk::system_calls;
  c.open = timed_open;
  c.write = timed_write;
  c.fsync = timed_fsync;
  c.rename = timed_rename;
  c.unlink = timed_unlink;
  c.close = timed_close;
  c.read = timed_read;
  c.fdatasync = timed_fdatasync;
  return c;
}

std::string file_text(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void election(benchmark::State& state) {
  int voters = static_cast<int>(state.range(0));
  int candidates = static_cast<int>(state.range(1));
  bool every_mark = state.range(2) != 0;
  bool saved = state.range(3) != 0;
  static const pc::disk::calls timed_disk = timed_calls();
  const pc::disk::calls& disk = saved ? timed_disk : nowhere;
  pc::disk::io = disk;
  disk_ns = 0;
  count_saves = 0;
  std::size_t keys = 0;
  long long run_ns = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bench::remove_program_files(".");
    fresh_machine();
    bench::define_ballot(topics, candidates);
    script_election(voters, candidates, every_mark);
    keys = pcm::keys_left();
    state.ResumeTiming();
    long long t0 = bench::now_ns();
    pcm::outcome o = pcm::run(app::main);
    run_ns += bench::now_ns() - t0;
    state.PauseTiming();
    if (o.how != pcm::ending::returned || pcm::keys_left() != 0 || app::nvokar != voters) {
      state.SkipWithError("the election did not run its course");
      break;
    }
    // Every ballot is in the totals and the report says how many voted.
    long marks = 0;
    for (int t = 0; t < topics; ++t)
      for (int k = 0; k < candidates; ++k) marks += app::sumyes[t][k] + app::sumno[t][k] + app::sumvozd[t][k];
    pc::disk::io = pc::disk::system_calls;  // the report is read back from the disk
    std::string report = saved ? file_text("vokar.rep") : " " + std::to_string(voters) + " ";
    pc::disk::io = disk;
    std::string count = " " + std::to_string(voters) + " ";
    if (marks != static_cast<long>(voters) * topics * candidates || report.find(count) == std::string::npos) {
      state.SkipWithError("the totals or the report are wrong");
      break;
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * voters);
  state.counters["voters_per_s"] = benchmark::Counter(static_cast<double>(voters) * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
  state.counters["us_per_voter"] =
      static_cast<double>(run_ns) / 1000.0 / (static_cast<double>(voters) * static_cast<double>(state.iterations()));
  state.counters["keys"] = static_cast<double>(keys);
  if (saved) {
    // A voter's time, its parts: the Esc wait is the terminal's, not in the
    // run; the saves are the file layer's calls (the report's among them,
    // once an election); the keys are the rest of the run.
    double all = static_cast<double>(voters) * static_cast<double>(state.iterations());
    state.counters["saves_per_voter"] = static_cast<double>(count_saves) / all;
    state.counters["saves_us_per_voter"] = static_cast<double>(disk_ns) / 1000.0 / all;
    state.counters["keys_us_per_voter"] = static_cast<double>(run_ns - disk_ns) / 1000.0 / all;
    state.counters["keys_per_voter"] = static_cast<double>(keys) / voters;
    state.counters["esc_wait_us_per_voter"] = term::local_esc_delay_ms * 1000.0;
  }
  pc::disk::io = pc::disk::system_calls;
}

}  // namespace

// The growth with the voters, 32 candidates on each of the 4 topics...
// four marks changed on each page...
// (the count written nowhere: "saved" 0)...
BENCHMARK(election)->ArgNames({"voters", "candidates", "every_mark", "saved"})
    ->Args({1000, 32, 0, 0})->Args({10000, 32, 0, 0})->Args({100000, 32, 0, 0})
    // ...and with the candidates, 10,000 voters, four marks or every one...
    ->Args({10000, 1, 0, 0})->Args({10000, 16, 0, 0})
    ->Args({10000, 1, 1, 0})->Args({10000, 16, 1, 0})->Args({10000, 32, 1, 0})
    // ...and with the count on the disk at every change (three fsync'd
    // saves a voter), beside the same election without.
    ->Args({1000, 32, 0, 1})->Args({1000, 1, 0, 1})->Args({1000, 1, 0, 0})
    ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()
    // The least of the repetitions: what the work costs when nothing else
    // on the machine gets in its way.
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });

int main(int argc, char** argv) {
  unsetenv("VOKAR_UNLOCK");
  // The arguments first: a wrong one, or --help, leaves no directory behind.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  char dir[] = "/tmp/vokar-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) {
    std::perror("bench: a working directory");
    if (dir[0] == '/') rmdir(dir);
    return 1;
  }
  bench::remove_on_ending_signal(dir);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::remove_program_files(".");
  if (chdir("/") == 0) rmdir(dir);
  return 0;
}
