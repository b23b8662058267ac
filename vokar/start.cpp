// The executable: the program over the real terminal.
#include "terminal.h"
#include "vokar.h"

int main() { pc::terminal_main(app::main); }
