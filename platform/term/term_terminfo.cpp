// The terminfo wrapper.
#include "term_terminfo.h"

#include <term.h>

namespace terminfo {

bool load(const char* type, bool& missing_database) {
  int err = 0;
  // With &err given, setupterm returns on failure instead of printing a message and exiting.
  bool ok = setupterm(const_cast<char*>(type), -1, &err) == 0;  // OK
  missing_database = !ok && err == -1;
  return ok;
}

const char* string(const char* name) {
  char* s = tigetstr(name);
  // tigetstr returns (char*)-1 when the name is no string capability; callers then get null too.
  return s == nullptr || s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

int number(const char* name) {
  int n = tigetnum(name);
  return n >= 0 ? n : -1;
}

bool flag(const char* name) { return tigetflag(name) > 0; }

const char* format(const char* cap, int a) { return tiparm(cap, a); }

const char* format(const char* cap, int a, int b) { return tiparm(cap, a, b); }

void unload() {
  // Pointers got from string() reach into this description, so copy them before it is freed.
  if (cur_term != nullptr) del_curterm(cur_term);
}

}  // namespace terminfo
