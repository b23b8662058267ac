// Which file a path is: through symbolic links, "." and "..", the current
// directory's other names and hard links, so that a setting cannot name
// one of the program's own files under another name.
#include "pc.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pc {
namespace {

char found_name[NAME_MAX + 1];

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The directory part of path (up to its last slash; "." without one) into
// dir, and the last part into base.
void split(const char* path, char* dir, std::size_t dir_size, char* base, std::size_t base_size) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    std::snprintf(dir, dir_size, ".");
    std::snprintf(base, base_size, "%s", path);
  } else {
    int len = static_cast<int>(slash - path);
    std::snprintf(dir, dir_size, "%.*s", len == 0 ? 1 : len, path);
    std::snprintf(base, base_size, "%s", slash + 1);
  }
}

// The directory a path's file is in, or would be created in, and its name
// there: symbolic links followed to the end, even to a file not there yet.
bool where_it_leads(const char* path, struct stat& dir_stat, char* base, std::size_t base_size) {
  static char at[PATH_MAX], resolved[PATH_MAX], dir[PATH_MAX], target[PATH_MAX];
  std::snprintf(at, sizeof at, "%s", path);
  for (int links = 0; links < 40; ++links) {
    if (::realpath(at, resolved) != nullptr) {
      split(resolved, dir, sizeof dir, base, base_size);
      return ::stat(dir, &dir_stat) == 0;
    }
    split(at, dir, sizeof dir, base, base_size);
    struct stat st{};
    if (::lstat(at, &st) != 0 || !S_ISLNK(st.st_mode)) return ::stat(dir, &dir_stat) == 0;
    // A link to nothing yet: where the file would be made.
    ssize_t n = ::readlink(at, target, sizeof target - 1);
    if (n < 0) return false;
    target[n] = 0;
    if (target[0] == '/') std::snprintf(at, sizeof at, "%s", target);
    else if (std::snprintf(at, sizeof at, "%s/%s", dir, target) >= static_cast<int>(sizeof at)) return false;
  }
  return false;
}

}  // namespace

bool is_directory(const char* path) {
  struct stat st{};
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

const char* own_file_at(const char* path, bool (*own)(const char* name)) {
  struct stat here{}, dir{}, it{};
  if (::stat(".", &here) != 0) return nullptr;
  if (where_it_leads(path, dir, found_name, sizeof found_name) && same_file(dir, here) && own(found_name))
    return found_name;
  // Another name of the same file: a hard link.
  if (::stat(path, &it) != 0) return nullptr;
  DIR* d = ::opendir(".");
  if (d == nullptr) return nullptr;
  const char* found = nullptr;
  while (const dirent* e = ::readdir(d)) {
    struct stat st{};
    if (own(e->d_name) && ::stat(e->d_name, &st) == 0 && same_file(st, it)) {
      std::snprintf(found_name, sizeof found_name, "%s", e->d_name);
      found = found_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

}  // namespace pc
