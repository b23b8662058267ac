// Digests, the ballot's fingerprint, keys and signatures (libsodium; SHA-256
// through OpenSSL's libcrypto for the commands that hash much): no
// cryptography of our own.
#pragma once

#include <cstddef>

#include "election.h"

namespace record {

// ---- Digests (SHA-256) --------------------------------------------------------

constexpr int digest_size = 32;
constexpr int digest_hex_size = 2 * digest_size + 1;  // 64 lowercase hex digits and the NUL
using digest_hex = char[digest_hex_size];

// SHA-256 of the bytes, as 64 lowercase hex digits.
void sha256_hex(const void* bytes, std::size_t length, digest_hex& hex);
// Bytes as lowercase hex digits, NUL-terminated (2 * length + 1 bytes).
void to_hex(const unsigned char* bytes, std::size_t length, char* hex);
// 2 * length hex digits (either case) back to bytes; false unless every one is.
bool from_hex(const char* hex, unsigned char* bytes, std::size_t length);
// Makes libsodium ready; false when it cannot start. Called before any use.
bool crypto_ready();

// SHA-256 over bytes given a part at a time. Through libsodium, or, once
// use_libcrypto_sha256 has loaded it, through OpenSSL's libcrypto (its EVP
// interface, which uses the processor's SHA instructions where it has
// them): the same digests either way.
struct sha256_state {
  alignas(16) unsigned char sodium[128];  // libsodium's state
  void* evp = nullptr;                    // libcrypto's EVP_MD_CTX, kept from one digest to the next
  bool through_evp = false;
};
void sha256_begin(sha256_state& s);
void sha256_take(sha256_state& s, const void* bytes, std::size_t length);
void sha256_end(sha256_state& s, unsigned char (&sum)[digest_size]);
// What the state keeps between digests given back, once it is done with.
void sha256_forget(sha256_state& s);
// Loads libcrypto for the SHA-256 that follows (sha256_hex and the above),
// for commands that hash much. Loading it costs about a millisecond, which
// a start of the program does not pay: it stays with libsodium. False when
// libcrypto cannot be loaded, or does not give SHA-256's known digest: then
// libsodium goes on doing it.
bool use_libcrypto_sha256();

// ---- The ballot's fingerprint ------------------------------------------------------

// SHA-256 of a definition in its canonical form (vokar(5): "THE
// BALLOT'S FINGERPRINT"): in UTF-8, topic by topic, each title and name with
// its length. Titles and names as a ballot holds them, in code page 866.
void fingerprint_of(const ballot_definition& d, digest_hex& hex);

// The form shown to people: the first 16 hex digits, capitals, in four
// groups ("3F2A 91C0 77DE 0B15").
constexpr int shown_size = 20;
void shown_form(const char* hex, char (&shown)[shown_size]);

// ---- Keys and signatures (Ed25519) -------------------------------------------------

constexpr int public_key_size = 32;
constexpr int secret_key_size = 64;  // libsodium's: the seed, then the public key
constexpr int public_key_hex_size = 2 * public_key_size + 1;
constexpr int signature_hex_size = 129;  // 128 hex digits and the NUL

// The public key's fingerprint as shown to people (from its 64 hex digits).
void key_fingerprint(const char* public_key, char (&shown)[shown_size]);
// A new key pair.
void new_key_pair(unsigned char (&public_key)[public_key_size], unsigned char (&secret_key)[secret_key_size]);
// Whether the secret key's public half is the one of its seed (a key cut or
// mixed is not); the public key in hex when it is.
bool secret_key_whole(const unsigned char (&secret_key)[secret_key_size], char (&public_hex)[public_key_hex_size]);
// The detached signature of the bytes, in hex.
void sign(const unsigned char* bytes, std::size_t length, const unsigned char (&secret_key)[secret_key_size],
          char (&signature)[signature_hex_size]);
// Whether the signature (hex) of the bytes holds for the public key (hex).
bool signature_holds(const unsigned char* bytes, std::size_t length, const char* signature, const char* public_key);
// Secrets wiped where the compiler cannot leave them.
void wipe(void* bytes, std::size_t length);

}  // namespace record
