#include "common.h"

#include "disk.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <unistd.h>
#include <vector>

#include "../tests/fresh_machine.h"
#include "tty.h"
#include "vokar.h"

namespace fuzz {

namespace {

std::string private_dir;
std::vector<scripted_key> script;

// Whatever the program left in its directory (the directory is the fuzzer's
// own): the count and its ended and damaged copies, the log, the lock, the
// reports, and any name it may come to write.
void remove_program_files() {
  DIR* dir = ::opendir(".");
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) ::unlink(entry->d_name);
  ::closedir(dir);
}

void remove_private_dir() {
  if (private_dir.empty() || ::chdir(private_dir.c_str()) != 0) return;
  remove_program_files();
  if (::chdir("/") == 0) ::rmdir(private_dir.c_str());
}

}  // namespace

namespace {

std::vector<std::string> absolute_args;
std::vector<char*> new_argv;

std::string absolute(const std::string& start, const std::string& path) {
  return path.empty() || path[0] == '/' ? path : start + "/" + path;
}

void make_paths_absolute(int* argc, char*** argv) {
  char buf[4096];
  if (::getcwd(buf, sizeof buf) == nullptr) return;
  const std::string start = buf;
  static const char* const path_flags[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict=",
                                           "-merge_control_file=", "-seed_inputs="};
  bool has_prefix = false;
  for (int i = 0; i < *argc; ++i) {
    std::string a = (*argv)[i];
    if (i > 0 && !a.empty() && a[0] != '-') a = absolute(start, a);
    for (const char* flag : path_flags)
      if (a.rfind(flag, 0) == 0) {
        a = flag + absolute(start, a.substr(std::strlen(flag)));
        has_prefix = has_prefix || std::strcmp(flag, "-artifact_prefix=") == 0;
      }
    absolute_args.push_back(a);
  }
  if (!has_prefix) absolute_args.push_back("-artifact_prefix=" + start + "/");
  for (std::string& a : absolute_args) new_argv.push_back(a.data());
  new_argv.push_back(nullptr);
  *argc = static_cast<int>(absolute_args.size());
  *argv = new_argv.data();
}

}  // namespace

void enter_private_dir(int* argc, char*** argv) {
  make_paths_absolute(argc, argv);
  // Under $TMPDIR when given: a finding ends the fuzzer at once, with no
  // chance to remove the directory, so run.sh puts it where it cleans up.
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/vokar-fuzz-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) {
    std::perror("vokar fuzz: private directory");
    std::abort();
  }
  private_dir = tmpl;
  std::atexit(remove_private_dir);
  // What reaches the disk is the crash tests' part; here neither sync need wait.
  pc::disk::io.fsync = [](int) { return 0; };
  pc::disk::io.fdatasync = [](int) { return 0; };
  ::unsetenv("VOKAR_UNLOCK");
}

void fresh_start() {
  // Entered with the first input, not before: with -fork the first process
  // only starts others, by a name that may be relative to where it began.
  static bool entered = false;
  if (!entered) {
    if (::chdir(private_dir.c_str()) != 0) {
      std::perror("vokar fuzz: private directory");
      std::abort();
    }
    entered = true;
  }
  // Nothing of the input before: no file, no count left on disk.
  remove_program_files();
  fresh_machine();
  script.clear();
}

std::size_t script_keys(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && i + 1 < size) {
      int s = data[++i];
      script.push_back({s & 0x7F, true, (s & 0x80) != 0});
      pcm::ext(s & 0x7F, (s & 0x80) != 0);
    } else {
      script.push_back({data[i], false, false});
      pcm::key(data[i]);
    }
  }
  return script.size();
}

scripted_key key_at(std::size_t index) {
  return index < script.size() ? script[index] : scripted_key{-1, false, false};
}

void violation(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::fputs("\nVIOLATION: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
  std::abort();
}

std::string cells(int page, int row, int col, int count) { return pcm::text(page, row, col, count); }

}  // namespace fuzz
