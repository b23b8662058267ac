// SHA-256, the fingerprint, keys and signatures, through libsodium; SHA-256
// through libcrypto once a command has loaded it.
#include "digests.h"

#include <dlfcn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>  // the calls' types: the library itself is loaded with dlopen
#include <sodium.h>

#include <cstdio>
#include <cstring>

#include "cp866.h"

namespace record {

static_assert(public_key_size == crypto_sign_PUBLICKEYBYTES && secret_key_size == crypto_sign_SECRETKEYBYTES &&
              signature_hex_size == 2 * crypto_sign_BYTES + 1 && digest_size == crypto_hash_sha256_BYTES);

// sodium_init is cheap once done, and safe to call again.
bool crypto_ready() { return sodium_init() >= 0; }

void to_hex(const unsigned char* bytes, std::size_t length, char* hex) {
  constexpr const char* digits = "0123456789abcdef";
  for (std::size_t i = 0; i < length; ++i) {
    hex[2 * i] = digits[bytes[i] >> 4];
    hex[2 * i + 1] = digits[bytes[i] & 15];
  }
  hex[2 * length] = 0;
}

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

// ---- SHA-256 ----------------------------------------------------------------

static_assert(sizeof(crypto_hash_sha256_state) <= sizeof(sha256_state::sodium) &&
              alignof(crypto_hash_sha256_state) <= alignof(sha256_state));

namespace {

// libcrypto's calls, once loaded; sha256 is null until then.
struct libcrypto_calls {
  decltype(&OPENSSL_init_crypto) init_crypto;
  decltype(&EVP_MD_fetch) md_fetch;
  decltype(&EVP_MD_CTX_new) ctx_new;
  decltype(&EVP_MD_CTX_free) ctx_free;
  decltype(&EVP_DigestInit_ex2) init;
  decltype(&EVP_DigestUpdate) update;
  decltype(&EVP_DigestFinal_ex) final;
  decltype(&EVP_Digest) digest;
  EVP_MD* sha256;
};
libcrypto_calls evp{};

crypto_hash_sha256_state& sodium_of(sha256_state& s) {
  return *reinterpret_cast<crypto_hash_sha256_state*>(s.sodium);
}

template <class F>
bool find(void* lib, const char* name, F& call) {
  call = reinterpret_cast<F>(::dlsym(lib, name));
  return call != nullptr;
}

}  // namespace

bool use_libcrypto_sha256() {
  if (evp.sha256 != nullptr) return true;
  void* lib = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return false;
  libcrypto_calls calls{};
  bool found = find(lib, "OPENSSL_init_crypto", calls.init_crypto) && find(lib, "EVP_MD_fetch", calls.md_fetch) &&
               find(lib, "EVP_MD_CTX_new", calls.ctx_new) && find(lib, "EVP_MD_CTX_free", calls.ctx_free) &&
               find(lib, "EVP_DigestInit_ex2", calls.init) && find(lib, "EVP_DigestUpdate", calls.update) &&
               find(lib, "EVP_DigestFinal_ex", calls.final) && find(lib, "EVP_Digest", calls.digest);
  // No configuration file read: only the default provider's SHA-256 is wanted.
  if (found && calls.init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr) == 1)
    calls.sha256 = calls.md_fetch(nullptr, "SHA256", nullptr);
  // SHA-256 of "abc", as FIPS 180-2 gives it.
  static constexpr unsigned char abc[digest_size] = {
      0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23,
      0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17, 0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
  unsigned char sum[digest_size];
  unsigned int length = 0;
  if (calls.sha256 == nullptr || calls.digest("abc", 3, sum, &length, calls.sha256, nullptr) != 1 ||
      length != digest_size || std::memcmp(sum, abc, sizeof sum) != 0)
    return false;  // the library stays loaded, unused: dlclose of libcrypto is not safe
  evp = calls;
  return true;
}

void sha256_begin(sha256_state& s) {
  s.through_evp = false;
  if (evp.sha256 != nullptr) {
    if (s.evp == nullptr) s.evp = evp.ctx_new();
    s.through_evp = s.evp != nullptr && evp.init(static_cast<EVP_MD_CTX*>(s.evp), evp.sha256, nullptr) == 1;
  }
  if (!s.through_evp) {
    crypto_ready();
    crypto_hash_sha256_init(&sodium_of(s));
  }
}

void sha256_take(sha256_state& s, const void* bytes, std::size_t length) {
  if (s.through_evp) evp.update(static_cast<EVP_MD_CTX*>(s.evp), bytes, length);
  else crypto_hash_sha256_update(&sodium_of(s), static_cast<const unsigned char*>(bytes), length);
}

void sha256_end(sha256_state& s, unsigned char (&sum)[digest_size]) {
  unsigned int length = 0;
  if (s.through_evp) evp.final(static_cast<EVP_MD_CTX*>(s.evp), sum, &length);
  else crypto_hash_sha256_final(&sodium_of(s), sum);
}

void sha256_forget(sha256_state& s) {
  if (s.evp != nullptr) evp.ctx_free(static_cast<EVP_MD_CTX*>(s.evp));
  s.evp = nullptr;
  s.through_evp = false;
}

void sha256_hex(const void* bytes, std::size_t length, digest_hex& hex) {
  unsigned char sum[digest_size];
  unsigned int made = 0;
  if (evp.sha256 == nullptr || evp.digest(bytes, length, sum, &made, evp.sha256, nullptr) != 1) {
    crypto_ready();
    crypto_hash_sha256(sum, static_cast<const unsigned char*>(bytes), length);
  }
  to_hex(sum, sizeof sum, hex);
}

void shown_form(const char* hex, char (&shown)[shown_size]) {
  int o = 0;
  for (int i = 0; i < 16; ++i) {
    if (i > 0 && i % 4 == 0) shown[o++] = ' ';
    char h = hex[i];
    shown[o++] = h >= 'a' && h <= 'f' ? static_cast<char>(h - 'a' + 'A') : h;
  }
  shown[o] = 0;
}

// ---- The fingerprint: SHA-256 of the definition in one canonical form, so
// that the same ballot typed in, or loaded from a file in either encoding,
// has the same fingerprint on every machine. The form, in UTF-8, each line
// ended by LF:
//   vokar ballot 1
//   topics T
// then for each topic t of 1..T
//   topic t L TITLE            L: the title's length in UTF-8 bytes
//   candidates t C
// and for each of its candidates k of 1..C
//   candidate t.k L NAME

namespace {

void feed(sha256_state& h, const char* text, std::size_t length) { sha256_take(h, text, length); }

// A title or a name of code page 866 in UTF-8, at most `limit` bytes of it.
int utf8_of(const char* text, int limit, char* out) {
  int o = 0;
  for (int i = 0; i < limit && text[i] != 0; ++i) {
    const cp866::encoded& g = cp866::utf8_glyph.of[static_cast<unsigned char>(text[i])];
    std::memcpy(out + o, g.bytes, static_cast<std::size_t>(g.length));
    o += g.length;
  }
  return o;
}

// A number's decimal digits at `out`; how many (a fingerprint formats some
// 400 numbers, which snprintf made most of its cost).
int put_number(char* out, int value) {
  char digits[12];
  int n = 0;
  unsigned v = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do digits[n++] = static_cast<char>('0' + v % 10);
  while ((v /= 10) != 0);
  int o = 0;
  if (value < 0) out[o++] = '-';
  while (n > 0) out[o++] = digits[--n];
  return o;
}

int put_text(char* out, const char* text) {
  int n = static_cast<int>(std::strlen(text));
  std::memcpy(out, text, static_cast<std::size_t>(n));
  return n;
}

// "HEAD LENGTH WORD\n"
void feed_word(sha256_state& h, const char* head, int head_length, const char* word, int limit) {
  char utf8[3 * name_size], line[64];
  int length = utf8_of(word, limit, utf8);
  std::memcpy(line, head, static_cast<std::size_t>(head_length));
  int o = head_length;
  line[o++] = ' ';
  o += put_number(line + o, length);
  line[o++] = ' ';
  feed(h, line, static_cast<std::size_t>(o));
  feed(h, utf8, static_cast<std::size_t>(length));
  feed(h, "\n", 1);
}

}  // namespace

void fingerprint_of(const ballot_definition& d, digest_hex& hex) {
  int topic_count = topics(d);
  sha256_state h;
  sha256_begin(h);
  char line[64];
  int o = put_text(line, "vokar ballot 1\ntopics ");
  o += put_number(line + o, topic_count);
  line[o++] = '\n';
  feed(h, line, static_cast<std::size_t>(o));
  for (int t = 0; t < topic_count; ++t) {
    int count = within(d.n[t], max_candidates);
    o = put_text(line, "topic ");
    o += put_number(line + o, t + 1);
    feed_word(h, line, o, d.zag_spiska[t], title_size - 1);
    o = put_text(line, "candidates ");
    o += put_number(line + o, t + 1);
    line[o++] = ' ';
    o += put_number(line + o, count);
    line[o++] = '\n';
    feed(h, line, static_cast<std::size_t>(o));
    o = put_text(line, "candidate ");
    o += put_number(line + o, t + 1);
    line[o++] = '.';
    for (int k = 0; k < count; ++k) {
      int head = o + put_number(line + o, k + 1);
      feed_word(h, line, head, d.kand[t][k], name_size - 1);
    }
  }
  unsigned char sum[digest_size];
  sha256_end(h, sum);
  sha256_forget(h);
  to_hex(sum, sizeof sum, hex);
}

// ---- Keys and signatures ------------------------------------------------------------

void key_fingerprint(const char* public_key, char (&shown)[shown_size]) {
  unsigned char key[public_key_size];
  from_hex(public_key, key, sizeof key);
  digest_hex of_key;
  sha256_hex(key, sizeof key, of_key);
  shown_form(of_key, shown);
}

void new_key_pair(unsigned char (&public_key)[public_key_size], unsigned char (&secret_key)[secret_key_size]) {
  crypto_sign_keypair(public_key, secret_key);
}

bool secret_key_whole(const unsigned char (&secret_key)[secret_key_size], char (&public_hex)[public_key_hex_size]) {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], check[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(pk, check, secret_key);
  bool same = sodium_memcmp(check, secret_key, sizeof check) == 0;
  sodium_memzero(check, sizeof check);
  if (same) to_hex(pk, sizeof pk, public_hex);
  return same;
}

void sign(const unsigned char* bytes, std::size_t length, const unsigned char (&secret_key)[secret_key_size],
          char (&signature)[signature_hex_size]) {
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, bytes, length, secret_key);
  to_hex(sig, sizeof sig, signature);
}

bool signature_holds(const unsigned char* bytes, std::size_t length, const char* signature, const char* public_key) {
  unsigned char sig[crypto_sign_BYTES], pk[crypto_sign_PUBLICKEYBYTES];
  if (!from_hex(signature, sig, sizeof sig) || !from_hex(public_key, pk, sizeof pk) || !crypto_ready()) return false;
  return crypto_sign_verify_detached(sig, bytes, length, pk) == 0;
}

void wipe(void* bytes, std::size_t length) { sodium_memzero(bytes, length); }

}  // namespace record
