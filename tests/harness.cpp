#include "harness.h"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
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

namespace {

// The operators' messages as a machine in the C locale shows them (in
// Russian), from the catalogue of the build tree, whatever the locale the
// tests were started in; the tests of the English messages set their own.
const bool messages_as_at_a_machine = [] {
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  unsetenv("LANGUAGE");
  setenv("LANG", "C.UTF-8", 1);
  setenv("VOKAR_LOCALEDIR", VOKAR_TEST_LOCALEDIR, 1);
  return true;
}();

}  // namespace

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

unsigned zip_crc32(const std::string& bytes) {
  unsigned crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFu;
}

std::string with_crc(std::string count_text) {
  count_text = count_text.substr(0, count_text.rfind("CRC-32: "));
  char line[32];
  std::snprintf(line, sizeof line, "CRC-32: %08X\r\n", zip_crc32(count_text));
  return count_text + line;
}

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char hex[2 * sizeof digest + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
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

namespace {

const char* const colour_names[16] = {"black",      "blue",        "green",      "cyan",
                                      "red",        "magenta",     "brown",      "light grey",
                                      "dark grey",  "light blue",  "light green", "light cyan",
                                      "light red",  "light magenta", "yellow",   "white"};

// An attribute byte as the legend spells it: "2F white on green", "A4 blinking red on green".
std::string look_name(int a) {
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", a);
  return std::string(hex) + ((a & 0x80) ? " blinking " : " ") + colour_names[a & 15] + " on " +
         colour_names[(a >> 4) & 7];
}

constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// A page's colours as tests/screens/NAME.colours holds them: the legend, a
// line "LETTER LOOK" for each attribute on the page in the order of their
// bytes, an empty line, then a row of letters for each row of cells.
std::string colour_map(int page) {
  bool used[256] = {};
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) used[pcm::attr(page, r, c)] = true;
  char letter_of[256] = {};
  std::string out;
  std::size_t next = 0;
  for (int a = 0; a < 256; ++a)
    if (used[a]) {
      if (next >= sizeof letters - 1) throw std::runtime_error("more colours on a page than letters");
      letter_of[a] = letters[next++];
      out += std::string(1, letter_of[a]) + " " + look_name(a) + "\n";
    }
  out += "\n";
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) out += letter_of[pcm::attr(page, r, c)];
    out += "\n";
  }
  return out;
}

// The attribute of every cell of a .colours file, by its legend; false, with
// the reason, when the file is not one.
bool read_colour_map(const std::string& path, int (&attr)[25][80], std::string& why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = "no expected colours " + path;
    return false;
  }
  int of_letter[128];
  std::fill(std::begin(of_letter), std::end(of_letter), -1);
  std::string line;
  while (std::getline(in, line) && !line.empty()) {
    unsigned a = 0;
    if (line.size() < 4 || line[1] != ' ' || std::sscanf(line.c_str() + 2, "%2X", &a) != 1 ||
        static_cast<unsigned char>(line[0]) >= 128) {
      why = path + ": a legend line that is not \"LETTER XX ...\": " + line;
      return false;
    }
    of_letter[static_cast<unsigned char>(line[0])] = static_cast<int>(a);
  }
  for (int r = 0; r < 25; ++r) {
    if (!std::getline(in, line) || line.size() != 80) {
      why = path + ": row " + std::to_string(r) + " is not 80 letters";
      return false;
    }
    for (int c = 0; c < 80; ++c) {
      unsigned char k = static_cast<unsigned char>(line[static_cast<std::size_t>(c)]);
      attr[r][c] = k < 128 ? of_letter[k] : -1;
      if (attr[r][c] < 0) {
        why = path + ": row " + std::to_string(r) + " has a letter not in the legend: " + line;
        return false;
      }
    }
  }
  return true;
}

std::string screens_dir() { return VOKAR_TEST_SCREENS; }

// The visible rows of a page, trimmed, in UTF-8, one line each.
std::string page_text(int page) {
  std::string out;
  for (int r = 0; r < 25; ++r) out += trimmed(page, r) + "\n";
  return out;
}

// With VOKAR_UPDATE_SCREENS=1: the page is written as NAME instead of
// being compared.
bool updating_screens() {
  const char* v = std::getenv("VOKAR_UPDATE_SCREENS");
  return v != nullptr && std::string(v) == "1";
}

void write_screen(int page, const std::string& name) {
  write_file(screens_dir() + "/" + name + ".txt", page_text(page));
  write_file(screens_dir() + "/" + name + ".colours", colour_map(page));
  std::fprintf(stderr, "wrote tests/screens/%s from page %d\n", name.c_str(), page);
}

// The differences in text of a page from the expected rows; the number of
// rows that differ.
int text_differences(int page, const std::vector<std::string>& want, std::ostream& diff) {
  int differing = 0;
  for (int r = 0; r < 25; ++r) {
    std::string shown = trimmed(page, r);
    if (shown == want[static_cast<std::size_t>(r)]) continue;
    ++differing;
    diff << "\n  row " << r << " from column " << first_difference(want[static_cast<std::size_t>(r)], shown)
         << "\n    expected \"" << want[static_cast<std::size_t>(r)] << "\"\n    shown    \"" << shown << "\"";
  }
  return differing;
}

// The differences in colour, a line for each run of cells of a row that
// differ alike: its columns, its characters, the colour expected and shown.
int colour_differences(int page, const int (&want)[25][80], std::ostream& diff) {
  int differing = 0;
  for (int r = 0; r < 25; ++r) {
    bool row_differs = false;
    for (int c = 0; c < 80;) {
      int shown = pcm::attr(page, r, c);
      if (shown == want[r][c]) {
        ++c;
        continue;
      }
      int end = c;
      while (end < 80 && pcm::attr(page, r, end) == shown && want[r][end] == want[r][c]) ++end;
      diff << "\n  row " << r << ", columns " << c << "-" << end - 1 << " \"" << row(page, r, c, end - c)
           << "\": expected " << look_name(want[r][c]) << ", shown " << look_name(shown);
      row_differs = true;
      c = end;
    }
    differing += row_differs;
  }
  return differing;
}

}  // namespace

::testing::AssertionResult shows_screen(int page, const std::string& name) {
  if (updating_screens()) {
    write_screen(page, name);
    return ::testing::AssertionSuccess();
  }
  const std::string path = screens_dir() + "/" + name;
  std::ifstream in(path + ".txt", std::ios::binary);
  if (!in) return ::testing::AssertionFailure() << "no expected screen " << path << ".txt";
  std::vector<std::string> want;
  for (std::string line; std::getline(in, line);) want.push_back(trimmed(line));
  if (want.size() != 25)
    return ::testing::AssertionFailure() << path << ".txt has " << want.size() << " lines, not 25";
  int want_attr[25][80];
  std::string why;
  if (!read_colour_map(path + ".colours", want_attr, why)) return ::testing::AssertionFailure() << why;
  std::ostringstream text_diff, colour_diff;
  int in_text = text_differences(page, want, text_diff);
  int in_colour = colour_differences(page, want_attr, colour_diff);
  if (in_text == 0 && in_colour == 0) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  failure << "page " << page << " is not tests/screens/" << name << " (VOKAR_UPDATE_SCREENS=1 writes what is shown)";
  if (in_text) failure << "\n text differs in " << in_text << " rows:" << text_diff.str();
  if (in_colour) failure << "\n colours differ in " << in_colour << " rows:" << colour_diff.str();
  return failure;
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
  if (::geteuid() != 0) return scenario();
  if (::chown(dir.c_str(), nobody, nobody) != 0) return "<cannot give the directory to nobody>";
  // The machine key too, which only its owner may read.
  const std::string key = dir + "/.machine.key";
  if (::access(key.c_str(), F_OK) == 0 && ::chown(key.c_str(), nobody, nobody) != 0) return "<cannot give the key to nobody>";
  int fds[2];
  if (::pipe(fds) != 0) return "<no pipe>";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0;
    std::string seen = dropped ? scenario() : "<cannot become nobody>";
    for (std::size_t at = 0; at < seen.size();) {
      ssize_t w = ::write(fds[1], seen.data() + at, seen.size() - at);
      if (w <= 0) break;
      at += static_cast<std::size_t>(w);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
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

const bool leak_check_registered = [] {
  // A directory named for this process before it made any is an earlier
  // process's of the same id, killed before it could remove it: not ours
  // to report.
  for (const std::string& d : left_behind()) {
    std::error_code ignored;
    std::filesystem::remove_all(d, ignored);
  }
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
  std::string tmpl = "/tmp/" + own_prefix() + "XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) FAIL() << "cannot make " << tmpl;
  dir = tmpl;
  if (chdir(dir.c_str()) != 0) FAIL() << "cannot enter " << dir;
  unsetenv("VOKAR_UNLOCK");
  unsetenv("VOKAR_AUDIO");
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
    // Its owner's alone, as the program asks; given to nobody with the
    // directory where a test runs as nobody.
    std::string name = dir + "/.machine.key";
    write_file(name, run_key());
    ::chmod(name.c_str(), 0600);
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
