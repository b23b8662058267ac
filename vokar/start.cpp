// The executable: the program over the real terminal; vokar --new-key DIR
// makes a machine key pair instead.
#include <cstdio>
#include <cstring>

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
  pc::terminal_main(app::main);
}
