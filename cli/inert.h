// Output that a spreadsheet or a terminal only shows: a CSV cell is never
// taken for a formula, and a file name never drives the terminal.
#pragma once

#include <cstddef>
#include <cstdio>

namespace cli {

// Whether a CSV cell (code page 866 or UTF-8: the bytes that matter are
// ASCII) would be read by a spreadsheet as a formula: it begins with '=',
// '+', '@', a tab or a carriage return, or with '-' and is not a number.
// Such a cell is written after an apostrophe.
bool csv_cell_needs_apostrophe(const char* s, int len);

// A file name as `ls -b` shows it: graphic UTF-8 as it is; a blank and a
// backslash after a backslash; \a \b \t \n \v \f \r for those controls;
// every other byte of a control, of DEL, of a C1 control (U+0080..U+009F)
// and of invalid UTF-8 as \ and three octal digits.
void put_name(FILE* f, const char* bytes);
// The same into a buffer, cut short where it does not fit, always ended by
// a NUL; the length written.
int name_shown(const char* bytes, char* into, std::size_t size);

}  // namespace cli
