// The ballot store, shared by every job.
#include <cstring>

#include "record.h"
#include "vokar.h"

namespace app {

power_on_state power_on;

int topics() { return record::topics(store.definition); }

int candidates(int j) { return record::candidates(store.definition, j); }

bool looks_alike(const char* name, const char* other) { return std::strncmp(name, other, name_field) == 0; }

void reset_power_on_state() {
  power_on = power_on_state{};
  blank_titles(store.definition);
}

// Titles start as 43 blanks.
struct title_init {
  title_init() { blank_titles(store.definition); }
} const init_titles;

}  // namespace app
