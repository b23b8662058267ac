// SHA-256 and hex digits, through libsodium: no cryptography of our own.
#include <sodium.h>

#include "record.h"

namespace app {

// The outcome is kept, so a failed start is not tried again. sodium_init gives 1 when the library
// was already started, hence >= 0.
bool crypto_ready() {
  static int started = 0;  // 0 not tried, 1 ready, -1 failed
  if (started == 0) started = sodium_init() >= 0 ? 1 : -1;
  return started == 1;
}

// Needs room for 2 * length + 1 chars: the byte 0xAF becomes "af", and a zero closes the string.
void to_hex(const unsigned char* bytes, std::size_t length, char* hex) {
  constexpr const char* digits = "0123456789abcdef";
  for (std::size_t i = 0; i < length; ++i) {
    hex[2 * i] = digits[bytes[i] >> 4];
    hex[2 * i + 1] = digits[bytes[i] & 15];
  }
  hex[2 * length] = 0;
}

// Here length counts bytes, not digits. A string too short stops at its closing zero, with the
// bytes before it already written; digits past 2 * length are not looked at.
bool from_hex(const char* hex, unsigned char* bytes, std::size_t length) {
  for (std::size_t i = 0; i < 2 * length; ++i) {
    char h = hex[i];
    int d = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
    if (d < 0) return false;
    if (i % 2 == 0) bytes[i / 2] = static_cast<unsigned char>(d << 4);
    else bytes[i / 2] = static_cast<unsigned char>(bytes[i / 2] | d);
  }
  return true;
}

void sha256_hex(const void* bytes, std::size_t length, digest_hex& hex) {
  unsigned char sum[crypto_hash_sha256_BYTES];
  crypto_ready();
  crypto_hash_sha256(sum, static_cast<const unsigned char*>(bytes), length);
  to_hex(sum, sizeof sum, hex);
}

// Takes the first 16 digits, so hex must hold at least that many: "e3b0c44298fc1c14" gives "E3B0
// C442 98FC 1C14", 19 chars and the zero.
void shown_form(const char* hex, char (&shown)[shown_size]) {
  int o = 0;
  for (int i = 0; i < 16; ++i) {
    if (i > 0 && i % 4 == 0) shown[o++] = ' ';
    char h = hex[i];
    shown[o++] = h >= 'a' && h <= 'f' ? static_cast<char>(h - 'a' + 'A') : h;
  }
  shown[o] = 0;
}

}  // namespace app
