// The ballot store, shared by every job.
#include <cstring>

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

int topics() { return record::topics(store.definition); }

int candidates(int j) { return record::candidates(store.definition, j); }

bool looks_alike(const char* name, const char* other) { return std::strncmp(name, other, name_field) == 0; }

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
