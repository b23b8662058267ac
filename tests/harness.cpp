/*
 * Drives the program on an in-memory PC and compares what it shows and writes with what a test
 * expects. Program::SetUp makes and enters a private directory, hands over a signing key and
 * resets the machine; run then calls the program's main, and the screen readers turn page cells
 * into UTF-8 for comparison. TearDown goes back and deletes the directory, while a listener and an
 * environment registered with GoogleTest catch any directory left over. Working directory,
 * environment variables and the disk call table belong to the whole process, so tests using them
 * cannot overlap within it.
 */
#include "harness.h"

#include <sodium.h>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <type_traits>
#include <unistd.h>

#include "cp866.h"
#include "disk.h"
#include "fresh_machine.h"
#include "record.h"
#include "tty.h"
#include "vokar.h"

namespace harness {

std::string cp(const std::string& u) {
  std::string out;
  std::size_t i = 0;
  while (i < u.size()) {
    // Decoding moves i past the character read, which is what brings the loop to its end.
    char32_t c = cp866::decode_utf8(u.data(), u.size(), i);
    int b = cp866::byte_of(c);
    if (b < 0) throw std::runtime_error("no code page 866 byte for a character of: " + u);
    out += static_cast<char>(b);
  }
  return out;
}

std::string utf8(const std::string& bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    // Bytes below 32 stay control codes, so 0x0A comes out as a line feed and not as a glyph.
    char32_t g = b < 32 ? char32_t{b} : cp866::glyph[b];
    char encoded[4];
    out.append(encoded, static_cast<std::size_t>(cp866::encode_utf8(g, encoded)));
  }
  return out;
}

void press(const std::vector<stroke>& keys) {
  for (const stroke& k : keys) k.extended ? pcm::ext(k.code) : pcm::key(k.code);
}

// Needs at least as many titles as counts, and counts that fit the program's arrays. Names come
// from the positions: the third name of the second list is "B3".
void define_ballot(const std::vector<int>& counts, const std::vector<std::string>& titles) {
  app::nspiska = static_cast<short>(counts.size());
  for (std::size_t t = 0; t < counts.size(); ++t) {
    std::snprintf(app::zag_spiska[t], app::title_size, "%s", cp(titles[t]).c_str());
    app::n[t] = static_cast<short>(counts[t]);
    for (int k = 0; k < counts[t]; ++k)
      std::snprintf(app::kand[t][k], app::name_size, "%c%d", static_cast<char>('A' + t), k + 1);
  }
}

std::string row(int page, int r, int col, int count) { return utf8(pcm::text(page, r, col, count)); }

// Both ranges include their ends. The first cell sets the attribute to match, and -1 means the
// area is mixed.
int area_attr(int page, int r1, int r2, int c1, int c2) {
  int a = pcm::attr(page, r1, c1);
  for (int r = r1; r <= r2; ++r)
    for (int c = c1; c <= c2; ++c)
      if (pcm::attr(page, r, c) != a) return -1;
  return a;
}

// Its bytes are all of it: no padding to differ between two equal ones.
static_assert(std::has_unique_object_representations_v<app::ballot_definition>);

std::string store_bytes() {
  return std::string(reinterpret_cast<const char*>(&app::store.definition), sizeof app::store.definition);
}

std::string trimmed(std::string s) {
  // For an empty or all-space string the search gives npos, and npos + 1 wraps to 0, so everything
  // is erased.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::string trimmed(int page, int r, int col, int count) { return trimmed(row(page, r, col, count)); }

std::string snapshot(int page) {
  std::string s;
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) {
      // Two bytes a cell, 4000 in all: the character of row r, column c is at 2 * (80 * r + c), so
      // row 1 begins at 160.
      s += static_cast<char>(pcm::ch(page, r, c));
      s += static_cast<char>(pcm::attr(page, r, c));
    }
  return s;
}

namespace {

// The column of the first character in which two UTF-8 rows differ.
int first_difference(const std::string& a, const std::string& b) {
  auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
  // Counted in bytes first, then in characters. "Да" and "До" share three bytes, the third being
  // half of a letter; stepping back leaves two bytes, which is column 1.
  std::size_t same = 0;
  while (same < a.size() && same < b.size() && a[same] == b[same]) ++same;
  while (same > 0 && continuation(a[same])) --same;  // back to the start of that character
  int column = 0;
  for (std::size_t i = 0; i < same; ++i) column += !continuation(a[i]);
  return column;
}

}  // namespace

::testing::AssertionResult shows_screen(int page, const std::string& name) {
  const std::string path = std::string(VOKAR_TEST_SCREENS) + "/" + name + ".txt";
  std::ifstream in(path, std::ios::binary);
  if (!in) return ::testing::AssertionFailure() << "no expected screen " << path;
  std::vector<std::string> want;
  // Trailing spaces are dropped here as they are from the shown row, so the file need not pad its
  // lines to the screen's width.
  for (std::string line; std::getline(in, line);) want.push_back(trimmed(line));
  if (want.size() != 25)
    return ::testing::AssertionFailure() << path << " has " << want.size() << " lines, not 25";
  std::ostringstream diff;
  int differing = 0;
  for (int r = 0; r < 25; ++r) {
    std::string shown = trimmed(page, r);
    if (shown == want[r]) continue;
    ++differing;
    diff << "\n  row " << r << " from column " << first_difference(want[r], shown) << "\n    expected \"" << want[r]
         << "\"\n    shown    \"" << shown << "\"";
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "page " << page << " differs from " << name << ".txt in " << differing
                                       << " rows:" << diff.str();
}

// Items count from 1, one row each. The result is 0 when none is selected, when two are, or when a
// row is neither wholly selected nor wholly plain, as area_attr's -1 matches neither.
int highlighted_item(int page, int first_row, int items, int c1, int c2, int plain) {
  int found = 0;
  for (int item = 1; item <= items; ++item) {
    int r = first_row + item - 1;
    int a = area_attr(page, r, r, c1, c2);
    if (a == selected) {
      if (found) return 0;
      found = item;
    } else if (a != plain) {
      return 0;
    }
  }
  return found;
}

int main_highlighted() { return highlighted_item(1, 11, 4, 28, 50, white_on_blue); }

std::string notes() {
  std::string s;
  // Each row is stripped at both ends and blank rows are skipped, so "  a", an empty row and "b"
  // give "a|b|".
  for (int r = 7; r <= 19; ++r) {
    std::string t = trimmed(1, r, 56, 23);
    t.erase(0, t.find_first_not_of(' '));
    if (!t.empty()) s += t + "|";
  }
  return s;
}

// Makes a name GoogleTest accepts for a parameterized test: "A  b, c!" becomes "A_b_c". Different
// texts can give the same name, and GoogleTest wants names unique within a suite.
std::string test_name(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (plain) {
      out += static_cast<char>(c);
    } else if (!out.empty() && out.back() != '_') {
      out += '_';
    }
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out.empty() ? "_" : out;
}

std::string file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  // A file that opens but is empty gives "", so the two cases can be told apart.
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool exists(const std::string& path) {
  struct stat st{};
  // lstat does not follow links, so a symbolic link whose target is gone still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

void write_file(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary);
  out << bytes;
}

std::string where_modes_bind(const std::string& dir, const std::function<std::string()>& scenario) {
  constexpr uid_t nobody = 65534;
  // Root passes over permission bits, so a scenario about them has to run as another user; anyone
  // else can run it right here.
  if (::geteuid() != 0) return scenario();
  if (::chown(dir.c_str(), nobody, nobody) != 0) return "<cannot give the directory to nobody>";
  int fds[2];
  if (::pipe(fds) != 0) return "<no pipe>";
  // The scenario runs in a copy of the process: only its returned string reaches the parent, while
  // changes to variables and failures recorded by GoogleTest stay in the child.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // Groups go first, because after setuid the process no longer has the right to change them.
    bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0;
    std::string seen = dropped ? scenario() : "<cannot become nobody>";
    for (std::size_t at = 0; at < seen.size();) {
      // A pipe may take only part of the string, so the rest is offered again from where it
      // stopped.
      ssize_t w = ::write(fds[1], seen.data() + at, seen.size() - at);
      if (w <= 0) break;
      at += static_cast<std::size_t>(w);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  // The parent has closed its writing end, or the read would never meet the end of the data. It
  // reads before waiting, since a child with more output than the pipe holds would block and never
  // exit.
  std::string seen;
  char buf[4096];
  ssize_t got;
  while ((got = ::read(fds[0], buf, sizeof buf)) > 0) seen.append(buf, static_cast<std::size_t>(got));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) seen += "<the scenario's process died>";
  return seen;
}

namespace {

// Every test directory of this process is named so; parallel test
// processes keep apart by their process ids.
std::string own_prefix() { return "vokar-test-" + std::to_string(::getpid()) + "-"; }

// The test directories of this process still in /tmp.
std::vector<std::string> left_behind() {
  std::vector<std::string> found;
  // The dash ending the prefix keeps process 12 from claiming the directories of process 123.
  const std::string prefix = own_prefix();
  if (DIR* d = ::opendir("/tmp")) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name).rfind(prefix, 0) == 0) found.push_back(std::string("/tmp/") + e->d_name);
    ::closedir(d);
  }
  return found;
}

// What each test left behind, found as it ended.
std::vector<std::string>& leaks() {
  static std::vector<std::string> found;
  return found;
}

// At each test's end: the directories of this process still there are
// noted and removed, so that one leak is reported once, by its test.
class LeakWatch : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo& test) override {
    for (const std::string& d : left_behind()) {
      leaks().push_back(std::string(test.test_suite_name()) + "." + test.name() + " left " + d + " behind");
      std::error_code ignored;
      // An error here is not lost: a directory that could not be removed is found again by the
      // check at the run's end.
      std::filesystem::remove_all(d, ignored);
    }
  }
};

// At the run's end: it fails for every leak noted, and for any directory
// of this process still there.
class NothingLeftBehind : public ::testing::Environment {
  void TearDown() override {
    for (const std::string& leak : leaks()) ADD_FAILURE() << leak;
    for (const std::string& d : left_behind()) ADD_FAILURE() << "the tests left " << d << " behind";
  }
};

// Runs during static initialization, before RUN_ALL_TESTS, as adding an environment requires.
// GoogleTest takes ownership of both objects and deletes them.
const bool leak_check_registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new LeakWatch);
  ::testing::AddGlobalTestEnvironment(new NothingLeftBehind);
  return true;
}();

void remove_tree(const std::string& path) {
  std::error_code failed;
  // The error_code form reports instead of throwing, and a path that does not exist is no error.
  std::filesystem::remove_all(path, failed);
  if (failed) ADD_FAILURE() << "cannot remove " << path << ": " << failed.message();
  if (std::filesystem::exists(path)) ADD_FAILURE() << path << " is still there";
}

ssize_t write_to_full_disk(int, const void*, size_t) {
  // Fails as the system's write does, with -1 and the reason in errno.
  errno = ENOSPC;
  return -1;
}
}  // namespace

full_disk::full_disk() { pc::disk::io.write = write_to_full_disk; }
// Puts back the whole table, so any other call replaced in the meantime is restored too.
full_disk::~full_disk() { pc::disk::io = pc::disk::system_calls; }

void Program::SetUp() {
  // A second SetUp without TearDown, as an older table test may still make,
  // first removes the directory of the case before.
  if (!dir.empty()) Program::TearDown();
  char cwd[4096];
  old_dir = getcwd(cwd, sizeof cwd) ? cwd : "/tmp";
  // mkdtemp writes the chosen name over the X's, so the string must be modifiable. If it fails,
  // dir stays empty and TearDown has nothing to do.
  std::string tmpl = "/tmp/" + own_prefix() + "XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) FAIL() << "cannot make " << tmpl;
  dir = tmpl;
  if (chdir(dir.c_str()) != 0) FAIL() << "cannot enter " << dir;
  // Clears what the shell or an earlier run left, so that run can tell a value set by the test
  // itself.
  unsetenv("VOKAR_UNLOCK");
  give_machine_key();
  restart_program();
}

namespace {
// One key pair for the whole run, as vokar --new-key writes its secret half.
const std::string& run_key() {
  static const std::string key = [] {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    // sodium_init returns 1 when already initialized, so only a negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium does not start");
    crypto_sign_keypair(pk, sk);
    // Two digits a byte and the terminating zero: a 64-byte secret key needs 129 characters.
    char hex[2 * sizeof sk + 1];
    sodium_bin2hex(hex, sizeof hex, sk, sizeof sk);
    return std::string(hex) + "\n";
  }();
  return key;
}
}  // namespace

void Program::give_machine_key() {
  if (own_key_setting) {
    unsetenv("VOKAR_KEY_FILE");
  } else {
    // Readable by all: a test that runs as nobody reads it too.
    std::string name = dir + "/.machine.key";
    write_file(name, run_key());
    ::chmod(name.c_str(), 0644);
    setenv("VOKAR_KEY_FILE", name.c_str(), 1);
  }
  // Saves made before the first run are signed as the program's own are.
  if (!app::read_key_setting()) ADD_FAILURE() << "the machine key is not taken";
}

void Program::TearDown() {
  if (dir.empty()) return;
  // Leaves the directory before removing it, so the process is not left in one that no longer
  // exists.
  if (chdir(old_dir.c_str()) != 0) ADD_FAILURE() << "cannot return to " << old_dir;
  remove_tree(dir);
  dir.clear();
  // The test's own directory is gone by now, so whatever is found is extra. Removing it here keeps
  // LeakWatch, which runs after TearDown, from reporting it again.
  for (const std::string& d : left_behind()) {
    ADD_FAILURE() << "the test left " << d << " behind";
    std::error_code ignored;
    std::filesystem::remove_all(d, ignored);
  }
}

void Program::fresh_program() {
  // The new directory starts without the files of the old one, whereas restart_program keeps them
  // and resets only what is in memory.
  TearDown();
  SetUp();
}

void Program::restart_program() {
  fresh_machine();
}

pcm::outcome Program::run() {
  // A value the test has set is kept. The one set here stays in the environment after the run,
  // until the next SetUp removes it.
  if (!built_in_code && std::getenv("VOKAR_UNLOCK") == nullptr) setenv("VOKAR_UNLOCK", "4082", 1);
  if (built_in_code) unsetenv("VOKAR_UNLOCK");
  return pcm::run(app::main);
}

}  // namespace harness
