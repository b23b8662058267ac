// The executable: the program over the real terminal, or, given any
// argument, the command line's side (cli/), which never draws the screen.
#include "cli.h"
#include "terminal.h"
#include "vokar.h"

int main(int argc, char** argv) {
  if (argc > 1) return cli::run(argc, argv, stdout, stderr);
  pc::terminal_main(app::main);
}
