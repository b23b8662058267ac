// The field editor pg_chislo and the number reader pg_int, over a field of
// any place, length, type and sign flag, on a page whose base the display
// may have moved, with any keys. After every return of the editor:
// - nothing outside the field's cells has changed, in video memory or out;
// - the field holds only what stood there, blanks and the keys typed;
// - the cells wear the field colour, or the cursor colour on at most the
//   one cell that Enter of a text field (pg_text) leaves it on;
// - the result is a code that ends an edit;
// - pg_int reads the field's first five cells as an independent reader does.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mem.h"
#include "pc.h"
#include "tty.h"
#include "common.h"

namespace {

using namespace fuzz;

constexpr unsigned char plain = colour::attribute(colour::steady, colour::black, colour::light_grey),
                        field_colour = colour::attribute(colour::steady, colour::red, colour::yellow),
                        cursor_colour = colour::attribute(colour::steady, colour::black, colour::yellow);

struct field_case {
  short page, row, col, last, type, sign;
  int moved_base;
  std::vector<unsigned char> start;  // the first cells' characters before the edit
  bool allowed[256];                 // characters the field may hold
};
field_case fc;

long cell_address(int i) { return pg_adr[fc.page] + 160L * fc.row + 2L * (fc.col + i); }
bool in_video(long a) { return a >= 0 && a + 1 < pc::video_size; }

std::vector<long> field_cells;  // the addresses of the cells within video memory
unsigned char snapshot[pc::video_size], now[pc::video_size];

void mark_field() {
  field_cells.clear();
  for (int i = 0; i <= fc.last; ++i)
    if (long a = cell_address(i); in_video(a)) field_cells.push_back(a);
}

void check_outside() {
  std::memcpy(now, pc::video, sizeof now);
  for (long a : field_cells) now[a] = snapshot[a], now[a + 1] = snapshot[a + 1];
  if (std::memcmp(now, snapshot, sizeof now) != 0)
    for (int a = 0; a < pc::video_size; ++a)
      if (now[a] != snapshot[a]) violation("byte %d outside the field changed", a);
}

void check_field(signed char result, bool returned) {
  int cursors = 0;
  for (int i = 0; i <= fc.last; ++i) {
    long a = cell_address(i);
    if (!in_video(a)) continue;
    if (!fc.allowed[pc::video[a]]) violation("cell %d holds %d, never typed", i, pc::video[a]);
    unsigned char at = pc::video[a + 1];
    if (at == cursor_colour) ++cursors;
    else if (at != field_colour && at != plain) violation("cell %d has the attribute %02X", i, at);
  }
  if (cursors > 1) violation("%d cells in the cursor colour", cursors);
  if (!returned) return;
  bool kept_cursor = fc.type == pg_text && result == pc::key::enter;
  if (!kept_cursor && cursors != 0) violation("the exit with %d left the cursor colour", result);
  if (fc.type == pg_text && result != pc::key::enter && result != 0) violation("a text field returned %d", result);
  int k = static_cast<unsigned char>(result);
  bool edits = k == pc::key::backspace || k == ' ' || k == '-' || k == '.' || k == 'e' || (k >= '0' && k <= '9');
  if (edits) violation("the editing key %d ended the edit", k);
}

void check_pg_int() {
  char five[6];
  for (int i = 0; i < 5; ++i) {
    long a = cell_address(i);
    five[i] = static_cast<char>(a >= 0 && a + 1 < pc::video_size ? pc::video[a] : ' ');
  }
  five[5] = 0;
  long expected = -1313;
  if (five[0] != ' ') {
    char* end = nullptr;
    long v = std::strtol(five, &end, 10);
    if (end != five) expected = v > 32767 ? 32767 : v < -32768 ? -32768 : v;
  }
  short got = pg_int(fc.page, fc.row, fc.col);
  if (got != expected) violation("pg_int read %d from \"%s\", expected %ld", got, five, expected);
}

void plain_colours() {
  for (int i = 0; i <= fc.last; ++i) pg_atribut(fc.page, fc.row, static_cast<short>(fc.col + i), colour::steady, colour::black, colour::light_grey);
}

int edit_again_and_again() {
  pg_nastr(fc.page);
  for (int k = 0; k < 4; ++k)
    if (pg_adr[k] != pc::display_base(k))
      violation("page %d calibrated to %ld, kept at %d", k, pg_adr[k], pc::display_base(k));
  for (std::size_t i = 0; i < fc.start.size() && static_cast<int>(i) <= fc.last; ++i)
    pg_simvl(fc.page, fc.row, static_cast<short>(fc.col + i), fc.start[i]);
  mark_field();
  // Whatever the field's cells hold now, a calibration marker included.
  for (int i = 0; i <= fc.last; ++i)
    if (long a = cell_address(i); in_video(a)) fc.allowed[pc::video[a]] = true;
  for (;;) {
    plain_colours();
    std::memcpy(snapshot, pc::video, sizeof snapshot);
    try {
      signed char result = pg_chislo(fc.page, fc.row, fc.col, fc.last, fc.type, fc.sign);
      check_outside();
      check_field(result, true);
      check_pg_int();
    } catch (...) {  // the keys ran out: the only way out of the field
      check_outside();
      check_field(0, false);
      check_pg_int();
      throw;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  enter_private_dir(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  fresh_start();
  fc.page = data[0] & 3;
  fc.row = static_cast<short>(static_cast<signed char>(data[1]) % 30);
  fc.col = static_cast<short>(static_cast<short>(data[2] | data[3] << 8) % 200);
  fc.last = data[4];
  fc.type = data[5] & 3;
  fc.sign = static_cast<short>((data[5] >> 2) % 3);
  // Page 0 cannot move below the start of video memory.
  int shift = fc.page == 0 ? data[6] : static_cast<signed char>(data[6]);
  fc.moved_base = fc.page * pc::page_size + shift;
  pcm::move_page(fc.page, fc.moved_base);
  std::size_t prefill = std::min<std::size_t>(data[7] % 9, size - 8);
  fc.start.assign(data + 8, data + 8 + prefill);

  std::memset(fc.allowed, 0, sizeof fc.allowed);
  fc.allowed[static_cast<unsigned char>(' ')] = true;
  for (unsigned char c : fc.start) fc.allowed[c] = true;
  std::size_t keys = script_keys(data + 8 + prefill, size - 8 - prefill);
  for (std::size_t i = 0; i < keys; ++i) fc.allowed[key_at(i).code & 0xFF] = true;

  pcm::outcome o = pcm::run(edit_again_and_again);
  if (o.how != pcm::ending::keys_ran_out) violation("the edit ended otherwise than by the keys running out");
  return 0;
}
