// A private CUPS server for the printer's tests: cupsd in the foreground,
// the test's child, with its own configuration in a temporary directory,
// listening only on a unix socket there. Its queues print through backends
// of the test's own into that directory. Stopped by its pid, the directory
// removed, whatever the test did.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace cups_test {

// Writes a file whole, with the given mode.
inline void write_text(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), mode);
}

// The backends: capture:DIR writes each job's document to DIR/job-N and its
// title to DIR/job-N.title, taking a fifth of a second as a printer takes
// its time (so that a job is seen printing before it completes);
// failing: reports a paper jam and fails.
inline const char* capture_backend = R"(#!/bin/sh
[ $# -eq 0 ] && exit 0
sleep 0.2
dir=${DEVICE_URI#capture:}
printf '%s' "$3" > "$dir/job-$1.title"
if [ -n "$6" ]; then cat "$6" > "$dir/job-$1.new"; else cat > "$dir/job-$1.new"; fi
mv "$dir/job-$1.new" "$dir/job-$1"
)";
inline const char* failing_backend = R"(#!/bin/sh
[ $# -eq 0 ] && exit 0
cat > /dev/null
echo "ERROR: Paper jam in tray 2" >&2
exit 1
)";

class Server {
 public:
  std::string dir, socket, out;
  pid_t pid = -1;

  // False, with the reason, when the server cannot be started here.
  bool start(std::string& why) {
    char tmpl[] = "/tmp/vokar-cupsd-XXXXXX";
    if (!::mkdtemp(tmpl)) return (why = "mkdtemp"), false;
    dir = tmpl;
    socket = dir + "/cups.sock";
    out = dir + "/out";
    // As root cupsd runs backends as lp, which must reach them and write.
    ::chmod(dir.c_str(), 0755);
    for (const char* sub : {"/bin", "/bin/backend", "/spool", "/spool/tmp", "/cache", "/state", "/out"})
      ::mkdir((dir + sub).c_str(), 0755);
    if (::geteuid() == 0)
      if (passwd* lp = ::getpwnam("lp")) ignore(::chown(out.c_str(), lp->pw_uid, lp->pw_gid));
    for (const char* sub : {"filter", "daemon", "notifier", "monitor", "cgi-bin", "driver"})
      ignore(::symlink((std::string("/usr/lib/cups/") + sub).c_str(), (dir + "/bin/" + sub).c_str()));
    write_text(dir + "/bin/backend/capture", capture_backend, 0755);
    write_text(dir + "/bin/backend/failing", failing_backend, 0755);
    write_text(dir + "/cupsd.conf",
               "LogLevel warn\n"
               "Listen " + socket + "\n"
               "Browsing No\nWebInterface No\n"
               "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
               "<Policy default>\n  JobPrivateAccess all\n  JobPrivateValues none\n"
               "  SubscriptionPrivateAccess all\n  SubscriptionPrivateValues none\n"
               "  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
    write_text(dir + "/cups-files.conf",
               "ServerRoot " + dir + "\nStateDir " + dir + "/state\nCacheDir " + dir + "/cache\n" +
                   "RequestRoot " + dir + "/spool\nTempDir " + dir + "/spool/tmp\nServerBin " + dir +
                   "/bin\nDataDir /usr/share/cups\nErrorLog " + dir + "/error_log\nAccessLog " + dir +
                   "/access_log\nPageLog " + dir + "/page_log\n");
    pid = ::fork();
    if (pid == 0) {
      int log = ::open((dir + "/cupsd.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(log, 1);
      ::dup2(log, 2);
      const char* cupsd = ::access("/usr/sbin/cupsd", X_OK) == 0 ? "/usr/sbin/cupsd" : "cupsd";
      ::execlp(cupsd, "cupsd", "-f", "-c", (dir + "/cupsd.conf").c_str(), "-s",
               (dir + "/cups-files.conf").c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (pid < 0) return (why = "fork"), false;
    for (int i = 0; i < 1000; ++i) {
      if (answers()) return true;
      int status;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        why = "cupsd ended: " + read_all(dir + "/cupsd.out") + read_all(dir + "/error_log");
        return false;
      }
      ::usleep(10000);
    }
    why = "cupsd does not answer on " + socket;
    return false;
  }

  void stop() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      int status;
      for (int i = 0; i < 500 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) ::usleep(10000);
      if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
      }
      pid = -1;
    }
    if (!dir.empty()) ignore(std::system(("rm -rf '" + dir + "'").c_str()));
    dir.clear();
  }

  // A command of the CUPS client programs against this server (lpadmin and
  // cupsenable live in /usr/sbin, which a user's PATH may lack); its status.
  int run(const std::string& command) const {
    return std::system((client_env() + command + " >/dev/null 2>&1").c_str());
  }
  // The same, its output.
  std::string output(const std::string& command) const {
    std::string text;
    if (FILE* p = ::popen((client_env() + command + " 2>&1").c_str(), "r")) {
      char buf[4096];
      for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
      ::pclose(p);
    }
    return text;
  }

  // A queue enabled and accepting jobs, printing into out/ (or failing).
  bool add_queue(const std::string& name, const std::string& options = "", bool failing = false) const {
    std::string device = failing ? "failing:/jam" : "capture:" + out;
    return run("lpadmin -p " + name + " -v " + device + " -E " + options) == 0;
  }

  // The document of job n as the device got it, or "<missing>".
  std::string job(int n) const { return read_all(out + "/job-" + std::to_string(n)); }
  std::string job_title(int n) const { return read_all(out + "/job-" + std::to_string(n) + ".title"); }

  static std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  template <class T>
  static void ignore(T) {}

  std::string client_env() const { return "PATH=\"/usr/sbin:$PATH\" CUPS_SERVER='" + socket + "' "; }

  bool answers() const {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
  }
};

}  // namespace cups_test
