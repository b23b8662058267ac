// The real program in a pseudo-terminal, killed with SIGKILL at random
// moments of an election (menu, booth, lock, data entry, report) and
// started again in the same directory, hundreds of times. After every start
// the count on disk holds exactly the ballots whose end screen had appeared,
// plus at most the one being cast at the kill; the program comes back at the
// lock whenever it was at the lock or in the booth; vokar.dat and vokar.rep
// are each the file before or the file after, whole. The event log's chain
// holds after every start, and its casts up to the head vokar.sav records
// (less those it records as not counted) are the count's voters. A copy
// of vokar.sav taken at a start and put back two ballots later refuses the
// start (status 2, nothing drawn, the file left), while no start after a
// kill is refused.
//
// Usage: crash_kill VOKAR [ITERATIONS [SECONDS]]
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <random>
#include <sodium.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cp866.h"

namespace {

std::string program, work;
int failures = 0;

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void fail(const std::string& why) {
  std::fprintf(stderr, "crash_kill: %s\n", why.c_str());
  ++failures;
}

std::string read_file(const std::string& name) {
  std::ifstream in(work + "/" + name, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Code page 866 of a UTF-8 text, '?' for a character it lacks.
std::string cp(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    int b = cp866::byte_of(cp866::decode_utf8(utf8.data(), utf8.size(), i));
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

const char* const names[3] = {"Иванов", "Петров", "Сидоров"};
std::string ballot_dat() {
  return "2\r\n" + cp("Совет") + "\r\n" + cp("Мэр") + "\r\n2\r\n" + cp(names[0]) + "\r\n" +
         cp(names[1]) + "\r\n1\r\n" + cp(names[2]) + "\r\n";
}

struct child {
  pid_t pid = -1;
  int master = -1;
  std::string seen;  // everything the program wrote to its terminal
};

bool spawn(child& c) {
  winsize ws{25, 80, 0, 0};
  int slave = -1;
  if (::openpty(&c.master, &slave, nullptr, nullptr, &ws) != 0) return false;
  c.pid = ::fork();
  if (c.pid == 0) {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
    if (slave > 2) ::close(slave);
    ::close(c.master);
    if (::chdir(work.c_str()) != 0) ::_exit(126);
    char term[] = "TERM=xterm-256color", lang[] = "LANG=C.UTF-8", path[] = "PATH=/usr/bin:/bin";
    // The messages from the catalogue built beside the program.
    std::string catalogues = "VOKAR_LOCALEDIR=" + program.substr(0, program.rfind('/') + 1) + "locale";
    char* envp[] = {term, lang, path, catalogues.data(), nullptr};
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    ::execve(argv[0], argv, envp);
    ::_exit(127);
  }
  ::close(slave);
  ::fcntl(c.master, F_SETFL, ::fcntl(c.master, F_GETFL) | O_NONBLOCK);
  return c.pid > 0;
}

// Reads what has come, waiting at most ms.
void drain(child& c, int ms) {
  pollfd p{c.master, POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0) return;
  char buf[65536];
  ssize_t got;
  while ((got = ::read(c.master, buf, sizeof buf)) > 0) c.seen.append(buf, static_cast<std::size_t>(got));
}

// Waits until the text shows after `from`, or the deadline passes.
bool wait_for(child& c, std::size_t from, const std::string& text, long long deadline) {
  for (;;) {
    if (c.seen.find(text, from) != std::string::npos) return true;
    long long left = deadline - now_ms();
    if (left <= 0) return false;
    drain(c, static_cast<int>(left < 20 ? left : 20));
  }
}

void send(child& c, const std::string& bytes) {
  if (::write(c.master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) fail("cannot type");
}

void kill_now(child& c) {
  ::kill(c.pid, SIGKILL);
  int status = 0;
  ::waitpid(c.pid, &status, 0);
  ::close(c.master);
  c.master = -1;
}

const std::string menu_mark = "В Ы Х О Д", lock_mark = "О К О Н Ч Е Н О", booth_mark = "выбоp стpоки",
                  not_taken_mark = "ПОЗОВИТЕ ОРГАНИЗАТОРА",
                  saved_mark = "Результаты записаны";
const std::string down = "\x1bOB", up = "\x1bOA";

// What the disk must show at the next start.
struct expectation {
  int cast = 0;          // ballots whose end screen appeared
  bool maybe_one = false;  // Esc sent in the booth, end screen not yet seen
  bool at_lock = false;  // the booth or the lock was seen, and no menu since
  bool maybe_lock = false;
  bool uncast = false;   // a voter in the booth whose ballot was never cast
};

// The voters and the totals in vokar.sav: every ballot is cast at once, so
// each candidate has as many "for" as there are voters.
bool read_count(int& voters) {
  std::string s = read_file("vokar.sav");
  std::string label = cp("ГОЛОСОВАЛИ: ");
  std::size_t at = s.find(label);
  if (at == std::string::npos) return false;
  voters = std::atoi(s.c_str() + at + label.size());
  for (const char* name : names) {
    std::string line = cp(": ") + cp(name) + "\r\n";
    std::size_t end = s.find(line);
    if (end == std::string::npos) return false;
    std::size_t start = s.rfind("\r\n", end) + 2;
    std::string want = cp(" ЗА ") + std::to_string(voters) + cp(" ПРОТИВ 0 ВОЗД 0");
    if (s.substr(start, end - start).find(want) == std::string::npos) return false;
  }
  return true;
}

std::string sha256(const std::string& bytes) {
  unsigned char sum[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(sum, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char hex[2 * sizeof sum + 1];
  sodium_bin2hex(hex, sizeof hex, sum, sizeof sum);
  return hex;
}

// Why the log does not agree with the count on disk, or "".
std::string log_disagrees(int voters) {
  std::string sav = read_file("vokar.sav"), label = cp("ЖУРНАЛ: ");
  std::size_t at = sav.find(label);
  if (at == std::string::npos) return "vokar.sav records no log head";
  at += label.size();
  std::string head = sav.substr(at, sav.find("\r\n", at) - at);
  std::istringstream in(read_file("vokar.log"));
  std::string prev = sha256(""), line;
  long long n = 0;
  int casts = 0, counted_at_head = head == cp("нет") ? 0 : -1;
  bool head_seen = head == cp("нет");
  while (std::getline(in, line)) {
    ++n;
    std::string seq = "{\"seq\":" + std::to_string(n) + ",";
    if (line.compare(0, seq.size(), seq) != 0) return "line " + std::to_string(n) + " has another seq";
    if (line.size() < 68 || line.compare(line.size() - 67, 65, "\"" + prev) != 0)
      return "line " + std::to_string(n) + " does not chain to the line before";
    prev = sha256(line);
    if (line.find("\"event\":\"count_empty\"") != std::string::npos) casts = 0;
    if (line.find("\"event\":\"ballot_cast\"") != std::string::npos) ++casts;
    if (line.find("\"event\":\"cast_not_counted\"") != std::string::npos) --casts;
    if (prev == head) {
      counted_at_head = casts;
      head_seen = true;
    }
  }
  if (!head_seen) return "the head vokar.sav records is not in the log";
  if (counted_at_head != voters)
    return std::to_string(counted_at_head) + " casts up to the head, " + std::to_string(voters) + " voters";
  return "";
}

bool whole_report(const std::string& r) {
  return r == "<missing>" || (r.size() > 60 && r.compare(r.size() - 54, 54, std::string(50, '-') + "\r\n\r\n") == 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: crash_kill VOKAR [ITERATIONS [SECONDS]]\n");
    return 2;
  }
  program = std::filesystem::absolute(argv[1]).string();
  int iterations = argc > 2 ? std::atoi(argv[2]) : 300;
  long long budget_ms = (argc > 3 ? std::atoll(argv[3]) : 60) * 1000;
  char tmpl[] = "/tmp/vokar-crash-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 2;
  work = tmpl;
  std::signal(SIGPIPE, SIG_IGN);
  std::mt19937 rng(static_cast<unsigned>(argc > 4 ? std::atoi(argv[4]) : 20261224));
  auto pick = [&](int below) { return std::uniform_int_distribution<int>(0, below - 1)(rng); };

  const std::string dat = ballot_dat();
  { std::ofstream(work + "/vokar.dat", std::ios::binary) << dat; }

  // The ballot is loaded once, and the program left running past the pause.
  {
    child c;
    if (!spawn(c)) return 2;
    if (!wait_for(c, 0, menu_mark, now_ms() + 5000)) fail("no menu at the first start");
    std::size_t from = c.seen.size();
    send(c, "\r" + down + "\r");
    if (!wait_for(c, from, "vokar.dat", now_ms() + 5000)) fail("the ballot did not load");
    drain(c, 3300);
    kill_now(c);
  }

  expectation e;
  long long started = now_ms();
  int done = 0, at_lock_starts = 0, not_taken_starts = 0, casts_seen = 0, kills_in[5] = {};
  // Now and then vokar.sav is copied at a start, and put back once two more
  // ballots have been seen cast: that start must be refused, the file left.
  std::string copy;
  int copy_voters = 0, refusals = 0;
  for (; done < iterations && now_ms() - started < budget_ms && failures == 0; ++done) {
    if (!copy.empty() && e.cast >= copy_voters + 2) {
      std::string latest = read_file("vokar.sav");
      { std::ofstream(work + "/vokar.sav", std::ios::binary) << copy; }
      child r;
      if (!spawn(r)) return 2;
      int status = -1;
      for (long long deadline = now_ms() + 5000; now_ms() < deadline;) {
        drain(r, 20);
        if (::waitpid(r.pid, &status, WNOHANG) == r.pid) break;
      }
      drain(r, 20);
      std::string where = "start " + std::to_string(done) + " on a count of " + std::to_string(copy_voters) +
                          " voters put back after " + std::to_string(e.cast);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 2) {
        fail(where + ": not refused");
        kill_now(r);
      } else {
        ::close(r.master);
      }
      if (r.seen.find("vokar.sav - более ранний подсчет: в vokar.log строка ") == std::string::npos)
        fail(where + ": no word of the line saved since: " + r.seen);
      if (r.seen.find(menu_mark) != std::string::npos || r.seen.find(lock_mark) != std::string::npos)
        fail(where + ": a screen was drawn");
      if (read_file("vokar.sav") != copy) fail(where + ": the count put back was moved or changed");
      { std::ofstream(work + "/vokar.sav", std::ios::binary) << latest; }
      copy.clear();
      ++refusals;
    } else if (copy.empty() && pick(10) == 0) {
      copy = read_file("vokar.sav");
      copy_voters = e.cast + (e.maybe_one ? 1 : 0);
    }
    child c;
    if (!spawn(c)) return 2;
    long long deadline = now_ms() + 5000;
    bool menu = false, lock = false, not_taken = false;
    while (!menu && !lock && now_ms() < deadline) {
      drain(c, 20);
      menu = c.seen.find(menu_mark) != std::string::npos;
      not_taken = c.seen.find(not_taken_mark) != std::string::npos;
      lock = not_taken || c.seen.find(lock_mark) != std::string::npos;
    }
    std::string where = "start " + std::to_string(done);
    if (!menu && !lock) fail(where + ": neither the menu nor the lock came");
    if (e.at_lock && !e.maybe_lock && !lock) fail(where + ": the program was at the lock, came back at the menu");
    if (!e.at_lock && !e.maybe_lock && lock) fail(where + ": the lock without a voter");
    if (e.at_lock && !e.maybe_lock && !e.maybe_one && e.uncast != not_taken)
      fail(where + (e.uncast ? ": a ballot never cast came back as the end screen"
                             : ": a ballot cast came back as not taken"));
    at_lock_starts += lock;
    not_taken_starts += not_taken;
    int voters = -1;
    if (!read_count(voters)) fail(where + ": vokar.sav does not hold the count");
    if (voters < e.cast || voters > e.cast + (e.maybe_one ? 1 : 0))
      fail(where + ": " + std::to_string(voters) + " voters on disk, " + std::to_string(e.cast) +
           " end screens seen" + (e.maybe_one ? " and one being cast" : ""));
    if (read_file("vokar.dat") != dat) fail(where + ": vokar.dat is not whole");
    if (!whole_report(read_file("vokar.rep"))) fail(where + ": vokar.rep is not whole");
    if (std::filesystem::exists(work + "/vokar.bad")) fail(where + ": the count was found damaged");
    if (std::string why = log_disagrees(voters); !why.empty()) fail(where + ": the log: " + why);
    e = expectation{voters, false, lock, false, not_taken};

    // Actions until a kill at a random moment.
    long long kill_at = now_ms() + pick(300);
    int highlighted = 1, phase = 0;
    int after_unlock = 1;  // the menu's item: the first after a start, voting after a voter
    auto until = [&](const std::string& mark, std::size_t from) { return wait_for(c, from, mark, kill_at); };
    bool alive = true;
    while (alive && now_ms() < kill_at) {
      std::size_t from = c.seen.size();
      if (e.at_lock) {
        phase = 2;
        e.maybe_lock = true;
        send(c, "4082\r");
        if (!until(menu_mark, from)) break;
        e.at_lock = e.maybe_lock = e.uncast = false;
        highlighted = after_unlock;
        continue;
      }
      int action = pick(20);
      if (action < 14) {  // a voter
        phase = 1;
        send(c, (highlighted == 1 ? down : "") + "\r");
        e.maybe_lock = true;
        if (!until(booth_mark, from)) break;
        e.at_lock = e.uncast = true;
        e.maybe_lock = false;
        from = c.seen.size();
        send(c, "\x1b");
        e.maybe_one = true;
        if (!until(lock_mark, from)) break;
        ++e.cast;
        ++casts_seen;
        e.maybe_one = e.uncast = false;
        after_unlock = 2;
      } else if (action < 18) {  // a report to the file
        phase = 3;
        std::string keys = highlighted == 1 ? down + down : down;
        send(c, keys + "\r" + down + "\r");
        if (!until(saved_mark, from)) break;
        highlighted = 3;
        // Back to item 1, where the next action starts from.
        send(c, up + up);
        highlighted = 1;
        drain(c, 5);
      } else {  // the ballot typed again, as it stands
        phase = 4;
        send(c, std::string(highlighted == 2 ? up : highlighted == 3 ? up + up : "") + "\r\r");
        for (const char* answer : {"2", "Совет", "Мэр", "2", names[0], names[1], "1", names[2]}) {
          send(c, std::string(answer) + "\r");
          drain(c, 2);
        }
        drain(c, static_cast<int>(kill_at - now_ms() > 0 ? kill_at - now_ms() : 0));
        alive = false;
      }
    }
    ++kills_in[phase];
    kill_now(c);
  }
  std::string log = read_file("vokar.log");
  int not_counted = 0;
  for (std::size_t at = 0; (at = log.find("\"event\":\"cast_not_counted\"", at)) != std::string::npos; ++at)
    ++not_counted;
  std::filesystem::remove_all(work);
  std::printf("crash_kill: %d kills in %lld ms (menu %d, booth %d, lock %d, report %d, data entry %d); "
              "%d ballots cast, %d starts at the lock (%d of them saying the ballot was not taken), "
              "%d casts in the log killed before their save, %d earlier counts put back and refused\n",
              done, now_ms() - started, kills_in[0], kills_in[1], kills_in[2], kills_in[3], kills_in[4], casts_seen,
              at_lock_starts, not_taken_starts, not_counted, refusals);
  if (done < 100 && failures == 0) fail("fewer than 100 kills in the time given");
  if (casts_seen == 0 || at_lock_starts == 0 || refusals == 0)
    fail("no ballot, no start at the lock or no earlier count refused: the test saw nothing");
  return failures == 0 ? 0 : 1;
}
