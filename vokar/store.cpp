// The ballot store, shared by every job.
#include <cstring>

#include "record.h"
#include "vokar.h"

namespace app {

namespace {
char titles[max_topics][title_size];
}

short y = 10, x = 27;
char* zag_spiska[max_topics] = {titles[0], titles[1], titles[2], titles[3]};
short nspiska = 0;
short n[max_topics];
char kand[max_topics][max_candidates][name_size];
int sumyes[max_topics][max_candidates];
int sumno[max_topics][max_candidates];
int sumvozd[max_topics][max_candidates];
int nvokar = 0;
FILE* C = nullptr;
FILE* C1 = nullptr;
short l = 0;
short unlock_code = default_unlock_code;
machine_state state = machine_state::menu;
int wrong_codes = 0;
bool save_failed = false;

int within(int value, int limit) { return value < 0 ? 0 : value > limit ? limit : value; }

int topics() { return within(nspiska, max_topics); }

// Slot 0 with no topic defined shows an empty box, whatever it held before.
int candidates(int j) { return j < 0 || j >= topics() ? 0 : within(n[j], max_candidates); }

bool is_control_byte(int c) { return (c >= 0 && c < 32) || c == 127; }

bool looks_alike(const char* name, const char* other) { return std::strncmp(name, other, name_field) == 0; }

void blank_titles() {
  for (char* title : zag_spiska) {
    std::memset(title, ' ', title_size - 1);
    title[title_size - 1] = 0;
  }
}

void reset_store() {
  y = 10;
  x = 27;
  blank_titles();
  nspiska = 0;
  std::memset(n, 0, sizeof n);
  std::memset(kand, 0, sizeof kand);
  std::memset(sumyes, 0, sizeof sumyes);
  std::memset(sumno, 0, sizeof sumno);
  std::memset(sumvozd, 0, sizeof sumvozd);
  nvokar = 0;
  C = C1 = nullptr;
  l = 0;
  unlock_code = default_unlock_code;
  state = machine_state::menu;
  wrong_codes = 0;
  save_failed = false;
  clear_notes();
  reset_event_log();
}

// Titles start as 43 blanks.
struct title_init {
  title_init() { reset_store(); }
} const init_titles;

}  // namespace app
