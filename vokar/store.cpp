// The ballot store, shared by every job.
#include <cstring>

#include "cp866.h"
#include "record.h"
#include "vokar.h"

namespace app {

short y = 10, x = 27;
ballot store;
FILE* C = nullptr;
FILE* C1 = nullptr;
short unlock_code = default_unlock_code;
machine_state state = machine_state::menu;
int wrong_codes = 0;
bool save_failed = false;

int within(int value, int limit) { return value < 0 ? 0 : value > limit ? limit : value; }

int topics() { return within(nspiska, max_topics); }

// Slot 0 with no topic defined shows an empty box, whatever it held before.
int candidates(int j) { return j < 0 || j >= topics() ? 0 : within(n[j], max_candidates); }

bool is_control_byte(int c) { return (c >= 0 && c < 32) || c == 127; }

namespace {
// Latin letters the code page's font draws as Cyrillic ones, and those: a
// name spelt with either looks the same on the ballot and in the report.
constexpr char latin_shapes[] = "ABCEHKMOPTXaceopxy";
constexpr const char* cyrillic_shapes = "АВСЕНКМОРТХасеорху"_866;
static_assert(sizeof latin_shapes - 1 == cp866::length("АВСЕНКМОРТХасеорху"_866));

int shape_of(char c) {
  const char* at = c != 0 ? std::strchr(latin_shapes, c) : nullptr;
  return static_cast<unsigned char>(at != nullptr ? cyrillic_shapes[at - latin_shapes] : c);
}
}  // namespace

bool looks_alike(const char* name, const char* other) {
  for (int i = 0; i < name_field; ++i) {
    if (shape_of(name[i]) != shape_of(other[i])) return false;
    if (name[i] == 0) return true;
  }
  return true;
}

void blank_titles(ballot_definition& d) {
  for (char* title : d.zag_spiska) {
    std::memset(title, ' ', title_size - 1);
    title[title_size - 1] = 0;
  }
}

void reset_store() {
  y = 10;
  x = 27;
  store = {};
  blank_titles(store.definition);
  C = C1 = nullptr;
  unlock_code = default_unlock_code;
  state = machine_state::menu;
  wrong_codes = 0;
  save_failed = false;
}

// Titles start as 43 blanks.
struct title_init {
  title_init() { reset_store(); }
} const init_titles;

}  // namespace app
