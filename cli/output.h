// What the commands write: the program's texts (code page 866) in the
// terminal's encoding, and UTF-8 for CSV and JSON whatever the locale.
#pragma once

#include <cstddef>
#include <cstdio>

namespace cli {

// The terminal's encoding from the locale (LC_ALL, LC_CTYPE, LANG): UTF-8,
// also for the C locale, whose ASCII has no Cyrillic letters (the full-screen
// program writes UTF-8 there too); any other is converted to by iconv.
void choose_encoding();
// The same for a named code set ("UTF-8", "KOI8-R", "CP1251", ...).
void use_encoding(const char* codeset);

// Code page 866 text, in the terminal's encoding.
void say(FILE* f, const char* text866);
void say(FILE* f, const char* text866, int len);
// UTF-8 text, in the terminal's encoding.
void say_utf8(FILE* f, const char* utf8, std::size_t len);
// Text typed in the terminal's encoding (an argument), in UTF-8, NUL-terminated;
// what cannot be converted becomes '?'.
void utf8_of_terminal(const char* text, char* out, std::size_t size);
// Bytes as they were given (a path from the command line), escaped as
// `ls -b` escapes a file name, so that none drives the terminal or splits a line.
void say_name(FILE* f, const char* bytes);
// A path as given, and the file in it when it is a directory (leaf not
// nullptr), escaped as say_name escapes.
void put_path(FILE* f, const char* path, const char* leaf);
// "vokar: PATH: " and a code page 866 text, with the line number before it
// when there is one (line > 0), and a line end.
void complain(FILE* err, const char* path, const char* leaf, int line, const char* text866);

// Code page 866 text in UTF-8.
void put_utf8(FILE* f, const char* text866, int len);
// A JSON string: code page 866 text, or bytes taken as UTF-8 (a byte that
// is not becomes U+FFFD), quoted and escaped.
void json_string_866(FILE* f, const char* text866, int len);
void json_string_raw(FILE* f, const char* bytes);
// A CSV field (RFC 4180): quoted when it holds a comma, a quote or a line
// end, its quotes doubled; after an apostrophe when a spreadsheet would take
// it for a formula.
void csv_field_866(FILE* f, const char* text866, int len);
void csv_field_raw(FILE* f, const char* bytes);

// The length of a text without its trailing blanks.
int trimmed_length(const char* s);

}  // namespace cli
