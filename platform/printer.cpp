// The printer: a device or file path, or a command that takes each printout
// on its standard input, one job per report.
#include "backend.h"
#include "pc.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pc {

FILE* prn = nullptr;

namespace {

char setting[1024];  // a path, or '|' and a command
bool setting_whole;  // false when the setting was too long to keep
void (*capture)(const char*, size_t) = nullptr;

// The job under way. For a command the parent keeps the pipe's reading end
// too: what is still in the pipe when the command has ended is what the
// command never took, so a command that stops reading is seen to fail even
// when the whole report fitted into the pipe.
int sink_fd = -1;
int unread_fd = -1;
pid_t command_pid = -1;
bool job_failed = false;

bool is_command() { return setting[0] == '|'; }

bool start_command(const char* command) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  // The command may stop reading while the parent still holds a reader, so
  // the parent never blocks on a full pipe (see send).
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  // The screen belongs to the program: what the command says goes nowhere.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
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
  if (rc != 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    command_pid = -1;
    return false;
  }
  unread_fd = fds[0];
  sink_fd = fds[1];
  return true;
}

bool start_job() {
  if (!setting_whole) return false;
  if (is_command()) return start_command(setting + 1);
  // Opened without waiting: a named pipe or device that nobody serves is a
  // printer that cannot be opened, not one to wait for with the results.
  sink_fd = ::open(setting, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (sink_fd < 0) return false;
  ::fcntl(sink_fd, F_SETFL, ::fcntl(sink_fd, F_GETFL) & ~O_NONBLOCK);
  return true;
}

bool command_has_ended() {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(command_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return errno != EINTR;
  return info.si_pid != 0;
}

bool send(const char* buf, size_t size) {
  while (size > 0) {
    ssize_t w = ::write(sink_fd, buf, size);
    if (w > 0) {
      buf += w;
      size -= static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN && command_pid > 0) {
      if (command_has_ended()) return false;  // nobody will take the rest
      pollfd room{sink_fd, POLLOUT, 0};
      ::poll(&room, 1, 100);
      continue;
    }
    return false;
  }
  return true;
}

// A failed job swallows the rest of its report, so that none of it is left
// in the stream for the next job.
ssize_t printer_write(void*, const char* buf, size_t size) {
  if (capture) {
    capture(buf, size);
    return static_cast<ssize_t>(size);
  }
  if (!job_failed && sink_fd < 0 && !start_job()) job_failed = true;
  if (!job_failed && !send(buf, size)) job_failed = true;
  return static_cast<ssize_t>(size);
}

int printer_cookie_close(void*) { return 0; }

// Ends the job's device, file or command; false when any of them failed.
bool finish_sink() {
  bool ok = true;
  if (sink_fd >= 0) {
    if (!is_command() && ::fsync(sink_fd) != 0 && errno != EINVAL && errno != EROFS) ok = false;
    if (::close(sink_fd) != 0) ok = false;
    sink_fd = -1;
  }
  if (command_pid > 0) {
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(command_pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (got != command_pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) ok = false;
    command_pid = -1;
  }
  if (unread_fd >= 0) {
    int unread = 0;
    if (::ioctl(unread_fd, FIONREAD, &unread) != 0 || unread > 0) ok = false;
    ::close(unread_fd);
    unread_fd = -1;
  }
  return ok;
}

}  // namespace

void printer_setup(const char* value) {
  std::signal(SIGPIPE, SIG_IGN);  // a printer that goes away must not end the program
  if (prn) std::fclose(prn);
  finish_sink();
  if (value == nullptr) value = "|lp";
  setting_whole = std::strlen(value) < sizeof setting;
  std::snprintf(setting, sizeof setting, "%s", value);
  job_failed = false;
  prn = fopencookie(nullptr, "w", {nullptr, printer_write, nullptr, printer_cookie_close});
}

void printer_capture_to(void (*sink)(const char*, size_t)) { capture = sink; }

bool printer_end_job() {
  bool ok = std::fflush(prn) == 0;
  std::clearerr(prn);
  if (!finish_sink()) ok = false;
  if (job_failed) ok = false;
  job_failed = false;
  return ok;
}

void printer_close() {
  if (prn) std::fflush(prn);
  finish_sink();
}

}  // namespace pc
