// A thin wrapper over the terminfo library, whose header defines hundreds of
// macros with short names: only term_terminfo.cpp includes it.
#pragma once

namespace terminfo {

// Loads the description of a terminal type (null: $TERM). False when it
// fails; missing_database then tells whether terminfo itself is missing.
bool load(const char* type, bool& missing_database);
// A string capability, or null when the terminal lacks it.
const char* string(const char* name);
// A numeric capability, or -1.
int number(const char* name);
bool flag(const char* name);
// A parameterised string with one or two parameters; null on failure.
const char* format(const char* cap, int a);
const char* format(const char* cap, int a, int b);
// Forgets the loaded description; format() still works.
void unload();

}  // namespace terminfo
