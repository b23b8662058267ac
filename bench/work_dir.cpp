#include "work_dir.h"

#include <csignal>
#include <initializer_list>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

namespace {

constexpr int most_dirs = 4;
char dirs[most_dirs][256];
int dirs_held = 0;

// Only what a signal handler may call: a child runs rm, this process waits
// for it and then ends by the signal, as it would have.
void remove_and_end(int signal) {
  for (int i = 0; i < dirs_held; ++i) {
    pid_t child = ::fork();
    if (child == 0) {
      ::execl("/bin/rm", "rm", "-rf", "--", dirs[i], static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (child > 0) ::waitpid(child, nullptr, 0);
  }
  std::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

void remove_on_ending_signal(const char* dir) {
  if (std::strlen(dir) >= sizeof dirs[0]) return;
  // A run that makes its directories anew takes the place of one it has
  // removed since.
  int slot = 0;
  while (slot < dirs_held && ::access(dirs[slot], F_OK) == 0) ++slot;
  if (slot == most_dirs) return;
  std::strcpy(dirs[slot], dir);
  if (slot == dirs_held) ++dirs_held;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, remove_and_end);
}

}  // namespace bench
