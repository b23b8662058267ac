// The terminal's key decoder: the bytes a terminal sends for a key, turned
// into the PC's key codes. The sequences are data, held in a table filled
// from terminfo first and then from the sequences that common terminals send
// (xterm, tmux, GNU screen, the Linux console, rxvt), so that a key works even
// where terminfo does not describe it (kLFT5 and kRIT5, for instance).
#pragma once

namespace term {

// A key as the PC keyboard gives it.
struct key {
  int code;       // a character 0 to 255 (code page 866), or the scan code of an extended key
  bool extended;  // a key with no character: cursor, editing and function keys
  bool ctrl;      // a Ctrl key was held
};

constexpr int max_sequence = 15;
constexpr int max_sequences = 640;

struct key_sequence {
  char bytes[max_sequence + 1];
  int length;
  bool ignored;  // a key of no use to the program: the bytes are dropped
  key code;
};

// Where each sequence stands, by a hash of its bytes: a start fills the
// table with hundreds of them, and each must be looked for first.
constexpr int index_slots = 1024;
static_assert(index_slots > max_sequences);

struct key_table {
  key_sequence entries[max_sequences];
  int count;
  short index[index_slots];  // an entry's position plus one; 0 for none
};

// Adds a sequence that starts with Esc; one already in the table keeps its
// meaning. False when it is not added.
bool add_sequence(key_table& table, const char* bytes, key code, bool ignored = false);

// The terminal's own key strings, by terminfo capability name; lookup gives
// null for a capability the terminal lacks.
void add_terminfo_sequences(key_table& table, const char* (*lookup)(const char* capability));

// What common terminals send: cursor, editing and function keys in their
// normal, application and modified forms.
void add_builtin_sequences(key_table& table);

struct decoded {
  int used;     // bytes taken from the input; 0 while more are needed to decide
  bool is_key;  // false: the bytes mean nothing to the program and are dropped
  key code;
};

// Decodes the first key of the bytes received so far. settled says that no
// more bytes are coming soon (the Esc delay has passed): a lone Esc is then
// the Esc key, and an unfinished sequence is dropped.
decoded decode(const key_table& table, const unsigned char* in, int length, bool settled);

// How long bytes that may begin a key's sequence wait for the rest before a
// lone Esc is taken as the Esc key. Over ssh (its variables set) network
// delays can split a sequence, and the wait is that of tmux's own
// escape-time; Esc's one action in the booth, casting, loses nothing by it.
constexpr int local_esc_delay_ms = 50;
constexpr int remote_esc_delay_ms = 500;
int esc_delay_ms(const char* (*environment)(const char* name));

}  // namespace term
