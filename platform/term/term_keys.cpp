// The key decoder and its tables.
#include "term_keys.h"

#include <cstring>

#include "cp866.h"
#include "keyboard.h"

namespace term {
namespace {

constexpr unsigned char esc = 0x1B;

// A key of the PC keyboard with the scan codes it gives alone, with Ctrl and
// with Shift. Ctrl+Up, Ctrl+Down, Ctrl+Ins and Ctrl+Del, which the PC's
// classic keyboard services do not know, give the key's own code, with the
// Ctrl flag telling them apart.
struct pc_key {
  int scan, ctrl_scan, shift_scan;
};

namespace scan = pc::scan;
constexpr pc_key same_with_any(int code) { return {code, code, code}; }
constexpr pc_key up = same_with_any(scan::up), down = same_with_any(scan::down);
constexpr pc_key left{scan::left, scan::ctrl_left, scan::left}, right{scan::right, scan::ctrl_right, scan::right};
constexpr pc_key home{scan::home, scan::ctrl_home, scan::home}, end{scan::end, scan::ctrl_end, scan::end};
constexpr pc_key pgup{scan::pgup, scan::ctrl_pgup, scan::pgup}, pgdn{scan::pgdn, scan::ctrl_pgdn, scan::pgdn};
constexpr pc_key ins = same_with_any(scan::ins), del = same_with_any(scan::del);
constexpr pc_key f(int n) { return {scan::f1 + n - 1, scan::ctrl_f1 + n - 1, scan::shift_f1 + n - 1}; }
constexpr pc_key fkey[12] = {f(1), f(2), f(3), f(4), f(5), f(6), f(7), f(8), f(9), f(10),
                             {scan::f11, scan::ctrl_f11, scan::shift_f11},
                             {scan::f12, scan::ctrl_f12, scan::shift_f12}};
static_assert(fkey[9].scan == scan::f10);

key plain(const pc_key& k) { return {k.scan, true, false}; }
key with_ctrl(const pc_key& k) { return {k.ctrl_scan, true, true}; }
key char_key(int c) { return {c, false, false}; }

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta). Alt and
// Meta combinations mean nothing to the program; the table lists the
// parameters 2 to 8, and those with Meta are dropped like any sequence it
// lacks.
bool modified(const pc_key& k, int parameter, key& out) {
  int bits = parameter - 1;
  if (bits & (2 | 8)) return false;
  if (bits & 4) out = with_ctrl(k);
  else if (bits & 1) out = {k.shift_scan, true, false};
  else out = plain(k);
  return true;
}

// Keys that end in a letter: ESC [ X, ESC O X, ESC [ 1 ; m X.
struct letter_key {
  char final;
  const pc_key* k;
  bool csi_plain;  // ESC [ X is sent too (F1 to F4 come only as ESC O X)
};
constexpr letter_key letter_keys[] = {
    {'A', &up, true},      {'B', &down, true},    {'C', &right, true},   {'D', &left, true},
    {'H', &home, true},    {'F', &end, true},     {'P', &fkey[0], false}, {'Q', &fkey[1], false},
    {'R', &fkey[2], false}, {'S', &fkey[3], false},
};

// Keys that end in a tilde: ESC [ n ~ and ESC [ n ; m ~, and rxvt's
// ESC [ n ^ (Ctrl), ESC [ n $ (Shift), ESC [ n @ (Ctrl+Shift).
struct numbered_key {
  int number;
  const pc_key* k;
};
constexpr numbered_key numbered_keys[] = {
    {1, &home},     {2, &ins},      {3, &del},      {4, &end},      {5, &pgup},
    {6, &pgdn},     {7, &home},     {8, &end},      {11, &fkey[0]}, {12, &fkey[1]},
    {13, &fkey[2]}, {14, &fkey[3]}, {15, &fkey[4]}, {17, &fkey[5]}, {18, &fkey[6]},
    {19, &fkey[7]}, {20, &fkey[8]}, {21, &fkey[9]}, {23, &fkey[10]}, {24, &fkey[11]},
};

// The numeric keypad in application mode: ESC O and a letter.
struct keypad_key {
  char final;
  char typed;
};
constexpr keypad_key keypad_keys[] = {
    {'M', '\r'}, {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'}, {'n', '.'},
    {'o', '/'},  {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'}, {'t', '4'},
    {'u', '5'},  {'v', '6'}, {'w', '7'}, {'x', '8'}, {'y', '9'}, {'X', '='},
};

void add_modified(key_table& t, const char* bytes, const pc_key& k, int parameter) {
  key code{};
  bool known = modified(k, parameter, code);
  add_sequence(t, bytes, code, !known);
}

// A sequence from its form: '#' stands for the next number (1 to 99), '*'
// for the final byte. Hundreds of them are made at every start, where
// snprintf would cost more than the rest of the table.
void compose(char (&out)[max_sequence + 1], const char* form, char final, int first, int second = 0) {
  int n = 0, numbers[2] = {first, second}, used = 0;
  for (const char* f = form; *f != 0 && n < max_sequence - 2; ++f) {
    if (*f == '*') {
      out[n++] = final;
    } else if (*f == '#') {
      int v = numbers[used++];
      if (v >= 10) out[n++] = static_cast<char>('0' + v / 10);
      out[n++] = static_cast<char>('0' + v % 10);
    } else {
      out[n++] = *f;
    }
  }
  out[n] = 0;
}

void add_letter_keys(key_table& t) {
  char s[max_sequence + 1];
  for (const letter_key& lk : letter_keys) {
    if (lk.csi_plain) {
      compose(s, "\033[*", lk.final, 0);
      add_sequence(t, s, plain(*lk.k));
    }
    compose(s, "\033O*", lk.final, 0);
    add_sequence(t, s, plain(*lk.k));
    for (int m = 2; m <= 8; ++m) {
      compose(s, "\033[1;#*", lk.final, m);
      add_modified(t, s, *lk.k, m);
      // Older forms: ESC O m X, and ESC [ m X for the arrows.
      compose(s, "\033O#*", lk.final, m);
      add_modified(t, s, *lk.k, m);
      if (lk.csi_plain) {
        compose(s, "\033[#*", lk.final, m);
        add_modified(t, s, *lk.k, m);
      }
    }
  }
}

void add_numbered_keys(key_table& t) {
  char s[max_sequence + 1];
  for (const numbered_key& nk : numbered_keys) {
    compose(s, "\033[#~", 0, nk.number);
    add_sequence(t, s, plain(*nk.k));
    for (int m = 2; m <= 8; ++m) {
      compose(s, "\033[#;#~", 0, nk.number, m);
      add_modified(t, s, *nk.k, m);
    }
    compose(s, "\033[#^", 0, nk.number);
    add_sequence(t, s, with_ctrl(*nk.k));
    compose(s, "\033[#@", 0, nk.number);
    add_sequence(t, s, with_ctrl(*nk.k));
    compose(s, "\033[#$", 0, nk.number);
    add_modified(t, s, *nk.k, 2);
  }
}

void add_terminal_specials(key_table& t) {
  // The Linux console's F1 to F5.
  const char* linux_f[5] = {"\033[[A", "\033[[B", "\033[[C", "\033[[D", "\033[[E"};
  for (int i = 0; i < 5; ++i) add_sequence(t, linux_f[i], plain(fkey[i]));
  // rxvt: Ctrl with the arrows as ESC O and a small letter, Shift as ESC [ and one.
  add_sequence(t, "\033Oa", with_ctrl(up));
  add_sequence(t, "\033Ob", with_ctrl(down));
  add_sequence(t, "\033Oc", with_ctrl(right));
  add_sequence(t, "\033Od", with_ctrl(left));
  add_sequence(t, "\033[a", plain(up));
  add_sequence(t, "\033[b", plain(down));
  add_sequence(t, "\033[c", plain(right));
  add_sequence(t, "\033[d", plain(left));
  // Shift+Tab, the PC's 0 15.
  add_sequence(t, "\033[Z", {scan::shift_tab, true, false});
  for (const keypad_key& kk : keypad_keys) {
    char s[4] = {'\033', 'O', kk.final, 0};
    add_sequence(t, s, char_key(kk.typed == '\r' ? pc::key::enter : kk.typed));
  }
}

// The length of a CSI (ESC [) or SS3 (ESC O) sequence at in[0]: > 0 when
// complete; 0 while unfinished; < 0 (minus the bytes to drop) when a byte
// that cannot belong to it comes before its end.
int control_sequence_length(const unsigned char* in, int n) {
  if (in[1] == 'O') {
    // SS3: parameter digits, then one final byte.
    for (int i = 2; i < n; ++i) {
      unsigned char b = in[i];
      if ((b >= '0' && b <= '9') || b == ';') continue;
      if (b >= 0x40 && b <= 0x7E) return i + 1;
      return -i;
    }
    return 0;
  }
  int i = 2;
  if (i < n && in[i] == '[') {  // the Linux console's ESC [ [ X
    if (n < 4) return 0;
    return in[3] >= 0x40 && in[3] <= 0x7E ? 4 : -3;
  }
  for (; i < n; ++i) {
    unsigned char b = in[i];
    if (b >= 0x20 && b <= 0x3F) continue;  // parameters and intermediates
    if (b >= 0x40 && b <= 0x7E) return i + 1;
    return -i;
  }
  return 0;
}

// The length of the UTF-8 character that starts with byte b, or 1 for a
// byte that cannot start one.
int utf8_length(unsigned char b) {
  if (b < 0xC2) return 1;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  if (b < 0xF5) return 4;
  return 1;
}

decoded need_more() { return {0, false, {}}; }
decoded dropped(int n) { return {n, false, {}}; }
decoded got(int n, key k) { return {n, true, k}; }

decoded decode_utf8(const unsigned char* in, int n, bool settled) {
  int len = utf8_length(in[0]);
  if (len == 1) return dropped(1);
  for (int i = 1; i < len; ++i) {
    if (i >= n) return settled ? dropped(n) : need_more();
    if ((in[i] & 0xC0) != 0x80) return dropped(i);
  }
  std::size_t pos = 0;
  char32_t u = cp866::decode_utf8(reinterpret_cast<const char*>(in), static_cast<std::size_t>(len), pos);
  int b = u == 0xFFFFFFFF ? -1 : cp866::byte_of(u);
  // Only the code page's upper half comes this way: the control range of
  // C1 and overlong forms of ASCII are not keys.
  if (b < 0x80) return dropped(len);
  return got(len, char_key(b));
}

const key_sequence* longest_match(const key_table& t, const unsigned char* in, int n, bool& is_prefix) {
  const key_sequence* best = nullptr;
  is_prefix = false;
  for (int e = 0; e < t.count; ++e) {
    const key_sequence& s = t.entries[e];
    if (s.length <= n) {
      if (std::memcmp(s.bytes, in, static_cast<std::size_t>(s.length)) == 0 &&
          (best == nullptr || s.length > best->length))
        best = &s;
    } else if (std::memcmp(s.bytes, in, static_cast<std::size_t>(n)) == 0) {
      is_prefix = true;
    }
  }
  return best;
}

// A mouse report: X10's ESC [ M and three bytes (the button and the
// coordinates, any byte values), or SGR's ESC [ < ... M (or m) and urxvt's
// ESC [ digits M, which the general rule for ESC [ sequences takes whole.
// A terminal left in a mouse mode by an earlier program sends them for
// every click, and none of their bytes may act as a key.
constexpr int x10_mouse_length = 6;

bool x10_mouse(const unsigned char* in, int n) { return n >= 3 && in[1] == '[' && in[2] == 'M'; }

decoded decode_escape(const key_table& t, const unsigned char* in, int n, bool settled) {
  if (x10_mouse(in, n)) {
    if (n < x10_mouse_length) return settled ? dropped(n) : need_more();
    return dropped(x10_mouse_length);
  }
  bool is_prefix;
  const key_sequence* match = longest_match(t, in, n, is_prefix);
  if (is_prefix && !settled) return need_more();
  if (match != nullptr) return {match->length, !match->ignored, match->code};
  if (n == 1) return settled ? got(1, char_key(pc::key::esc)) : need_more();
  unsigned char next = in[1];
  if (next == '[' || next == 'O') {
    int len = control_sequence_length(in, n);
    if (len == 0) return settled ? dropped(n) : need_more();
    return dropped(len < 0 ? -len : len);  // a sequence of no use to the program
  }
  if (next == esc) {
    // Esc before a sequence is Alt with that key, and Esc before Esc is
    // Alt+Esc: neither may cast a ballot, nor leave an Esc behind to be
    // typed into the lock's field.
    if (n == 2) return settled ? dropped(2) : need_more();
    if (in[2] == '[' || in[2] == 'O') {
      decoded inner = decode_escape(t, in + 1, n - 1, settled);
      return inner.used == 0 ? inner : dropped(1 + inner.used);
    }
    return dropped(2);
  }
  // Esc sent together with a character is Alt with it, which the PC's
  // program would see as a key it does not know: an accidental Alt must
  // not act as Esc (which casts the ballot in the booth).
  int len = utf8_length(next);
  if (1 + len > n) return settled ? dropped(n) : need_more();
  return dropped(1 + len);
}

// The slot of these bytes in the index: the one that holds them, or the
// free one where they go.
int index_slot(const key_table& table, const char* bytes, std::size_t len) {
  unsigned hash = 2166136261u;  // FNV-1a
  for (std::size_t i = 0; i < len; ++i) hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 16777619u;
  for (int slot = static_cast<int>(hash % index_slots);; slot = (slot + 1) % index_slots) {
    int at = table.index[slot];
    if (at == 0) return slot;
    const key_sequence& e = table.entries[at - 1];
    if (e.length == static_cast<int>(len) && std::memcmp(e.bytes, bytes, len) == 0) return slot;
  }
}

}  // namespace

bool add_sequence(key_table& table, const char* bytes, key code, bool ignored) {
  if (bytes == nullptr) return false;
  std::size_t len = std::strlen(bytes);
  if (len < 2 || len > max_sequence || static_cast<unsigned char>(bytes[0]) != esc) return false;
  if (table.count >= max_sequences) return false;
  if (table.count == 0) std::memset(table.index, 0, sizeof table.index);  // a table begun again
  int slot = index_slot(table, bytes, len);
  if (table.index[slot] != 0) return false;
  table.index[slot] = static_cast<short>(table.count + 1);
  key_sequence& s = table.entries[table.count++];
  std::memcpy(s.bytes, bytes, len + 1);
  s.length = static_cast<int>(len);
  s.ignored = ignored;
  s.code = code;
  return true;
}

void add_terminfo_sequences(key_table& table, const char* (*lookup)(const char* capability)) {
  struct capability_key {
    const char* name;
    key code;
  };
  const capability_key caps[] = {
      {"kcuu1", plain(up)},       {"kcud1", plain(down)},      {"kcub1", plain(left)},
      {"kcuf1", plain(right)},    {"khome", plain(home)},      {"kend", plain(end)},
      {"kpp", plain(pgup)},       {"knp", plain(pgdn)},        {"kich1", plain(ins)},
      {"kdch1", plain(del)},      {"kf1", plain(fkey[0])},     {"kf2", plain(fkey[1])},
      {"kf3", plain(fkey[2])},    {"kf4", plain(fkey[3])},     {"kf5", plain(fkey[4])},
      {"kf6", plain(fkey[5])},    {"kf7", plain(fkey[6])},     {"kf8", plain(fkey[7])},
      {"kf9", plain(fkey[8])},    {"kf10", plain(fkey[9])},    {"kf11", plain(fkey[10])},
      {"kf12", plain(fkey[11])},  {"kLFT5", with_ctrl(left)},  {"kRIT5", with_ctrl(right)},
      {"kUP5", with_ctrl(up)},    {"kDN5", with_ctrl(down)},   {"kHOM5", with_ctrl(home)},
      {"kEND5", with_ctrl(end)},  {"kPRV5", with_ctrl(pgup)},  {"kNXT5", with_ctrl(pgdn)},
      {"kIC5", with_ctrl(ins)},   {"kDC5", with_ctrl(del)},    {"kent", char_key(pc::key::enter)},
      {"kcbt", {scan::shift_tab, true, false}},
  };
  for (const capability_key& c : caps) add_sequence(table, lookup(c.name), c.code);
}

void add_builtin_sequences(key_table& table) {
  add_letter_keys(table);
  add_numbered_keys(table);
  add_terminal_specials(table);
}

decoded decode(const key_table& table, const unsigned char* in, int length, bool settled) {
  if (length <= 0) return need_more();
  unsigned char b = in[0];
  if (b == esc) return decode_escape(table, in, length, settled);
  if (b == '\r') return got(length >= 2 && in[1] == '\n' ? 2 : 1, char_key(pc::key::enter));
  if (b == '\n') return got(1, char_key(pc::key::enter));
  if (b == 127 || b == 8) return got(1, char_key(pc::key::backspace));
  if (b == 0) return got(1, {scan::ctrl_2, true, true});  // Ctrl+2 on the PC: 0, 3
  if (b < 0x80) return got(1, char_key(b));
  return decode_utf8(in, length, settled);
}

int esc_delay_ms(const char* (*environment)(const char* name)) {
  constexpr const char* ssh_variables[] = {"SSH_CONNECTION", "SSH_CLIENT", "SSH_TTY"};
  for (const char* name : ssh_variables) {
    const char* value = environment(name);
    if (value != nullptr && *value != 0) return remote_esc_delay_ms;
  }
  return local_esc_delay_ms;
}

}  // namespace term
