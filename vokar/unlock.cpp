// The operator's unlock code: one to four decimal digits, 4082 (default_unlock_code) by default.
#include <cstdlib>

#include "cp866.h"
#include "pc.h"
#include "vokar.h"

namespace app {

bool read_unlock_setting() {
  // A core file, or another user's debugger, would show the code.
  pc::keep_memory_private();
  unlock_code = default_unlock_code;
  char* value = std::getenv("VOKAR_UNLOCK");
  // The built-in code is printed in the manual: the operator should know
  // that it is the one in use, but nobody passing by should read it here.
  if (value == nullptr) {
    set_note(note::default_code, note_look::warning, "Код разблокировки"_866, "по умолчанию"_866);
    return true;
  }
  clear_note(note::default_code);
  int code = 0, digits = 0;
  bool good = true;
  for (const char* p = value; *p != 0 && good; ++p, ++digits) {
    good = *p >= '0' && *p <= '9' && digits < 4;
    code = code * 10 + (*p - '0');
  }
  good = good && digits >= 1;
  // The code is a secret: nothing started later may inherit it, and the
  // process's own copy of its environment (readable in /proc) is wiped.
  for (char* p = value; *p != 0; ++p) *p = 0;
  unsetenv("VOKAR_UNLOCK");
  if (!good) {
    std::fputs("vokar: VOKAR_UNLOCK must be 1 to 4 decimal digits; not starting.\n", stderr);
    return false;
  }
  unlock_code = static_cast<short>(code);
  return true;
}

}  // namespace app
