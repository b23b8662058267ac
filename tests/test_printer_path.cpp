// A printer path that is one of the program's own files, under any of its
// names, or a directory: refused before the program starts, since a report
// appended to the count file would make it damaged at the next start.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "report_fixture.h"

namespace {

using namespace report_test;

// Each test here puts its files in place, then calls start_with once per program start and judges
// the outcome and the stderr text together.
class PrinterPath : public Report {
 protected:
  // The program started with that printer path; what it said on stderr.
  std::string start_with(const std::string& path, pcm::outcome& o) {
    // The setting and the Esc are in place before run, because the path is judged at the start. A
    // refused start leaves the Esc unread; an accepted one reads it and run returns. GoogleTest
    // allows one stderr capture at a time, so the capture must end here before the next case
    // begins its own.
    pcm::printer_setting(path);
    esc();
    testing::internal::CaptureStderr();
    o = run();
    return testing::internal::GetCapturedStderr();
  }
};

// The message holds only the middle of the expected line: what the path was found to be. It names
// the program's file that was reached, so "./vokar.sav" is reported as vokar.sav.
struct refused_path {
  const char* name;
  std::function<void(const std::string& dir)> prepare;  // in the program's directory
  std::string path;  // "@" stands for the directory's absolute path
  std::string message;
};

void none(const std::string&) {}
void make(const std::string& name) { write_file(name, "bytes\r\n"); }
// A symlink's target is stored as text and need not exist, which lets a case link to a count file
// not made yet. A relative target is resolved from the link's own directory.
void link_to(const std::string& target, const std::string& name) { ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0); }

// Replaces the first "@" only and returns other paths unchanged: with dir "/d", "@/vokar.sav"
// becomes "/d/vokar.sav".
std::string with_dir(std::string path, const std::string& dir) {
  if (std::size_t at = path.find('@'); at != std::string::npos) path.replace(at, 1, dir);
  return path;
}

TEST_F(PrinterPath, OwnFileOrDirectoryRefusesTheStart) {
  const refused_path cases[] = {
      {"the count file", none, "vokar.sav", "- собственный файл программы vokar.sav"},
      {"the count file there", [](const std::string&) { make("vokar.sav"); }, "vokar.sav",
       "- собственный файл программы vokar.sav"},
      {"the definition", none, "vokar.dat", "- собственный файл программы vokar.dat"},
      {"the report", none, "vokar.rep", "- собственный файл программы vokar.rep"},
      {"the log", none, "vokar.log", "- собственный файл программы vokar.log"},
      {"the count's lock", none, "vokar.lock", "- собственный файл программы vokar.lock"},
      {"an ended count", none, "vokar.old", "- собственный файл программы vokar.old"},
      {"a later ended count", none, "vokar.old12", "- собственный файл программы vokar.old12"},
      {"a damaged count", none, "vokar.bad", "- собственный файл программы vokar.bad"},
      {"a later damaged count", none, "vokar.bad2", "- собственный файл программы vokar.bad2"},
      {"the count's new file", none, "vokar.sav.tmp", "- собственный файл программы vokar.sav.tmp"},
      {"the report's new file", none, "vokar.rep.tmp", "- собственный файл программы vokar.rep.tmp"},
      {"another letter case", none, "VOKAR.SAV", "- собственный файл программы VOKAR.SAV"},
      {"through ./", none, "./vokar.sav", "- собственный файл программы vokar.sav"},
      {"by the directory's absolute path", none, "@/vokar.sav", "- собственный файл программы vokar.sav"},
      {"through a directory and ..", [](const std::string&) { ASSERT_EQ(mkdir("sub", 0700), 0); }, "sub/../vokar.sav",
       "- собственный файл программы vokar.sav"},
      {"a link to the count file", [](const std::string&) { make("vokar.sav");
         link_to("vokar.sav", "printer"); },
       "printer", "- собственный файл программы vokar.sav"},
      {"a link to the count file not made yet", [](const std::string&) { link_to("vokar.sav", "printer"); },
       "printer", "- собственный файл программы vokar.sav"},
      {"a link to a link to it", [](const std::string& dir) { link_to(dir + "/vokar.rep", "a");
         // The chain runs from b to a to vokar.rep, which does not exist, so the links must be
         // followed to the end even with no file there.
         link_to("a", "b"); },
       "b", "- собственный файл программы vokar.rep"},
      {"a link to the directory",
       [](const std::string& dir) {
         ASSERT_EQ(mkdir("sub", 0700), 0);
         // The target is absolute because a relative one would be looked up from sub.
         link_to(dir, "sub/here");
       }, "sub/here/vokar.sav",
       "- собственный файл программы vokar.sav"},
      {"a hard link to the count file",
       [](const std::string&) {
         make("vokar.sav");
         // A hard link has no target to follow: both names stand for one inode, so only comparing
         // the files themselves can tell. link fails unless vokar.sav exists first.
         ASSERT_EQ(link("vokar.sav", "printout"), 0);
       }, "printout",
       "- собственный файл программы vokar.sav"},
      {"a hard link to a damaged count",
       [](const std::string&) {
         ASSERT_EQ(mkdir("sub", 0700), 0);
         make("vokar.bad3");
         ASSERT_EQ(link("vokar.bad3", "sub/printout"), 0);
       },
       "sub/printout", "- собственный файл программы vokar.bad3"},
      {"the current directory", none, ".", "- каталог"},
      {"another directory", [](const std::string&) { ASSERT_EQ(mkdir("sub", 0700), 0); }, "sub", "- каталог"},
      {"a link to a directory", [](const std::string&) { link_to("/tmp", "printer"); }, "printer", "- каталог"},
  };
  for (const refused_path& c : cases) {
    // The cases reuse names such as sub and printer, and mkdir and symlink fail on a name already
    // taken, so each case needs its fresh directory before prepare runs.
    fresh_program();
    c.prepare(dir);
    pcm::outcome o{};
    // Expanded once, since the same text is both the setting and the path quoted in the expected
    // message.
    std::string path = with_dir(c.path, dir);
    std::string err = start_with(path, o);
    EXPECT_EQ(o.how, pcm::ending::exited) << c.name;
    EXPECT_EQ(o.status, 2) << c.name;
    EXPECT_EQ(err, "vokar: VOKAR_PRINTER=" + path + " " + c.message + ", а не принтер; программа не запущена.\n") << c.name;
    // The one key left is the Esc from start_with: the refusal came before any key was read.
    EXPECT_EQ(pcm::keys_left(), 1u) << c.name;
    for (int r = 0; r < pc::rows; ++r)  // nothing painted: the page as the machine powered on
      for (int col = 0; col < pc::cols; ++col)
        ASSERT_TRUE(pcm::ch(0, r, col) == ' ' && pcm::attr(0, r, col) == 0x07) << c.name << " " << r << "," << col;
  }
}

// The near misses of the refused table: vokar.old12 is refused there, yet vokar.sav2 starts, as a
// number after the name counts for some kinds only.
TEST_F(PrinterPath, OtherFilesStart) {
  const struct {
    const char* name;
    std::function<void()> prepare;
    std::string path;
  } cases[] = {
      {"a file of its own", [] {}, "printout"},
      {"a name that only begins like the program's", [] {}, "vokar.savings"},
      {"a numbered name of another kind", [] {}, "vokar.sav2"},
      {"the program's name in another directory", [] { ASSERT_EQ(mkdir("sub", 0700), 0); }, "sub/vokar.sav"},
      {"a link to a file elsewhere", [] { ASSERT_EQ(symlink("/dev/null", "printer"), 0); }, "printer"},
      {"a device", [] {}, "/dev/null"},
  };
  for (const auto& c : cases) {
    fresh_program();
    make("vokar.sav");  // files of the program that the path must not be taken for
    make("vokar.rep");
    c.prepare();
    pcm::outcome o{};
    std::string err = start_with(c.path, o);
    // The Esc was read and ended the run normally, unlike the exit with status 2 of a refusal.
    EXPECT_EQ(o.how, pcm::ending::returned) << c.name << ": " << err;
    EXPECT_EQ(err, "") << c.name;
  }
}

// A path that becomes a directory after the start is a printer that does
// not open, shown when the report is printed.
TEST_F(PrinterPath, DirectoryMadeLaterIsAPrinterThatDoesNotOpen) {
  fixture_ballot();
  pcm::printer_setting("printout");
  std::vector<std::string> shown;
  watch = [&] {
    // The first key is read after the start has accepted the path, so the directory appears
    // between that check and the report. The test for existence keeps later keys from repeating
    // mkdir, which would fail.
    if (!exists("printout")) {
      ASSERT_EQ(mkdir("printout", 0700), 0);
    }
    if (pc::shown_page() == 0) shown.push_back(trimmed(0, 13) + "|" + trimmed(0, 14));
  };
  report_to(3);
  pcm::key('k');  // the printer's prompt
  pcm::key('m');  // the failure's
  EXPECT_EQ(run().how, pcm::ending::keys_ran_out);
  ASSERT_FALSE(shown.empty());
  // The prompt is on page 0 too and is recorded first, so the failure is the last entry. Opening a
  // directory for writing gives the system's "Is a directory".
  EXPECT_EQ(shown.back(), "     Устройство или файл принтера не открывается.|     Is a directory");
}

}  // namespace
