// DOS text files: a line end is stored as 13 10 and read back as one; a byte
// 26 ends the file on reading.
#include "backend.h"
#include "pc.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pc {
namespace {

constexpr int max_files = 8;
constexpr unsigned char ctrl_z = 26;

struct dos_file {
  FILE* stream;  // null while the slot is free
  int fd;
  bool at_end;       // a byte 26 was read
  bool read_failed;
  unsigned char in[512];  // bytes read ahead, so that 13 10 can be seen whole
  int pos, len;
};

dos_file files[max_files];

bool write_all(int fd, const char* buf, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, buf, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    buf += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

ssize_t file_write(void* cookie, const char* buf, size_t size) {
  auto* f = static_cast<dos_file*>(cookie);
  char out[512];
  size_t o = 0;
  for (size_t i = 0; i < size; ++i) {
    if (o + 2 > sizeof out) {
      if (!write_all(f->fd, out, o)) return -1;
      o = 0;
    }
    if (buf[i] == '\n') out[o++] = '\r';
    out[o++] = buf[i];
  }
  if (!write_all(f->fd, out, o)) return -1;
  return static_cast<ssize_t>(size);
}

bool refill(dos_file* f) {
  if (f->pos < f->len) return true;
  f->pos = f->len = 0;
  for (;;) {
    ssize_t got = ::read(f->fd, f->in, sizeof f->in);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) f->read_failed = true;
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
  if (o == 0 && f->read_failed) return -1;
  return static_cast<ssize_t>(o);
}

int file_close(void* cookie) {
  auto* f = static_cast<dos_file*>(cookie);
  int rc = ::close(f->fd);
  f->stream = nullptr;
  f->fd = -1;
  return rc == 0 ? 0 : -1;
}

dos_file* slot_of(FILE* stream) {
  if (stream == nullptr) return nullptr;
  for (dos_file& f : files)
    if (f.stream == stream) return &f;
  return nullptr;
}

}  // namespace

FILE* fopen(const char* name, const char* mode) {
  bool writing = std::strcmp(mode, "w") == 0;
  if (!writing && std::strcmp(mode, "r") != 0) {
    errno = EINVAL;
    return nullptr;
  }
  dos_file* free_slot = nullptr;
  for (dos_file& f : files)
    if (f.stream == nullptr) {
      free_slot = &f;
      break;
    }
  if (free_slot == nullptr) {
    errno = EMFILE;
    return nullptr;
  }
  // Opened without waiting, so that a named pipe that nobody serves is
  // refused (for writing) or reads as empty, instead of holding the program
  // and its results for ever; then read and written as usual.
  int fd = writing ? ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666)
                   : ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  free_slot->fd = fd;
  free_slot->at_end = free_slot->read_failed = false;
  free_slot->pos = free_slot->len = 0;
  cookie_io_functions_t io{};
  if (writing) io.write = file_write;
  else io.read = file_read;
  io.close = file_close;
  FILE* stream = fopencookie(free_slot, writing ? "w" : "r", io);
  if (stream == nullptr) {
    ::close(fd);
    return nullptr;
  }
  free_slot->stream = stream;
  return stream;
}

int fclose(FILE* stream) {
  if (stream == nullptr) return 0;
  if (stream == conout || stream == prn) return std::fflush(stream);
  if (slot_of(stream) == nullptr) return 0;
  return std::fclose(stream);
}

void close_all_streams() {
  for (dos_file& f : files)
    if (f.stream != nullptr) std::fclose(f.stream);
  if (conout) std::fflush(conout);
  printer_close();
}

}  // namespace pc
