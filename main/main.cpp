// The executable: the ballot program over the real terminal; any argument
// goes to the command line's side (cli/), which never draws the screen.
// Above both: neither includes anything of this room.
#include <cstdio>

#include "cli.h"
#include "terminal.h"
#include "vokar.h"

int main(int argc, char** argv) {
  if (argc > 1) return cli::run(argc, argv, stdout, stderr);
  pc::terminal_main(app::main);
}
