// The language of the messages an operator reads outside the full screen
// (standard error, the command line's answers): Russian, from the catalogue
// of the text domain "vokar", unless the locale asks for English, which the
// messages are written in. A kiosk under systemd and a bare root shell run
// in the C locale, and an operator there still reads Russian. Messages come
// out in the terminal's encoding, UTF-8 in the C locale. The full screen's
// texts are not messages: they stay in code page 866.
//
//   std::fputs(lang::tr("vokar: standard input and output must be a terminal\n"), stderr);
#pragma once

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <libintl.h>

#ifndef VOKAR_INSTALLED_LOCALEDIR
#define VOKAR_INSTALLED_LOCALEDIR "/usr/share/locale"
#endif

namespace lang {

constexpr const char* text_domain = "vokar";

// English when the first of LC_ALL, LC_MESSAGES and LANG that is set and
// not empty (the order the C library reads them in) names an English
// locale: en, en_GB.UTF-8, en_US@euro ... Anything else, C and POSIX
// included, is Russian.
inline bool english_asked() {
  constexpr const char* order[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  for (const char* name : order) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == 0) continue;
    return v[0] == 'e' && v[1] == 'n' && (v[2] == 0 || v[2] == '_' || v[2] == '.' || v[2] == '@');
  }
  return false;
}

// The terminal's encoding from the locale (LC_ALL, LC_CTYPE, LANG); UTF-8
// for the C locale, whose ASCII has no Cyrillic letters. The locale is asked
// and put back, as the commands ask it for their texts.
inline void terminal_codeset(char* out, std::size_t size) {
  char before[64];
  std::snprintf(before, sizeof before, "%s", std::setlocale(LC_CTYPE, nullptr));
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  if (std::strcmp(codeset, "") == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0) codeset = "UTF-8";
  std::snprintf(out, size, "%s", codeset);
  std::setlocale(LC_CTYPE, before);
}

// Where the catalogues are: VOKAR_LOCALEDIR (the build tree's, for running
// the program where it was built), else where the package installs them.
inline const char* catalogue_dir() {
  const char* dir = std::getenv("VOKAR_LOCALEDIR");
  return dir != nullptr && *dir != 0 ? dir : VOKAR_INSTALLED_LOCALEDIR;
}

// The look-up of a message's Russian, in the encoding given: gettext
// translates nothing in the C locale, and the locale the environment names
// may not be installed, so it runs in C.UTF-8 (always there on Debian) with
// the language named in LANGUAGE, both put back at once: the program's own
// locale and its children's environment stay as they were. The English
// text itself where the catalogue lacks it.
inline const char* russian_of(const char* english, const char* codeset) {
  char was[256], messages_before[256];
  const char* language = std::getenv("LANGUAGE");
  if (language != nullptr && std::strlen(language) >= sizeof was) return english;
  if (language != nullptr) std::snprintf(was, sizeof was, "%s", language);
  std::snprintf(messages_before, sizeof messages_before, "%s", std::setlocale(LC_MESSAGES, nullptr));
  if (std::setlocale(LC_MESSAGES, "C.UTF-8") == nullptr) return english;
  bindtextdomain(text_domain, catalogue_dir());
  bind_textdomain_codeset(text_domain, codeset);
  setenv("LANGUAGE", "ru", 1);
  const char* russian = dgettext(text_domain, english);
  std::setlocale(LC_MESSAGES, messages_before);
  if (language != nullptr) setenv("LANGUAGE", was, 1);
  else unsetenv("LANGUAGE");
  return russian;
}

// A message in the operator's language, in the terminal's encoding: the
// English text itself when the locale asks for English, else its Russian.
__attribute__((format_arg(1))) inline const char* tr(const char* english) {
  if (english_asked()) return english;
  char codeset[64];
  terminal_codeset(codeset, sizeof codeset);
  return russian_of(english, codeset);
}

// The same in code page 866, for what says the program's texts (the
// command line's say and complain convert them to the terminal's encoding).
__attribute__((format_arg(1))) inline const char* tr866(const char* english) {
  return english_asked() ? english : russian_of(english, "CP866");
}

// The same in UTF-8, for what composes its messages in UTF-8 and converts
// them where they are said.
__attribute__((format_arg(1))) inline const char* tr_utf8(const char* english) {
  return english_asked() ? english : russian_of(english, "UTF-8");
}

// The catalogue's entry of a message whose Russian depends on what it
// speaks of (a check named in the feminine or in the plural): the English
// in that context (msgctxt); nullptr when too long.
inline const char* in_context(const char* context, const char* english) {
  static char key[512];
  if (std::snprintf(key, sizeof key, "%s\004%s", context, english) >= static_cast<int>(sizeof key)) return nullptr;
  return key;
}

__attribute__((format_arg(2))) inline const char* tr866_for(const char* context, const char* english) {
  const char* key = english_asked() ? nullptr : in_context(context, english);
  if (key == nullptr) return english;
  const char* found = tr866(key);
  return found == key ? english : found;
}

// A message named where no call can stand (a table's row): translated where
// it is said, with tr or tr866.
constexpr const char* N_(const char* english) { return english; }

}  // namespace lang
