// The bytes of a change, the renderer's beside ncurses's: the program is
// driven through an election in process and the page it shows after each
// key is kept, with whether it asked for the scrollback to be erased; then,
// for each terminal type, the same pages are drawn in one pseudo-terminal,
// first through the session's path as the program draws them (term::show:
// the scrollback erased where asked, after a resize and after a continue)
// and then by a small ncurses program (ncurses_peer.cpp) given the same
// frames. Each program's bytes for each change are counted on the master
// side.
//
// Usage: vokar_bench_bytes [--out FILE.json] [--dump DIR] [--random N SEED
// [--no-blink]]; prints the table. With --dump, each program's bytes for
// each page are kept in DIR. With --random, the pages are N random changes
// of the first screen instead (cells, runs of attributes, blanks, the
// cursor, whole new pages; --no-blink: no blinking cells), and only the
// changes where the renderer sent more than ncurses are shown.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <random>
#include <vector>

#include "cp866.h"
#include "pc.h"
#include "vokar.h"
#include "ballot.h"
#include "driven.h"
#include "pty.h"
#include "term_session.h"

#ifndef VOKAR_NCURSES_PEER
#error "VOKAR_NCURSES_PEER names the ncurses program"
#endif

namespace {

using driven::ext;
using driven::plain;

// One page of the walk: the frame after a key, and the name of the change
// when it is one the table shows.
struct page {
  std::string change;  // empty: drawn by both, not shown
  term::frame f;
  bool erase;          // the program asked for the scrollback to be erased
};

const std::string resize_change = "repaint after a resize", continue_change = "continued after a stop";

constexpr int large_rows = 30, large_cols = 100;  // the window after the resize

bool shows(const term::frame& f, const char* text_866) {
  std::string all;
  for (const auto& row : f.cells) {
    for (const auto& cell : row) all += static_cast<char>(cell[0]);
    all += '\n';
  }
  return all.find(text_866) != std::string::npos;
}

// The election the pages come from: the main menu, into the booth, a mark,
// the next topic, the ballot cast, the lock opened, the report on the screen.
bool walk(const term::caps& tc, std::vector<page>& pages) {
  int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  bench::define_ballot(4, 32);
  driven::start(app::main, tc, null_fd, 25, 80);
  int erasures = driven::scrollback_erasures();
  auto keep = [&](const char* change) {
    int now = driven::scrollback_erasures();
    pages.push_back({change, driven::screen().shown, now != erasures});
    erasures = now;
  };
  auto key = [&](pc::backend::key k, const char* change) {
    driven::press(k);
    keep(change);
    return driven::running();
  };
  keep("first screen");
  bool ok = key(ext(pc::scan::down), "menu move") && shows(pages.back().f, "ГОЛОСОВАНИЕ"_866) &&
            key(plain(13), "entering the booth") && key(ext(pc::scan::down), "booth move") &&
            key(plain(13), "mark") && key(ext(pc::scan::pgdn), "topic change") && key(plain(27), "the lock screen");
  for (char digit : std::string("4082")) ok = ok && key(plain(digit), "");
  ok = ok && key(plain(13), "") && key(ext(pc::scan::down), "") && key(plain(13), "") &&
       shows(pages.back().f, "ВЫВОД"_866) && key(plain(13), "the report");
  driven::stop();
  ::close(null_fd);
  if (ok) pages.push_back({resize_change, pages.back().f, false});
  if (ok) pages.push_back({continue_change, pages.back().f, false});
  return ok;
}

// Random changes, for --random.
int random_in(std::mt19937& rng, int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

void blanks(term::frame& f, int r, int c, int n, unsigned char attribute) {
  for (int k = r * 80 + c; k < r * 80 + c + n && k < 25 * 80; ++k) {
    f.cells[k / 80][k % 80][0] = ' ';
    f.cells[k / 80][k % 80][1] = attribute;
  }
}

void random_change(term::frame& f, std::mt19937& rng) {
  auto byte = [&] { return static_cast<unsigned char>(rng()); };
  const unsigned char usual[] = {0x1F, 0x07, 0x2F, 0x20, 0x5E, 0x70};
  unsigned char blank_attribute = rng() % 4 == 0 ? byte() : usual[random_in(rng, 6)];
  int r = random_in(rng, 25), c = random_in(rng, 80);
  switch (random_in(rng, 9)) {
    case 0: f.cells[r][c][0] = byte(); break;
    case 1: {  // a highlight moves
      unsigned char a = byte();
      for (int k = 0; k < 20; ++k) f.cells[r][c % 60 + k][1] = a;
      break;
    }
    case 2:  // scattered cells in a row
      for (int k = 0; k < 5; ++k) {
        int x = random_in(rng, 80);
        f.cells[r][x][0] = byte();
        f.cells[r][x][1] = byte();
      }
      break;
    case 3:
      f.cursor_row = random_in(rng, 27);
      f.cursor_col = c;
      break;
    case 4:  // a whole new page
      for (auto& row : f.cells)
        for (auto& cell : row) {
          cell[0] = rng() % 4 == 0 ? byte() : ' ';
          cell[1] = rng() % 3 == 0 ? byte() : 0x1F;
        }
      break;
    case 5: blanks(f, r, c, 80 - c, blank_attribute); break;
    case 6: blanks(f, r, 0, 1 + c, blank_attribute); break;
    case 7: blanks(f, r, c, 25 * 80, blank_attribute); break;
    default: blanks(f, r, c % 60, 5 + random_in(rng, 20), blank_attribute);
  }
}

// The first screen, then n random changes of it.
void random_pages(const std::vector<page>& walked, int n, unsigned seed, bool no_blink, std::vector<page>& pages) {
  std::mt19937 rng(seed);
  term::frame f = walked.front().f;
  pages.push_back({"first screen", f, false});
  for (int i = 1; i <= n; ++i) {
    random_change(f, rng);
    // No black on black, so that the 63 colour pairs ncurses has on a
    // terminal of 8 colours are enough for the other 63 pairs.
    for (auto& row : f.cells)
      for (auto& cell : row) {
        if (no_blink) cell[1] &= 0x7F;
        if ((cell[1] & 0x77) == 0) cell[1] |= 0x01;
      }
    pages.push_back({"random change " + std::to_string(i), f, false});
  }
}

// Waits until the terminal has received `count` bytes in all.
bool received(bench::pty& t, unsigned long long count) { return bench::wait_bytes(t, count, 5000); }

void set_window(bench::pty& t, int rows, int cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  ::ioctl(t.master, TIOCSWINSZ, &ws);
}

// Where in what the terminal received each page's bytes end, for --dump.
std::vector<unsigned long long> ends;

// The renderer's bytes for each page, through the session's path: what a
// resize and a continue do to the screen (as term::handle_signals does
// them), the scrollback erased where the program asked.
bool render(bench::pty& t, const term::caps& tc, const std::vector<page>& pages, std::vector<unsigned long long>& bytes) {
  static term::screen s;
  set_window(t, 25, 80);
  term::attach(s, t.slave, tc, 25, 80);
  unsigned long long base = t.received.load();
  for (const page& p : pages) {
    if (p.change == resize_change) {
      set_window(t, large_rows, large_cols);
      term::resize_to(s, large_rows, large_cols);
    }
    if (p.change == continue_change) {
      term::taken_back(s);
      term::resize_to(s, large_rows, large_cols);
    }
    if (p.erase) term::erase_scrollback_soon();
    unsigned long long before = s.bytes_sent;
    if (!term::show(s, p.f) || !received(t, base + s.bytes_sent)) return false;
    bytes.push_back(s.bytes_sent - before);
    ends.push_back(base + s.bytes_sent);
  }
  return true;
}

// ncurses's bytes for each page: after each refresh the peer says so, and a
// mark written to the terminal behind its bytes ends them.
bool with_ncurses(bench::pty& t, const char* type, bool colour, const std::vector<page>& pages,
                  std::vector<unsigned long long>& bytes) {
  set_window(t, 25, 80);
  int to_peer[2], from_peer[2];
  if (::pipe(to_peer) != 0 || ::pipe(from_peer) != 0) return false;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::ioctl(t.slave, TIOCSCTTY, 0);
    ::dup2(t.slave, 0);
    ::dup2(t.slave, 1);
    int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, 2);
    ::dup2(to_peer[0], 3);
    ::dup2(from_peer[1], 4);
    for (int fd = 5; fd < 64; ++fd) ::close(fd);
    ::setenv("TERM", type, 1);
    ::setenv("LANG", "C.UTF-8", 1);
    ::unsetenv("LC_ALL");
    if (!colour) ::setenv("NO_COLOR", "1", 1);
    else ::unsetenv("NO_COLOR");
    ::execl(VOKAR_NCURSES_PEER, VOKAR_NCURSES_PEER, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(to_peer[0]);
  ::close(from_peer[1]);
  bool ok = pid > 0;
  auto acked = [&] {
    char b;
    return ::read(from_peer[0], &b, 1) == 1;
  };
  // Every byte the peer wrote is ahead of a mark written after its ack.
  auto counted = [&](unsigned long long& n) {
    unsigned long long marks = t.marks.load(), before = t.before_last_mark.load();
    if (::write(t.slave, bench::mark, bench::mark_length) != bench::mark_length) return false;
    long long deadline = bench::now_ns() + 5000000000LL;
    while (t.marks.load() == marks)
      if (bench::now_ns() > deadline) return false;
      else ::usleep(100);
    n = t.before_last_mark.load() - before;
    ends.push_back(t.received.load() - bench::mark_length);
    return true;
  };
  unsigned long long start_bytes = 0;
  ok = ok && acked() && counted(start_bytes);
  bool first = true;
  for (const page& p : pages) {
    if (!ok) break;
    char command = first ? 'W' : 'F';
    first = false;
    bool resize = p.change == resize_change;
    if (p.change == continue_change) command = 'W';  // drawn whole again, as ncurses does on SIGCONT
    if (resize) {
      set_window(t, large_rows, large_cols);
      command = 'R';
    }
    std::string message(1, command);
    if (resize) {
      int size[2] = {large_rows, large_cols};
      message.append(reinterpret_cast<const char*>(size), sizeof size);
    }
    message.append(reinterpret_cast<const char*>(&p.f), sizeof p.f);
    unsigned long long n = 0;
    ok = ::write(to_peer[1], message.data(), message.size()) == static_cast<ssize_t>(message.size()) && acked() &&
         counted(n);
    bytes.push_back(n);
  }
  if (::write(to_peer[1], "Q", 1) != 1) ok = false;
  ::close(to_peer[1]);
  ::close(from_peer[0]);
  int status = 0;
  if (pid > 0) {
    for (int i = 0; i < 500 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) ::usleep(10000);
    if (::waitpid(pid, &status, WNOHANG) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
    std::fprintf(stderr, "bench: ncurses has too few colour pairs on %s for these pages\n", type);
  else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::fprintf(stderr, "bench: the ncurses program on %s ended with status %d\n", type,
                 WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  else if (!ok)
    std::fprintf(stderr, "bench: the ncurses program on %s drew %zu of %zu pages\n", type, bytes.size(), pages.size());
  return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct terminal {
  const char* type;
  bool colour;
};

// Each page's bytes as DIR/TYPE-N-vokar and DIR/TYPE-N-ncurses, from what
// the terminal received: the renderer's pages, the peer's start, its pages.
void dump(const char* dir, const terminal& tt, std::size_t count, const std::string& kept) {
  if (ends.size() != 2 * count + 1) return;
  unsigned long long from = 0;
  for (std::size_t k = 0; k < ends.size(); ++k) {
    bool ours = k < count;
    std::size_t i = ours ? k : k - count - 1;
    std::string path = std::string(dir) + "/" + tt.type + (tt.colour ? "" : "-nocolour") + "-" +
                       (k == count ? std::string("start") : std::to_string(i)) + (ours ? "-vokar" : "-ncurses");
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(kept.data() + from, 1, ends[k] - from, f);
      std::fclose(f);
    }
    from = ends[k] + (ours ? 0 : bench::mark_length);
  }
}

}  // namespace

// The walk runs the program, which keeps its count and report in the
// current directory: in a directory of its own, removed afterwards, so that
// no walk comes back to an earlier one's count and nothing is left behind.
bool walk_apart(const term::caps& tc, std::vector<page>& pages) {
  char dir[] = "/tmp/vokar-bench-bytes-XXXXXX";
  int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (home < 0 || mkdtemp(dir) == nullptr || chdir(dir) != 0) {
    std::perror("bench: a working directory");
    if (home >= 0) ::close(home);
    return false;
  }
  bool walked = walk(tc, pages);
  bench::remove_program_files(".");
  bool back = fchdir(home) == 0;
  ::close(home);
  rmdir(dir);
  return walked && back;
}

int main(int argc, char** argv) {
  const char* out_path = nullptr;
  const char* dump_dir = nullptr;
  int random_steps = 0;
  unsigned random_seed = 0;
  bool no_blink = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) out_path = argv[++i];
    else if (std::strcmp(argv[i], "--dump") == 0 && i + 1 < argc) dump_dir = argv[++i];
    else if (std::strcmp(argv[i], "--random") == 0 && i + 2 < argc) {
      random_steps = std::atoi(argv[++i]);
      random_seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (std::strcmp(argv[i], "--no-blink") == 0) no_blink = true;
    else {
      std::fprintf(stderr, "usage: %s [--out FILE.json] [--dump DIR] [--random N SEED [--no-blink]]\n", argv[0]);
      return 2;
    }
  unsetenv("VOKAR_UNLOCK");  // the default code, which the walk types
  const terminal terminals[] = {{"xterm-256color", true}, {"xterm", true}, {"tmux-256color", true}, {"screen", true},
                                {"linux", true},          {"vt100", true}, {"xterm-256color", false}};
  std::string json = "{\"changes\": [\n";
  std::printf("| change | terminal | vokar bytes | ncurses bytes | vokar/ncurses |\n|---|---|---|---|---|\n");
  bool all_ok = true, first_row = true;
  for (const terminal& tt : terminals) {
    auto tc = std::make_unique<term::caps>();
    term::key_table keys{};
    char why[200];
    if (!term::load_caps(*tc, keys, tt.type, tt.colour, why, sizeof why)) {
      std::fprintf(stderr, "bench: %s\n", why);
      return 1;
    }
    std::vector<page> pages;
    if (!walk_apart(*tc, pages)) {
      std::fprintf(stderr, "bench: the election did not reach the report on %s\n", tt.type);
      return 1;
    }
    if (random_steps > 0) {
      std::vector<page> walked = pages;
      pages.clear();
      random_pages(walked, random_steps, random_seed, no_blink, pages);
    }
    bench::pty t;
    t.count_marks = true;
    t.keep = dump_dir != nullptr;
    ends.clear();
    if (!bench::open_pty(t, 25, 80)) {
      std::perror("bench: openpty");
      return 1;
    }
    std::vector<unsigned long long> ours, theirs;
    bool ok = render(t, *tc, pages, ours) && with_ncurses(t, tt.type, tt.colour, pages, theirs);
    bench::close_pty(t);
    if (ok && dump_dir != nullptr) dump(dump_dir, tt, pages.size(), t.kept);
    if (!ok || ours.size() != pages.size() || theirs.size() != pages.size()) {
      std::fprintf(stderr, "bench: the pages were not all drawn on %s\n", tt.type);
      all_ok = false;
      continue;
    }
    std::string name = std::string(tt.type) + (tt.colour ? "" : " NO_COLOR");
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (pages[i].change.empty() || (random_steps > 0 && ours[i] <= theirs[i])) continue;
      double ratio = theirs[i] > 0 ? static_cast<double>(ours[i]) / static_cast<double>(theirs[i]) : 0;
      std::printf("| %s | %s | %llu | %llu | %.2f |\n", pages[i].change.c_str(), name.c_str(), ours[i], theirs[i],
                  ratio);
      char row[256];
      std::snprintf(row, sizeof row, "%s  {\"change\": \"%s\", \"terminal\": \"%s\", \"vokar\": %llu, \"ncurses\": %llu}",
                    first_row ? "" : ",\n", pages[i].change.c_str(), name.c_str(), ours[i], theirs[i]);
      json += row;
      first_row = false;
    }
    std::fflush(stdout);
  }
  json += "\n]}\n";
  if (out_path != nullptr) {
    FILE* out = std::fopen(out_path, "w");
    if (out == nullptr || std::fputs(json.c_str(), out) < 0 || std::fclose(out) != 0) {
      std::perror(out_path);
      return 1;
    }
  }
  return all_ok ? 0 : 1;
}
