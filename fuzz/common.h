// What every fuzzer shares: a private directory, a fresh machine and store
// for each input, keys decoded from bytes, and a loud end on a violation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// The process is to work in a temporary directory of its own, removed at
// exit. libFuzzer's paths (corpus directories, inputs, the dictionary, where
// findings go) are made absolute, so that they keep their meaning there.
void enter_private_dir(int* argc, char*** argv);

// In the private directory, a freshly booted machine and a freshly loaded
// program, and no vokar.dat or vokar.rep left behind by the input before.
void fresh_start();

// Bytes as keys: 0 followed by s is an extended key with scan code s & 127,
// Ctrl held when s & 128; any other byte is a plain key. Returns how many
// keys went into the script.
std::size_t script_keys(const std::uint8_t* data, std::size_t size);

// The key that the script holds at an index, as script_keys put it there.
struct scripted_key {
  int code;
  bool extended;
  bool ctrl;
};
scripted_key key_at(std::size_t index);

// Prints what was broken and aborts, so that libFuzzer keeps the input.
[[noreturn]] void violation(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The cells of a page as code page 866 bytes, from a column on.
std::string cells(int page, int row, int col, int count);

}  // namespace fuzz
