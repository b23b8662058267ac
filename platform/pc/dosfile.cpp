// DOS text files: a line end is stored as 13 10 and read back as one; a byte
// 26 ends the file on reading. Only regular files are read. A file written
// goes to a temporary file beside it, which replaces the file only when it
// is closed with every byte written and on the disk; until then, and if
// anything fails, the file keeps what it held.
#include "model.h"
#include "disk.h"
#include "pc.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace pc::disk {
namespace {
int sys_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int sys_rename_noreplace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
}  // namespace
const calls system_calls = {sys_open,   ::write, ::fsync, ::rename,             ::unlink,    ::close, ::read,
                            ::fdatasync, ::fstat, ::lstat, sys_rename_noreplace, ::faccessat, ::lseek, ::ftruncate,
                            ::getdents64};
calls io = system_calls;
}  // namespace pc::disk

namespace pc {
namespace {

using disk::io;
constexpr int name_max = 240;

constexpr int max_files = 8;
constexpr unsigned char ctrl_z = 26;

struct dos_file {
  FILE* stream;  // null while the slot is free
  int fd;
  bool at_end;       // a byte 26 was read
  bool read_failed;
  int read_errno;    // why, for the reader to name
  bool writing;
  bool write_failed;  // a byte did not reach the temporary file
  bool abandoned;     // to be discarded when closed
  char name[name_max + 1];  // the file that a written one replaces
  char temp[name_max + 8];
  unsigned char in[512];  // bytes read ahead, so that 13 10 can be seen whole
  int pos, len;
};

dos_file files[max_files];

bool write_all(int fd, const char* buf, size_t n) {
  while (n > 0) {
    ssize_t w = io.write(fd, buf, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    buf += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// A byte of text as it is stored: a line end as 13 10. The bytes it takes.
int stored_form(char c, char* out) {
  int n = 0;
  if (c == '\n') out[n++] = '\r';
  out[n++] = c;
  return n;
}

ssize_t file_write(void* cookie, const char* buf, size_t size) {
  auto* f = static_cast<dos_file*>(cookie);
  if (f->write_failed) return -1;
  char out[512];
  size_t o = 0;
  for (size_t i = 0; i < size; ++i) {
    if (o + 2 > sizeof out) {
      if (!write_all(f->fd, out, o)) {
        f->write_failed = true;
        return -1;
      }
      o = 0;
    }
    o += static_cast<size_t>(stored_form(buf[i], out + o));
  }
  if (!write_all(f->fd, out, o)) {
    f->write_failed = true;
    return -1;
  }
  return static_cast<ssize_t>(size);
}

bool refill(dos_file* f) {
  if (f->pos < f->len) return true;
  f->pos = f->len = 0;
  for (;;) {
    ssize_t got = io.read(f->fd, f->in, sizeof f->in);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      f->read_failed = true;
      f->read_errno = errno;
    }
    if (got <= 0) return false;
    f->len = static_cast<int>(got);
    return true;
  }
}

ssize_t file_read(void* cookie, char* buf, size_t size) {
  auto* f = static_cast<dos_file*>(cookie);
  size_t o = 0;
  while (o < size && !f->at_end && refill(f)) {
    unsigned char c = f->in[f->pos++];
    if (c == ctrl_z) {
      f->at_end = true;
      break;
    }
    if (c == '\r' && refill(f) && f->in[f->pos] == '\n') continue;
    buf[o++] = static_cast<char>(c);
  }
  if (o == 0 && f->read_failed) {
    errno = f->read_errno;
    return -1;
  }
  return static_cast<ssize_t>(o);
}

// The directory that holds a file, fsync'd so that a rename in it lasts.
bool sync_directory_of(const char* name) {
  char dir[name_max + 1];
  const char* slash = std::strrchr(name, '/');
  if (slash == nullptr) std::strcpy(dir, ".");
  else if (slash == name) std::strcpy(dir, "/");
  else {
    std::memcpy(dir, name, static_cast<size_t>(slash - name));
    dir[slash - name] = 0;
  }
  int fd = io.open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  bool synced = io.fsync(fd) == 0;
  return io.close(fd) == 0 && synced;
}

// The temporary file on the disk, then in the place of the file, then the
// rename on the disk; anything short of that leaves the file as it was.
bool commit(dos_file* f) {
  bool kept = !f->abandoned && !f->write_failed && io.fsync(f->fd) == 0;
  if (io.close(f->fd) != 0) kept = false;
  if (kept && io.rename(f->temp, f->name) == 0) return sync_directory_of(f->name);
  io.unlink(f->temp);
  return false;
}

int file_close(void* cookie) {
  auto* f = static_cast<dos_file*>(cookie);
  bool good = f->writing ? commit(f) : io.close(f->fd) == 0;
  f->stream = nullptr;
  f->fd = -1;
  return good ? 0 : -1;
}

dos_file* slot_of(FILE* stream) {
  if (stream == nullptr) return nullptr;
  for (dos_file& f : files)
    if (f.stream == stream) return &f;
  return nullptr;
}

// Opened without waiting, so that a named pipe that nobody serves cannot
// hold the program and its results; anything but a regular file is refused.
int open_for_reading(const char* name) {
  int fd = io.open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0) return -1;
  struct stat st{};
  if (io.fstat(fd, &st) != 0) {
    // A file that cannot be looked at may be good: it is not refused as one
    // that is not a regular file.
    int why = errno;
    io.close(fd);
    errno = why;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    io.close(fd);
    errno = EINVAL;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Only a regular file that may be written, or a link, which is replaced
// and never written through, is replaced; nothing else is in the way.
bool may_replace(const char* name) {
  struct stat st{};
  if (io.lstat(name, &st) != 0) return errno == ENOENT;
  if (S_ISLNK(st.st_mode)) return true;
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  return io.faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) == 0;
}

// A new file of its own: never a file, a link or a device that is there
// already. One left behind by a run that was cut short is taken away first.
int open_temporary(const char* temp, unsigned permissions) {
  constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  int fd = io.open(temp, flags, permissions);
  if (fd < 0 && errno == EEXIST && io.unlink(temp) == 0) fd = io.open(temp, flags, permissions);
  return fd;
}

int lock_fd = -1;

// The id the holder of a lock wrote into its file; it writes it just after
// it took the lock, so a moment is allowed for that.
int holder_of(int fd) {
  for (int tries = 0; tries < 50; ++tries) {
    char text[16] = {};
    ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    int pid = 0;
    if (got > 0 && std::sscanf(text, "%d", &pid) == 1 && pid > 0) return pid;
    timespec moment{0, 10 * 1000 * 1000};
    ::nanosleep(&moment, nullptr);
  }
  return -1;
}

}  // namespace

// The lock file holds no data: it stays out of the table of calls, and out
// of what a test does to the files there.
int hold_lock(const char* name) {
  if (lock_fd >= 0) ::close(lock_fd);
  lock_fd = -1;
  int fd = ::open(name, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (fd < 0) {
    int why = errno;
    if (::faccessat(AT_FDCWD, ".", W_OK, AT_EACCESS) != 0) return 0;
    errno = why;
    return -2;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int why = errno;
    int holder = why == EWOULDBLOCK ? holder_of(fd) : -2;
    ::close(fd);
    errno = why;
    return holder;
  }
  // Always as wide, written over the last holder's: cutting the file first
  // would cost a journal transaction at every start.
  char text[16];
  int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
  if (::pwrite(fd, text, static_cast<size_t>(length), 0) != length) {
    int why = errno;
    ::close(fd);
    errno = why;
    return -2;
  }
  lock_fd = fd;
  return 0;
}

FILE* fopen(const char* name, const char* mode, unsigned permissions) {
  bool writing = std::strcmp(mode, "w") == 0;
  if ((!writing && std::strcmp(mode, "r") != 0) || std::strlen(name) > name_max) {
    errno = EINVAL;
    return nullptr;
  }
  dos_file* f = nullptr;
  for (dos_file& slot : files)
    if (slot.stream == nullptr) {
      f = &slot;
      break;
    }
  if (f == nullptr) {
    errno = EMFILE;
    return nullptr;
  }
  std::strcpy(f->name, name);
  std::snprintf(f->temp, sizeof f->temp, "%s.tmp", name);
  if (writing && !may_replace(name)) return nullptr;
  int fd = writing ? open_temporary(f->temp, permissions) : open_for_reading(name);
  if (fd < 0) return nullptr;
  f->fd = fd;
  f->writing = writing;
  f->at_end = f->read_failed = f->write_failed = f->abandoned = false;
  f->read_errno = 0;
  f->pos = f->len = 0;
  cookie_io_functions_t cookie{};
  if (writing) cookie.write = file_write;
  else cookie.read = file_read;
  cookie.close = file_close;
  FILE* stream = fopencookie(f, writing ? "w" : "r", cookie);
  if (stream == nullptr) {
    io.close(fd);
    if (writing) io.unlink(f->temp);
    return nullptr;
  }
  f->stream = stream;
  return stream;
}

bool rename(const char* from, const char* to, bool keep_existing) {
  int renamed = keep_existing ? io.rename_noreplace(from, to) : io.rename(from, to);
  if (renamed != 0) return false;
  sync_directory_of(to);
  return true;
}

bool exists(const char* name, bool through_links) {
  struct stat st{};
  return through_links ? io.faccessat(AT_FDCWD, name, F_OK, 0) == 0 : io.lstat(name, &st) == 0;
}

bool each_name(void (*seen)(const char* name, void* context), void* context) {
  int fd = io.open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  alignas(dirent64) static char entries[8192];
  bool whole = true;
  for (;;) {
    ssize_t got = io.getdents(fd, entries, sizeof entries);
    if (got <= 0) {
      whole = got == 0;
      break;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      seen(entry->d_name, context);
      at += entry->d_reclen;
    }
  }
  io.close(fd);
  return whole;
}

namespace {
// CRC-32 eight bytes a step ("slicing by eight"): v[k][b] is the CRC of
// byte b followed by k zero bytes.
struct crc_table {
  unsigned v[8][256];
  constexpr crc_table() : v() {
    for (unsigned i = 0; i < 256; ++i) {
      unsigned c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      v[0][i] = c;
    }
    for (unsigned i = 0; i < 256; ++i)
      for (int k = 1; k < 8; ++k) v[k][i] = (v[k - 1][i] >> 8) ^ v[0][v[k - 1][i] & 0xFF];
  }
};
constexpr crc_table crc_of_byte;

unsigned crc_of_bytes(unsigned crc, const unsigned char* p, std::size_t n) {
  const auto& t = crc_of_byte.v;
  for (; n >= 8; p += 8, n -= 8) {
    unsigned lo = crc ^ (p[0] | p[1] << 8 | p[2] << 16 | static_cast<unsigned>(p[3]) << 24);
    unsigned hi = p[4] | p[5] << 8 | p[6] << 16 | static_cast<unsigned>(p[7]) << 24;
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
          t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  for (; n > 0; ++p, --n) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc;
}
}  // namespace

int stored_bytes(const char* text, int length, char* out, int size) {
  int o = 0;
  for (int i = 0; i < length; ++i) {
    if (o + 2 > size) return -1;
    o += stored_form(text[i], out + o);
  }
  return o;
}

unsigned stored_crc32(const char* text, int length) {
  // Run by run between line ends, each line end as stored_form stores it.
  unsigned crc = 0xFFFFFFFFu;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  for (std::size_t left = length > 0 ? static_cast<std::size_t>(length) : 0; left > 0;) {
    const auto* end = static_cast<const unsigned char*>(std::memchr(p, '\n', left));
    std::size_t run = end != nullptr ? static_cast<std::size_t>(end - p) : left;
    crc = crc_of_bytes(crc, p, run);
    p += run;
    left -= run;
    if (left > 0) {
      char stored[2];
      int n = stored_form('\n', stored);
      crc = crc_of_bytes(crc, reinterpret_cast<const unsigned char*>(stored), static_cast<std::size_t>(n));
      ++p;
      --left;
    }
  }
  return crc ^ 0xFFFFFFFFu;
}

int text_of_stored(const char* bytes, int length, char* out, int size) {
  int o = 0;
  for (int i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == ctrl_z) break;
    if (c == '\r' && i + 1 < length && bytes[i + 1] == '\n') continue;
    if (o == size) return -1;
    out[o++] = static_cast<char>(c);
  }
  return o;
}

void fabandon(FILE* stream) {
  dos_file* f = slot_of(stream);
  if (f == nullptr) return;
  f->abandoned = true;
  std::fclose(stream);
}

int fclose(FILE* stream) {
  if (stream == nullptr) return 0;
  if (stream == conout || stream == prn) return std::fflush(stream);
  if (slot_of(stream) == nullptr) return 0;
  return std::fclose(stream);
}

// ---- A log: appended to, never rewritten -----------------------------------

int open_log(const char* name, unsigned permissions) {
  if (std::strlen(name) > name_max) {
    errno = EINVAL;
    return -1;
  }
  constexpr int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = io.open(name, flags, 0);
  if (fd < 0 && errno == ENOENT) {
    // A new log's name must last as its lines do.
    fd = io.open(name, flags | O_CREAT | O_EXCL, permissions);
    if (fd >= 0) sync_directory_of(name);
  }
  if (fd < 0) return -1;
  struct stat st{};
  if (io.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    io.close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

bool append_to_log(int fd, const char* bytes, size_t length) {
  off_t before = io.lseek(fd, 0, SEEK_END);
  if (write_all(fd, bytes, length)) return true;
  // A line written in part is no line: cut it off again, so that the next
  // one starts where it should.
  if (before >= 0 && io.ftruncate(fd, before) != 0) {
  }
  return false;
}

bool sync_log(int fd) { return io.fdatasync(fd) == 0; }

// A look that fails for another reason than a name gone tells nothing: the
// log is taken to be where it was.
bool log_still_at(int fd, const char* name) {
  struct stat open_file{}, at_name{};
  if (io.fstat(fd, &open_file) != 0) return true;
  if (open_file.st_nlink == 0) return false;
  if (io.lstat(name, &at_name) != 0) return errno != ENOENT && errno != ENOTDIR;
  return open_file.st_dev == at_name.st_dev && open_file.st_ino == at_name.st_ino;
}

void close_log(int fd) {
  if (fd >= 0) io.close(fd);
}

int open_to_read(const char* name) { return open_for_reading(name); }

int read_raw(int fd, void* into, int size) {
  for (;;) {
    ssize_t got = io.read(fd, into, static_cast<size_t>(size));
    if (got < 0 && errno == EINTR) continue;
    return static_cast<int>(got);
  }
}

bool seek_raw(int fd, long long offset) { return io.lseek(fd, static_cast<off_t>(offset), SEEK_SET) == offset; }

long long raw_size(int fd) {
  struct stat st{};
  return io.fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

int raw_permissions(int fd) {
  struct stat st{};
  return io.fstat(fd, &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

bool raw_identity(int fd, unsigned long long& device, unsigned long long& inode) {
  struct stat st{};
  if (io.fstat(fd, &st) != 0) return false;
  device = static_cast<unsigned long long>(st.st_dev);
  inode = static_cast<unsigned long long>(st.st_ino);
  return true;
}

void close_raw(int fd) {
  if (fd >= 0) io.close(fd);
}

bool write_new(const char* name, const char* bytes, int length, unsigned permissions) {
  int fd = io.open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, permissions);
  if (fd < 0) return false;
  bool whole = write_all(fd, bytes, static_cast<size_t>(length)) && io.fsync(fd) == 0;
  int why = errno;
  if (io.close(fd) != 0) whole = false;
  if (!whole) {
    io.unlink(name);
    errno = why;
  }
  return whole;
}

bool remove(const char* name) { return io.unlink(name) == 0; }

// A file still being written when the program ends is not complete.
void close_all_streams() {
  for (dos_file& f : files)
    if (f.stream != nullptr) fabandon(f.stream);
  if (conout) std::fflush(conout);
  printer_close();
}

}  // namespace pc
