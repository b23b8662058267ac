// Speech, the real executable in a pseudo-terminal: a key in the booth to
// the first sample of its words written to ALSA (a device of this program's
// own asoundrc that writes to a file, whose growth is watched); the booth's
// keys for a voter without speech, their time to the last byte of the
// screen's change and their bytes, with VOKAR_AUDIO set and without; and
// the start to the first screen and the peak memory of a run, with speech
// configured and without.
//
//   vokar_bench_speech [--keys N] [--out FILE.json]
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ballot.h"
#include "work_dir.h"
#include "pty.h"

#ifndef VOKAR_EXECUTABLE
#error "VOKAR_EXECUTABLE names the program under test"
#endif

namespace {

std::string work_dir, samples_path, asoundrc_path;

struct child {
  pid_t pid = -1;
  bench::pty term;
  long long started_ns = 0;
};

bool spawn(child& c, bool audio) {
  if (!bench::open_pty(c.term, 25, 80)) return false;
  std::string home = "HOME=" + work_dir, alsa = "ALSA_CONFIG_PATH=" + asoundrc_path;
  char term_env[] = "TERM=xterm-256color", path_env[] = "PATH=/usr/bin:/bin", lang_env[] = "LANG=C.UTF-8",
       unlock_env[] = "VOKAR_UNLOCK=4082", audio_env[] = "VOKAR_AUDIO=headset";
  std::vector<char*> envp{term_env, path_env, lang_env, unlock_env, const_cast<char*>(home.c_str()),
                          const_cast<char*>(alsa.c_str())};
  if (audio) envp.push_back(audio_env);
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(VOKAR_EXECUTABLE), nullptr};
  c.started_ns = bench::now_ns();
  c.pid = ::fork();
  if (c.pid == 0) bench::exec_on_slave(c.term, work_dir.c_str(), argv, envp.data());
  bench::close_slave(c.term);
  return c.pid > 0;
}

void send(child& c, const char* bytes) {
  if (::write(c.term.master, bytes, std::strlen(bytes)) != static_cast<ssize_t>(std::strlen(bytes)))
    std::perror("bench: writing a key");
}

long peak_kib_at_end(child& c) {
  rusage use{};
  int status = 0;
  long long deadline = bench::now_ns() + 5000000000LL;
  while (::wait4(c.pid, &status, WNOHANG, &use) != c.pid) {
    if (bench::now_ns() > deadline) {
      ::kill(c.pid, SIGKILL);
      ::wait4(c.pid, &status, 0, &use);
      break;
    }
    ::usleep(1000);
  }
  bench::close_pty(c.term);
  return use.ru_maxrss;
}

long long file_size(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

double ms(long long ns) { return static_cast<double>(ns) / 1e6; }

// The main menu shown: its bytes have come and none for 200 ms.
bool wait_menu(child& c, long long& shown_ns) {
  shown_ns = bench::wait_quiet(c.term, 1000, 200, 5000);
  return shown_ns > 0;
}

constexpr const char* down_key = "\033OB";  // xterm with the keypad in application mode
constexpr const char* up_key = "\033OA";
constexpr const char* enter_key = "\r";

struct booth_keys {
  std::vector<double> latency_ms;
  std::vector<double> bytes;
};

// Opens the booth and walks it: each key timed to the last byte of its
// change, and its bytes.
booth_keys walk_booth(child& c, int count) {
  booth_keys k;
  send(c, down_key);
  bench::wait_quiet(c.term, c.term.received, 100, 2000);
  send(c, enter_key);  // the booth opens on page 2
  bench::wait_quiet(c.term, c.term.received, 200, 2000);
  for (int i = 0; i < count; ++i) {
    unsigned long long before = c.term.received;
    long long sent = bench::now_ns();
    send(c, i % 8 < 4 ? down_key : up_key);
    long long last = bench::wait_quiet(c.term, before, 30, 2000);
    if (last < 0) continue;
    k.latency_ms.push_back(ms(last - sent));
    k.bytes.push_back(static_cast<double>(c.term.received - before));
  }
  return k;
}

// Waits until the samples have stopped growing for quiet_ms: what was said
// has been said.
void wait_silence(int quiet_ms) {
  long long size = file_size(samples_path), since = bench::now_ns();
  long long deadline = since + 10000000000LL;
  while (bench::now_ns() - since < quiet_ms * 1000000LL && bench::now_ns() < deadline) {
    ::usleep(2000);
    long long now = file_size(samples_path);
    if (now != size) size = now, since = bench::now_ns();
  }
}

// A key with speech on, from silence, to the first bytes of its samples in
// the file. The keys are the volume's, whose words are short, at the
// fastest rate.
std::vector<double> key_to_first_sample(child& c, int count) {
  std::vector<double> out;
  send(c, "*");
  send(c, "777");
  wait_silence(300);
  for (int i = 0; i < count; ++i) {
    long long before = file_size(samples_path);
    long long sent = bench::now_ns();
    send(c, i % 2 == 0 ? "-" : "+");
    long long deadline = sent + 2000000000LL;
    while (file_size(samples_path) <= before && bench::now_ns() < deadline) {
    }
    if (bench::now_ns() < deadline) out.push_back(ms(bench::now_ns() - sent));
    wait_silence(150);
  }
  return out;
}

void print_spread(const char* what, std::vector<double> v, std::string& json, const char* key) {
  bench::spread s = bench::spread_of(v);
  std::printf("| %s | %zu | %.2f | %.2f | %.2f |\n", what, v.size(), s.p50, s.p99, s.max);
  char line[200];
  std::snprintf(line, sizeof line, "  \"%s\": {\"n\": %zu, \"p50\": %.3f, \"p99\": %.3f, \"max\": %.3f},\n", key,
                v.size(), s.p50, s.p99, s.max);
  json += line;
}

}  // namespace

int main(int argc, char** argv) {
  int keys = 200;
  const char* out_path = nullptr;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--keys") == 0 && i + 1 < argc) keys = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) out_path = argv[++i];
    else {
      std::fprintf(stderr, "usage: %s [--keys N] [--out FILE.json]\n", argv[0]);
      return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
    }
  char tmpl[] = "/tmp/vokar-bench-speech-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 1;
  work_dir = tmpl;
  bench::remove_on_ending_signal(tmpl);
  samples_path = work_dir + "/headset.raw";
  asoundrc_path = work_dir + "/asoundrc";
  std::ofstream(asoundrc_path) << "pcm.headset {\n type file\n slave.pcm { type null }\n file \"" << samples_path
                               << "\"\n format \"raw\"\n}\n";
  std::ofstream(work_dir + "/vokar.dat", std::ios::binary) << bench::ballot_file(4, 16);
  double load[3] = {};
  if (::getloadavg(load, 3) > 0) std::printf("load average at the start: %.2f %.2f %.2f\n\n", load[0], load[1], load[2]);

  std::string json = "{\n";
  std::printf("| measure | n | p50 ms | p99 ms | max ms |\n|---|---|---|---|---|\n");
  std::vector<double> start_ms[2], first_bytes_ms[2];
  std::vector<double> peak_kib[2];
  booth_keys walked[2];
  for (int round = 0; round < 10; ++round)
    for (int audio = 0; audio < 2; ++audio) {
      bench::remove_program_files(work_dir.c_str());
      std::ofstream(work_dir + "/vokar.dat", std::ios::binary) << bench::ballot_file(4, 16);
      child c;
      if (!spawn(c, audio == 1)) return 1;
      long long shown = 0;
      // The first screen's first bytes: the title and the menu are being drawn.
      if (bench::wait_bytes(c.term, 1, 5000)) first_bytes_ms[audio].push_back(ms(bench::now_ns() - c.started_ns));
      if (!wait_menu(c, shown)) {
        std::fprintf(stderr, "bench: no main menu\n");
        return 1;
      }
      start_ms[audio].push_back(ms(shown - c.started_ns));
      // The ballot from vokar.dat: "ВВОД ДАННЫХ", "Файл".
      send(c, enter_key);
      bench::wait_quiet(c.term, c.term.received, 100, 2000);
      send(c, down_key);
      bench::wait_quiet(c.term, c.term.received, 100, 2000);
      send(c, enter_key);
      bench::wait_quiet(c.term, c.term.received, 300, 3000);
      booth_keys k = walk_booth(c, round == 0 ? keys : keys / 10);
      walked[audio].latency_ms.insert(walked[audio].latency_ms.end(), k.latency_ms.begin(), k.latency_ms.end());
      walked[audio].bytes.insert(walked[audio].bytes.end(), k.bytes.begin(), k.bytes.end());
      if (audio == 1 && round == 0) {
        std::vector<double> first = key_to_first_sample(c, keys);
        print_spread("key to the first sample (speech on)", first, json, "key_to_first_sample_ms");
      }
      ::kill(c.pid, SIGTERM);
      peak_kib[audio].push_back(static_cast<double>(peak_kib_at_end(c)));
    }
  print_spread("booth key, without VOKAR_AUDIO", walked[0].latency_ms, json, "booth_key_ms_without");
  print_spread("booth key, VOKAR_AUDIO set, speech not started", walked[1].latency_ms, json, "booth_key_ms_with");
  print_spread("start to the first screen's first byte, without VOKAR_AUDIO", first_bytes_ms[0], json,
               "first_byte_ms_without");
  print_spread("start to the first screen's first byte, VOKAR_AUDIO set", first_bytes_ms[1], json,
               "first_byte_ms_with");
  print_spread("start to the main menu, without VOKAR_AUDIO", start_ms[0], json, "start_ms_without");
  print_spread("start to the main menu, VOKAR_AUDIO set", start_ms[1], json, "start_ms_with");
  std::printf("\n| measure | without VOKAR_AUDIO | VOKAR_AUDIO set |\n|---|---|---|\n");
  bench::spread b0 = bench::spread_of(walked[0].bytes), b1 = bench::spread_of(walked[1].bytes);
  std::printf("| bytes of a booth key, median (max) | %.0f (%.0f) | %.0f (%.0f) |\n", b0.p50, b0.max, b1.p50, b1.max);
  double total[2] = {};
  for (int a = 0; a < 2; ++a)
    for (double b : walked[a].bytes) total[a] += b;
  std::printf("| bytes of all booth keys | %.0f | %.0f |\n", total[0], total[1]);
  bench::spread m0 = bench::spread_of(peak_kib[0]), m1 = bench::spread_of(peak_kib[1]);
  std::printf("| peak resident memory of a run, KiB, median | %.0f | %.0f |\n", m0.p50, m1.p50);
  char line[300];
  std::snprintf(line, sizeof line,
                "  \"booth_bytes_total\": [%.0f, %.0f],\n  \"peak_rss_kib\": [%.0f, %.0f]\n}\n", total[0], total[1],
                m0.p50, m1.p50);
  json += line;
  if (out_path != nullptr) std::ofstream(out_path) << json;
  // Whatever the libraries left there too (a sound server's settings).
  std::error_code ignored;
  std::filesystem::remove_all(work_dir, ignored);
  return 0;
}
