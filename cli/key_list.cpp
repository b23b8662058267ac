// Reading the commission's key files.
#include "key_list.h"

#include <cstring>

#include "digests.h"

namespace cli {

namespace {

// The carriage return is among them so that lines ended by CR LF are accepted.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// One line: false when it is neither empty, a comment nor a key; the key
// (or "") in hex.
bool key_of_line(const char* line, std::size_t n, char (&hex)[65]) {
  // True with an empty hex means a line to skip; the caller tells it from a key by hex[0].
  hex[0] = 0;
  std::size_t i = 0;
  while (i < n && blank(line[i])) ++i;
  if (i == n || line[i] == '#') return true;
  // from_hex is not told where the line ends, so 64 characters must be there first.
  if (n - i < 64) return false;
  unsigned char key[32];
  if (!record::from_hex(line + i, key, sizeof key)) return false;
  i += 64;
  if (i < n && !blank(line[i])) return false;  // 65 digits, or a key run into its comment
  // Written back from the bytes, so both cases of the digits give one spelling, as the strcmp in
  // listed needs.
  record::to_hex(key, sizeof key, hex);
  return true;
}

}  // namespace

int listed(const key_list& list, const char* public_key) {
  for (int i = 0; i < list.count; ++i)
    if (std::strcmp(list.keys[i], public_key) == 0) return i;
  return -1;
}

key_list_fault add_keys(const char* text, std::size_t length, const char* from, key_list& list, int& keys,
                        int& bad_line) {
  bad_line = 0;
  keys = 0;
  int number = 0;
  for (std::size_t at = 0; at < length;) {
    const void* end = std::memchr(text + at, '\n', length - at);
    std::size_t n = end == nullptr ? length - at : static_cast<std::size_t>(static_cast<const char*>(end) - (text + at));
    ++number;
    char hex[65];
    if (!key_of_line(text + at, n, hex)) {
      bad_line = number;
      return key_list_fault::bad_line;
    }
    // Counted before the search for a repeat, so keys is what the text holds, not what was added.
    if (hex[0] != 0) ++keys;
    if (hex[0] != 0 && listed(list, hex) < 0) {
      // Reached only by a new key: a full list still accepts repeats.
      if (list.count == max_listed_keys) {
        bad_line = number;
        return key_list_fault::too_many;
      }
      std::memcpy(list.keys[list.count], hex, sizeof hex);
      // Only the pointer is kept, so the file's name must outlive the list.
      list.from[list.count] = from;
      list.signed_by[list.count] = -1;
      ++list.count;
    }
    at += n + 1;
  }
  return key_list_fault::none;
}

}  // namespace cli
