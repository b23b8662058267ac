// The executable: the program over the real terminal.
#include "../platform/term.h"
#include "vokar.h"

int main() { pc::terminal_main(app::main); }
