// The commission's list of the machines' public keys (--key FILE, given
// once or more): each file holds keys one a line, as vokar.pub writes one
// and as authorized_keys lists several.
#pragma once

#include <cstddef>

namespace cli {

constexpr int max_listed_keys = 4096;

struct key_list {
  char keys[max_listed_keys][65];  // lowercase hex, each at most once
  const char* from[max_listed_keys];  // the file that listed it
  int count;
  int signed_by[max_listed_keys];  // the count file signed with it (an index), -1 none yet
};

enum class key_list_fault { none, bad_line, too_many };

// Adds the keys of one file's text: on each line 64 hex digits (either
// case), blanks around them and a comment after a blank allowed; empty
// lines and lines beginning with '#' skipped. A key listed again is kept
// once. The keys the text holds in `keys`; on a fault, the line (from 1) in
// bad_line, and the keys before it stay.
key_list_fault add_keys(const char* text, std::size_t length, const char* from, key_list& list, int& keys,
                        int& bad_line);
// The key's index in the list, -1 when it is not listed.
int listed(const key_list& list, const char* public_key);

}  // namespace cli
