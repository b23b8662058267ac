// The system calls through which files are looked at, read, replaced and
// moved aside, and directories listed, gathered so that a test can fail, cut short or cut the power
// at each step in turn. Only the lock file (hold_lock) stays outside: it
// holds no data.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace pc::disk {

struct calls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*write)(int fd, const void* buf, size_t size);
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buf, size_t size);
  int (*fdatasync)(int fd);
  int (*fstat)(int fd, struct stat* st);
  int (*lstat)(const char* path, struct stat* st);
  // A rename that never replaces: EEXIST when `to` is there already.
  int (*rename_noreplace)(const char* from, const char* to);
  int (*faccessat)(int dirfd, const char* path, int mode, int flags);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*ftruncate)(int fd, off_t length);
  // The entries of an open directory, as the kernel gives them (dirent64).
  ssize_t (*getdents)(int fd, void* buf, size_t size);
};

// The calls every file of the program goes through; the system's own unless
// a test has put others here.
extern calls io;
// The system's own.
extern const calls system_calls;

}  // namespace pc::disk
