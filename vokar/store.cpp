// The ballot store, shared by every job.
#include <cstring>

#include "cp866.h"
#include "record.h"
#include "vokar.h"

namespace app {

power_on_state power_on;

int topics() { return record::topics(store.definition); }

int candidates(int j) { return record::candidates(store.definition, j); }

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

void reset_power_on_state() {
  power_on = power_on_state{};
  blank_titles(store.definition);
}

// Titles start as 43 blanks.
struct title_init {
  title_init() { blank_titles(store.definition); }
} const init_titles;

}  // namespace app
