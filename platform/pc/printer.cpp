// The printer: a CUPS destination, a device or file path, or a command that
// takes each printout on its standard input; one job per report. The report
// is gathered whole first, then sent while the operator can give up with
// Esc and a signal can end the program: no printer holds the program.
#include "backend.h"
#include "model.h"
#include "cp866.h"
#include "language.h"
#include "pc.h"
#include "printer_job.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace pc {

FILE* prn = nullptr;

namespace printing {

print_outcome outcome;

namespace {
void (*show_printing)(int job) = nullptr;
}

void set_detail(const char* utf8) {
  std::size_t o = 0, n = utf8 ? std::strlen(utf8) : 0, i = 0;
  while (i < n && o + 1 < sizeof outcome.detail) {
    char32_t u = cp866::decode_utf8(utf8, n, i);
    int b = u < 32 || u == 127 ? ' ' : u == 0xFFFFFFFF ? '?' : cp866::byte_of(u);
    outcome.detail[o++] = static_cast<char>(b < 0 ? '?' : b);
  }
  while (o > 0 && outcome.detail[o - 1] == ' ') --o;
  outcome.detail[o] = 0;
}

void fail(print_fault fault, const char* detail) {
  outcome.result = print_result::failed;
  outcome.fault = fault;
  set_detail(detail);
}

bool operator_gives_up(int ms) {
  for (int k = getch_within(ms); k >= 0; k = getch_within(0)) {
    if (k == 0) getch();  // an extended key's scan code, there at once
    else if (k == key::esc) return true;
  }
  return false;
}

void job_numbered(int job) {
  outcome.job = job;
  if (show_printing) show_printing(job);
}

}  // namespace printing

namespace {

using namespace printing;

enum class kind { cups, path, command };

char setting[1024];  // a path, '|' and a command, or "cups:" and a name
bool setting_whole;  // false when the setting was too long to keep
kind printer_kind;
bool cups_default;   // no setting: the CUPS default destination
char cups_name[1024];
const char* cups_instance;  // within cups_name, or nullptr
void (*capture)(const char*, size_t) = nullptr;

// The report of the job under way: the largest the store can hold is about
// 20 000 bytes.
char job_text[1 << 16];
std::size_t job_size;
bool job_overflow;

// A command's process (the leader of a process group of its own), the pipe
// to it, and the pipe's reading end, kept too: what is still in the pipe
// when the command has ended is what the command never took.
pid_t command_pid = -1;
int sink_fd = -1;
int unread_fd = -1;

ssize_t printer_write(void*, const char* buf, size_t size) {
  if (capture) {
    capture(buf, size);
    return static_cast<ssize_t>(size);
  }
  if (job_size + size > sizeof job_text) {
    job_overflow = true;
    return static_cast<ssize_t>(size);
  }
  std::memcpy(job_text + job_size, buf, size);
  job_size += size;
  return static_cast<ssize_t>(size);
}

int printer_cookie_close(void*) { return 0; }

// The device or file is let go without waiting: what a terminal line still
// holds is thrown away rather than drained.
void drop_sink() {
  if (sink_fd < 0) return;
  if (::isatty(sink_fd)) ::tcflush(sink_fd, TCOFLUSH);
  ::close(sink_fd);
  sink_fd = -1;
}

void close_unread() {
  if (unread_fd >= 0) ::close(unread_fd);
  unread_fd = -1;
}

// Ends the command and whatever it started, at once.
void kill_command(bool reap) {
  if (command_pid <= 0) return;
  ::kill(-command_pid, SIGKILL);
  ::kill(command_pid, SIGKILL);
  drop_sink();
  close_unread();
  if (reap)
    while (::waitpid(command_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  command_pid = -1;
}

int start_command(const char* command) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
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
  sigaddset(&defaults, SIGXFSZ);  // ignored by the program, not by its commands
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // A group of its own, so that giving up ends the pipeline it starts too.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  char sh[] = "/bin/sh", dash_c[] = "-c";
  char* argv[] = {sh, dash_c, const_cast<char*>(command), nullptr};
  int rc = posix_spawn(&command_pid, "/bin/sh", &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    command_pid = -1;
    return rc;
  }
  unread_fd = fds[0];
  sink_fd = fds[1];
  return 0;
}

bool command_has_ended() {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(command_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return errno != EINTR;
  return info.si_pid != 0;
}

void print_to_command(const char* text, std::size_t size) {
  if (int e = start_command(setting + 1); e != 0) {
    fail(print_fault::command_not_started, std::strerror(e));
    return;
  }
  std::size_t sent = 0;
  bool refused = false;
  while (!command_has_ended()) {
    if (sink_fd >= 0 && sent < size) {
      ssize_t w = ::write(sink_fd, text + sent, size - sent);
      if (w > 0) sent += static_cast<std::size_t>(w);
      else if (w < 0 && errno != EAGAIN && errno != EINTR) refused = true;
    }
    if (sink_fd >= 0 && (sent == size || refused)) drop_sink();  // the end of its input
    if (operator_gives_up(sent < size ? 10 : 20)) {
      kill_command(true);
      fail(print_fault::given_up);
      return;
    }
  }
  drop_sink();
  int status = 0;
  while (::waitpid(command_pid, &status, 0) < 0 && errno == EINTR) {
  }
  command_pid = -1;
  int unread = 0;
  bool left = sent < size || refused || ::ioctl(unread_fd, FIONREAD, &unread) != 0 || unread > 0;
  close_unread();
  outcome.number = WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status);
  if (WIFSIGNALED(status)) fail(print_fault::command_killed);
  else if (WEXITSTATUS(status) != 0) fail(print_fault::command_failed);
  else if (left) fail(print_fault::command_left_data);
}

// Opened without waiting: a named pipe or device that nobody serves is a
// printer that cannot be opened, not one to wait for with the results.
void print_to_path(const char* text, std::size_t size) {
  sink_fd = ::open(setting, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (sink_fd < 0) {
    fail(print_fault::cannot_open, std::strerror(errno));
    return;
  }
  std::size_t sent = 0;
  while (sent < size) {
    ssize_t w = ::write(sink_fd, text + sent, size - sent);
    if (w > 0) {
      sent += static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno != EAGAIN && errno != EINTR) {
      int e = errno;
      drop_sink();
      fail(print_fault::not_taken, std::strerror(e));
      return;
    }
    if (operator_gives_up(20)) {
      drop_sink();
      fail(print_fault::given_up);
      return;
    }
  }
  // A serial line would hold close back until it has sent everything: that
  // wait is taken here, where Esc can end it.
  int queued = 0;
  while (::isatty(sink_fd) && ::ioctl(sink_fd, TIOCOUTQ, &queued) == 0 && queued > 0)
    if (operator_gives_up(20)) {
      drop_sink();
      fail(print_fault::given_up);
      return;
    }
  int e = 0;
  if (::fsync(sink_fd) != 0 && errno != EINVAL && errno != EROFS) e = errno;
  if (::close(sink_fd) != 0 && e == 0) e = errno;
  sink_fd = -1;
  if (e != 0) fail(print_fault::not_taken, std::strerror(e));
}

void send_job() {
  if (job_overflow) fail(print_fault::too_large);
  else if (printer_kind == kind::command) print_to_command(job_text, job_size);
  else if (printer_kind == kind::path) print_to_path(job_text, job_size);
  else print_with_cups(cups_default ? nullptr : cups_name, cups_instance, job_text, job_size);
}

bool has_blank_or_control(const char* s) {
  for (; *s; ++s)
    if (static_cast<unsigned char>(*s) <= ' ' || *s == 127) return true;
  return false;
}

bool only_blanks(const char* s) {
  for (; *s; ++s)
    if (*s != ' ' && *s != '\t') return false;
  return true;
}

}  // namespace

void printer_setup(const char* value) {
  std::signal(SIGPIPE, SIG_IGN);  // a printer that goes away must not end the program
  if (prn) std::fclose(prn);
  prn = nullptr;  // printer_close must not flush the stream just freed
  printer_close();
  cups_default = value == nullptr;
  if (value == nullptr) value = "";
  setting_whole = std::strlen(value) < sizeof setting;
  std::snprintf(setting, sizeof setting, "%s", value);
  printer_kind = cups_default || std::strncmp(setting, "cups:", 5) == 0 ? kind::cups
                 : setting[0] == '|'                                    ? kind::command
                                                                        : kind::path;
  cups_instance = nullptr;
  std::snprintf(cups_name, sizeof cups_name, "%s", cups_default ? "" : setting + 5);
  if (char* slash = std::strchr(cups_name, '/'); printer_kind == kind::cups && slash) {
    *slash = 0;
    if (slash[1] != 0) cups_instance = slash + 1;
  }
  job_size = 0;
  job_overflow = false;
  prn = fopencookie(nullptr, "w", {nullptr, printer_write, nullptr, printer_cookie_close});
}

const char* printer_setting_problem() {
  if (capture) return nullptr;
  if (!setting_whole) return lang::tr("VOKAR_PRINTER is longer than the 1023 bytes the program keeps");
  switch (printer_kind) {
    case kind::cups:
      if (cups_default) return nullptr;
      if (cups_name[0] == 0)
        return lang::tr("VOKAR_PRINTER=cups: names no printer (cups:NAME, or unset it for the default printer)");
      if (has_blank_or_control(cups_name) || std::strlen(cups_name) > 127)
        return lang::tr("VOKAR_PRINTER=cups:NAME cannot name a CUPS printer (at most 127 characters, no blanks)");
      return nullptr;
    case kind::command:
      return only_blanks(setting + 1) ? lang::tr("VOKAR_PRINTER=| names no command") : nullptr;
    case kind::path:
      return setting[0] == 0 ? lang::tr("VOKAR_PRINTER is empty (unset it for the default printer)") : nullptr;
  }
  return nullptr;
}

const char* printer_path() { return !capture && printer_kind == kind::path && setting[0] ? setting : nullptr; }

void printer_capture_to(void (*sink)(const char*, size_t)) { capture = sink; }

const print_outcome& printer_end_job(void (*printing)(int job)) {
  std::fflush(prn);
  std::clearerr(prn);
  outcome = {};
  outcome.result = print_result::printed;
  show_printing = printing;
  if (printing) printing(0);
  if (!capture) send_job();
  job_size = 0;
  job_overflow = false;
  show_printing = nullptr;
  // Keys typed while the printer worked answer nothing that follows.
  while (getch_within(0) >= 0) {
  }
  return outcome;
}

// At the end of the process, perhaps in the middle of a job: nothing waits.
// A command is ended, so that it cannot print a report cut short; a CUPS
// job cut short is one that the server never completes.
void printer_close() {
  if (prn) std::fflush(prn);
  job_size = 0;
  kill_command(false);
  drop_sink();
  close_unread();
}

}  // namespace pc
