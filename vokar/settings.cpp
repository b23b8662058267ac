// The settings the program reads at start: the operator's unlock code
// (VOKAR_UNLOCK: one to four decimal digits, 4082, default_unlock_code, when
// unset) and the printer (VOKAR_PRINTER: what the printer itself refuses,
// and a path that is a directory or one of the program's own files).
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "cp866.h"
#include "language.h"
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
    std::fputs(lang::tr("vokar: VOKAR_UNLOCK must be 1 to 4 decimal digits; not starting.\n"), stderr);
    return false;
  }
  unlock_code = static_cast<short>(code);
  return true;
}

namespace {

// The program's own files in its directory, and the new files that replace
// them: a report appended to one of them would damage it. Letter case is
// not trusted to tell names apart, as on a FAT file system.
bool is_own_file(const char* name) {
  constexpr const char* fixed[] = {"vokar.sav", "vokar.dat", "vokar.rep", "vokar.log", "vokar.lock", "vokar.trial",
                                   "vokar.trial.rep"};
  // Ended and damaged counts, a trial's too: vokar.old2...
  constexpr const char* numbered[] = {"vokar.old", "vokar.bad", "vokar.trial.old", "vokar.trial.bad"};
  std::size_t len = std::strlen(name);
  if (len > 4 && strcasecmp(name + len - 4, ".tmp") == 0) len -= 4;
  for (const char* f : fixed)
    if (len == std::strlen(f) && strncasecmp(name, f, len) == 0) return true;
  for (const char* f : numbered) {
    std::size_t stem = std::strlen(f);
    if (len < stem || strncasecmp(name, f, stem) != 0) continue;
    std::size_t i = stem;
    while (i < len && std::isdigit(static_cast<unsigned char>(name[i]))) ++i;
    if (i == len) return true;
  }
  return false;
}

// A printer path that is one of the program's files or a directory.
const char* printer_path_problem() {
  const char* path = pc::printer_path();
  if (path == nullptr) return nullptr;
  static char problem[1200];
  if (pc::is_directory(path)) {
    std::snprintf(problem, sizeof problem, lang::tr("VOKAR_PRINTER=%s is a directory, not a printer"), path);
    return problem;
  }
  const char* own = pc::own_file_at(path, is_own_file);
  if (own == nullptr) return nullptr;
  std::snprintf(problem, sizeof problem, lang::tr("VOKAR_PRINTER=%s is the program's own file %s, not a printer"),
                path, own);
  return problem;
}

}  // namespace

bool read_printer_setting() {
  const char* problem = pc::printer_setting_problem();
  if (problem == nullptr) problem = printer_path_problem();
  if (problem == nullptr) return true;
  std::fprintf(stderr, lang::tr("vokar: %s; not starting.\n"), problem);
  return false;
}

}  // namespace app
