// The printer: a device or file path, or a command that takes each printout
// on its standard input, one job per report.
#include "backend.h"
#include "pc.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pc {

FILE* prn = nullptr;

namespace {

char setting[1024];        // a path, or '|' and a command
void (*capture)(const char*, size_t) = nullptr;
int sink_fd = -1;          // open while a job runs
pid_t command_pid = -1;
bool job_failed = false;

bool start_command(const char* command) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  char sh[] = "/bin/sh", dash_c[] = "-c";
  char* argv[] = {sh, dash_c, const_cast<char*>(command), nullptr};
  int rc = posix_spawn(&command_pid, "/bin/sh", &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[0]);
  if (rc != 0) {
    ::close(fds[1]);
    command_pid = -1;
    return false;
  }
  sink_fd = fds[1];
  return true;
}

bool start_job() {
  if (setting[0] == '|') return start_command(setting + 1);
  sink_fd = ::open(setting, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
  return sink_fd >= 0;
}

ssize_t printer_write(void*, const char* buf, size_t size) {
  if (capture) {
    capture(buf, size);
    return static_cast<ssize_t>(size);
  }
  if (job_failed) return -1;
  if (sink_fd < 0 && !start_job()) {
    job_failed = true;
    return -1;
  }
  size_t done = 0;
  while (done < size) {
    ssize_t w = ::write(sink_fd, buf + done, size - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      job_failed = true;
      return -1;
    }
    done += static_cast<size_t>(w);
  }
  return static_cast<ssize_t>(size);
}

int printer_cookie_close(void*) { return 0; }

// Closes the sink; false when it or its command failed.
bool finish_sink() {
  bool ok = true;
  if (sink_fd >= 0) {
    if (setting[0] != '|' && ::fsync(sink_fd) != 0 && errno != EINVAL && errno != EROFS) ok = false;
    if (::close(sink_fd) != 0) ok = false;
    sink_fd = -1;
  }
  if (command_pid > 0) {
    int status = 0;
    while (::waitpid(command_pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ok = false;
    command_pid = -1;
  }
  return ok;
}

}  // namespace

void printer_setup(const char* spec) {
  std::signal(SIGPIPE, SIG_IGN);  // a printer that goes away must not end the program
  std::snprintf(setting, sizeof setting, "%s", spec ? spec : "|lp");
  job_failed = false;
  if (prn) std::fclose(prn);
  prn = fopencookie(nullptr, "w", {nullptr, printer_write, nullptr, printer_cookie_close});
}

void printer_capture_to(void (*sink)(const char*, size_t)) { capture = sink; }

bool printer_end_job() {
  bool ok = std::fflush(prn) == 0 && !job_failed;
  std::clearerr(prn);
  if (!finish_sink()) ok = false;
  job_failed = false;
  return ok;
}

void printer_close() {
  if (prn) std::fflush(prn);
  finish_sink();
}

}  // namespace pc
