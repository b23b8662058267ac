// What a voter's marks and the operator's code must never leave behind: the
// terminal's scrollback at a lock, the code in a core file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "mem.h"
#include "pc.h"
#include "vokar.h"
#include "harness.h"

namespace {

using namespace harness;

class Secrecy : public Program {};

// Each lock asks for the scrollback to be erased before the operator's code
// is awaited, so that the booth it follows cannot be scrolled back to.
TEST_F(Secrecy, EveryLockErasesTheScrollback) {
  define_ballot({2}, {"Тема"});
  std::vector<int> asked_when_lock_reads;
  pcm::on_key([&] {
    if (pc::shown_page() == 0) asked_when_lock_reads.push_back(pcm::scrollback_erasures_asked());
  });
  for (int voter = 0; voter < 3; ++voter) {
    down();
    enter();  // ГОЛОСОВАНИЕ
    esc();    // cast
    line("4082");
    up();
  }
  run();
  EXPECT_EQ(app::nvokar, 3);
  EXPECT_EQ(pcm::scrollback_erasures_asked(), 3);
  ASSERT_FALSE(asked_when_lock_reads.empty());
  EXPECT_EQ(asked_when_lock_reads.front(), 1);  // the first lock's first key
  EXPECT_EQ(asked_when_lock_reads.back(), 3);
}

// In a child of its own, as dumpable as a process can be, the setting is
// read: the process must then write no core file and not be dumpable.
TEST(UnlockSetting, CodeCannotReachACoreFile) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_CORE, &unlimited);  // allowed to root; otherwise the limit as it is
    setenv("VOKAR_UNLOCK", "7315", 1);
    if (!app::read_unlock_setting()) _exit(10);
    rlimit core{};
    ::getrlimit(RLIMIT_CORE, &core);
    if (core.rlim_cur != 0) _exit(11);
    if (core.rlim_max != 0) _exit(12);
    if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) _exit(13);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: refused, 11/12: core limit kept, 13: still dumpable";
}

}  // namespace
