// What the program records for the commission: digests, the ballot's
// fingerprint, the machine key and the event log.
#pragma once

#include <cstddef>

#include "vokar.h"

namespace app {

// ---- Digests (SHA-256, libsodium) -------------------------------------------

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

// ---- The ballot's fingerprint ----------------------------------------------

// SHA-256 of a definition in its canonical form (README: "The ballot's
// fingerprint"): in UTF-8, topic by topic, each title and name with its
// length. Titles and names as the store holds them, in code page 866.
void fingerprint_of(int topics, const short n[max_topics], const char* const titles[max_topics],
                    const char (*names)[max_candidates][name_size], digest_hex& hex);
// Of the ballot in the store.
void ballot_fingerprint(digest_hex& hex);

// The form shown to people: the first 16 hex digits, capitals, in four
// groups ("3F2A 91C0 77DE 0B15").
constexpr int shown_size = 20;
void shown_form(const char* hex, char (&shown)[shown_size]);

}  // namespace app

namespace app {

// ---- The machine key (Ed25519, libsodium) -----------------------------------

constexpr int public_key_hex_size = 65;  // 64 hex digits and the NUL
constexpr int signature_hex_size = 129;  // 128 hex digits and the NUL
// Reads the secret key from the credential vokar.key or VOKAR_KEY_FILE;
// false, with a message on standard error, for a key file that is not right.
bool read_key_setting();
// Whether a secret key was read at start; its public key in hex ("" without).
bool have_machine_key();
const char* machine_public_key();
// The detached signature of the bytes, with the machine key, in hex.
void sign_with_machine_key(const unsigned char* bytes, std::size_t length, char (&signature)[signature_hex_size]);
// Whether the signature (hex) of the bytes holds for the public key (hex).
bool signature_holds(const unsigned char* bytes, std::size_t length, const char* signature, const char* public_key);

// ---- The event log: vokar.log ---------------------------------------------

// SHA-256 of the log's last line, "" while the log has none.
const char* log_head();

}  // namespace app
