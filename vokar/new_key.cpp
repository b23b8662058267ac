// vokar --new-key DIR: a new machine key pair in DIR, vokar.key (the secret
// key, mode 0600) and vokar.pub (the public key), each one line of hex
// digits; neither is ever written over. The public key's fingerprint is
// printed, for the commission's records.
#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "record.h"

namespace app {

namespace {

// A new file holding the line; false (errno set) when it is there already
// or cannot be written whole and on the disk.
bool write_new_file(const char* path, const char* line, unsigned mode) {
  int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return false;
  std::size_t length = std::strlen(line);
  bool whole = ::write(fd, line, length) == static_cast<ssize_t>(length) && ::fsync(fd) == 0;
  int saved = errno;
  if (::close(fd) != 0) whole = false;
  if (!whole) {
    ::unlink(path);
    errno = saved;
  }
  return whole;
}

}  // namespace

int new_key(const char* dir) {
  char secret_path[4096], public_path[4096];
  int a = std::snprintf(secret_path, sizeof secret_path, "%s/vokar.key", dir);
  int b = std::snprintf(public_path, sizeof public_path, "%s/vokar.pub", dir);
  if (a <= 0 || b <= 0 || a >= static_cast<int>(sizeof secret_path) || b >= static_cast<int>(sizeof public_path)) {
    std::fputs("vokar: the directory's name is too long\n", stderr);
    return 2;
  }
  if (::access(secret_path, F_OK) == 0 || ::access(public_path, F_OK) == 0) {
    std::fprintf(stderr, "vokar: %s/vokar.key or vokar.pub is there already: a key is never written over\n", dir);
    return 1;
  }
  if (!crypto_ready()) {
    std::fputs("vokar: the cryptography library does not start\n", stderr);
    return 1;
  }
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  char secret_line[2 * sizeof sk + 2], public_line[2 * sizeof pk + 2];
  to_hex(sk, sizeof sk, secret_line);
  std::strcat(secret_line, "\n");
  to_hex(pk, sizeof pk, public_line);
  std::strcat(public_line, "\n");
  sodium_memzero(sk, sizeof sk);
  bool written = write_new_file(secret_path, secret_line, 0600);
  sodium_memzero(secret_line, sizeof secret_line);
  if (!written) {
    std::fprintf(stderr, "vokar: %s: %s\n", secret_path, std::strerror(errno));
    return 1;
  }
  if (!write_new_file(public_path, public_line, 0644)) {
    std::fprintf(stderr, "vokar: %s: %s\n", public_path, std::strerror(errno));
    ::unlink(secret_path);
    return 1;
  }
  char shown[shown_size];
  key_fingerprint(public_line, shown);
  std::printf("vokar: a new key in %s (secret) and %s (public)\nkey fingerprint: %s\n", secret_path, public_path,
              shown);
  return 0;
}

}  // namespace app
