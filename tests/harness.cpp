#include "harness.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

#include "../platform/cp866.h"
#include "../platform/disk.h"
#include "../tty/tty.h"
#include "../vokar/vokar.h"

namespace harness {

std::string cp(const std::string& u) {
  std::string out;
  std::size_t i = 0;
  while (i < u.size()) {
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
    char32_t g = b < 32 ? char32_t{b} : cp866::glyph[b];
    if (b == 0) g = U'\0';
    if (g < 0x80) {
      out += static_cast<char>(g);
    } else if (g < 0x800) {
      out += static_cast<char>(0xC0 | (g >> 6));
      out += static_cast<char>(0x80 | (g & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (g >> 12));
      out += static_cast<char>(0x80 | ((g >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (g & 0x3F));
    }
  }
  return out;
}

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

int area_attr(int page, int r1, int r2, int c1, int c2) {
  int a = pcm::attr(page, r1, c1);
  for (int r = r1; r <= r2; ++r)
    for (int c = c1; c <= c2; ++c)
      if (pcm::attr(page, r, c) != a) return -1;
  return a;
}

std::string file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary);
  out << bytes;
}

namespace {
ssize_t write_to_full_disk(int, const void*, size_t) {
  errno = ENOSPC;
  return -1;
}
}  // namespace

full_disk::full_disk() { pc::disk::io.write = write_to_full_disk; }
full_disk::~full_disk() { pc::disk::io = pc::disk::system_calls; }

void Program::SetUp() {
  char cwd[4096];
  old_dir = getcwd(cwd, sizeof cwd) ? cwd : "/tmp";
  char tmpl[] = "/tmp/vokar-test-XXXXXX";
  dir = mkdtemp(tmpl);
  if (chdir(dir.c_str()) != 0) FAIL() << "cannot enter " << dir;
  unsetenv("VOKAR_UNLOCK");
  pcm::reset();
  app::reset_store();
  pg_ready = 0;
}

void Program::TearDown() {
  if (chdir(old_dir.c_str()) != 0) return;
  std::string cmd = "rm -rf '" + dir + "'";
  if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
}

pcm::outcome Program::run() { return pcm::run(app::main); }

}  // namespace harness
