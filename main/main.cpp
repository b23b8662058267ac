// The executable: the ballot program over the real terminal (a trial
// election with --trial); any other argument goes to the command line's
// side (cli/), which never draws the screen.
// Above both: neither includes anything of this room.
#include <cstdio>
#include <cstring>

#include "cli.h"
#include "terminal.h"
#include "vokar.h"

int main(int argc, char** argv) {
  // A trial election: the full screen, in files of its own.
  if (argc == 2 && std::strcmp(argv[1], "--trial") == 0) app::trial_election = true;
  else if (argc > 1) {
    // A message a line in one write, not a write a piece: a thousand files' warnings cost the run no more.
    static char message_line[4096];
    std::setvbuf(stderr, message_line, _IOLBF, sizeof message_line);
    return cli::run(argc, argv, stdout, stderr);
  }
  pc::terminal_main(app::main);
}
