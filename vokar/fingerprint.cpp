// The ballot's fingerprint: SHA-256 of the definition in one canonical form,
// so that the same ballot typed in, or loaded from a file in either
// encoding, has the same fingerprint on every machine. The form, in UTF-8,
// each line ended by LF:
//   vokar ballot 1
//   topics T
// then for each topic t of 1..T
//   topic t L TITLE            L: the title's length in UTF-8 bytes
//   candidates t C
// and for each of its candidates k of 1..C
//   candidate t.k L NAME
#include <sodium.h>

#include <cstdio>
#include <cstring>

#include "cp866.h"
#include "record.h"

namespace app {

namespace {

void feed(crypto_hash_sha256_state& h, const char* text, std::size_t length) {
  crypto_hash_sha256_update(&h, reinterpret_cast<const unsigned char*>(text), length);
}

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

void feed_word(crypto_hash_sha256_state& h, const char* head, const char* word, int limit) {
  char utf8[3 * name_size], line[64];
  int length = utf8_of(word, limit, utf8);
  feed(h, line, static_cast<std::size_t>(std::snprintf(line, sizeof line, "%s %d ", head, length)));
  feed(h, utf8, static_cast<std::size_t>(length));
  feed(h, "\n", 1);
}

}  // namespace

void fingerprint_of(const ballot_definition& d, digest_hex& hex) {
  int topics = within(d.nspiska, max_topics);
  crypto_ready();
  crypto_hash_sha256_state h;
  crypto_hash_sha256_init(&h);
  char line[64];
  feed(h, line, static_cast<std::size_t>(std::snprintf(line, sizeof line, "vokar ballot 1\ntopics %d\n", topics)));
  for (int t = 0; t < topics; ++t) {
    int count = within(d.n[t], max_candidates);
    std::snprintf(line, sizeof line, "topic %d", t + 1);
    feed_word(h, line, d.zag_spiska[t], title_size - 1);
    feed(h, line, static_cast<std::size_t>(std::snprintf(line, sizeof line, "candidates %d %d\n", t + 1, count)));
    for (int k = 0; k < count; ++k) {
      std::snprintf(line, sizeof line, "candidate %d.%d", t + 1, k + 1);
      feed_word(h, line, d.kand[t][k], name_size - 1);
    }
  }
  unsigned char sum[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&h, sum);
  to_hex(sum, sizeof sum, hex);
}

void ballot_fingerprint(digest_hex& hex) { fingerprint_of(store.definition, hex); }

}  // namespace app
