// The executable: the program over the real terminal; vokar --new-key DIR
// makes a machine key pair instead; any other argument goes to the command
// line's side (cli/), which never draws the screen.
#include <cstdio>
#include <cstring>

#include "cli.h"
#include "record.h"
#include "terminal.h"
#include "vokar.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--new-key") == 0) {
    if (argc != 3) {
      std::fputs("usage: vokar --new-key DIR\n", stderr);
      return 2;
    }
    return app::new_key(argv[2]);
  }
  if (argc > 1) return cli::run(argc, argv, stdout, stderr);
  pc::terminal_main(app::main);
}
