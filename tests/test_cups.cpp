// The report as a CUPS job, against a private CUPS server: the text in
// UTF-8, one job per report followed to its end, and each way a server, a
// queue or a printer can fail or keep the job.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <thread>

#include "cp866.h"
#include "cupsd_fixture.h"
#include "printer_job.h"
#include "report_fixture.h"

namespace {

using namespace report_test;

const std::string prompt_row = "     ПОДГОТОВЬТЕ ПРИНТЕР К РАБОТЕ.";
const std::string failure_row = "     ОШИБКА ПРИНТЕРА: ОТЧЕТ НЕ НАПЕЧАТАН.";

class Cups : public Report {
 protected:
  void SetUp() override {
    Report::SetUp();
    std::string why;
    ASSERT_TRUE(server.start(why)) << why;
    setenv("CUPS_SERVER", server.socket.c_str(), 1);
    unsetenv("LPDEST");
    unsetenv("PRINTER");
    const char* locale = std::getenv("LC_ALL");
    saved_locale = locale ? locale : "";
    setenv("LC_ALL", "C", 1);  // CUPS's own words in English, as expected below
    screens.clear();
    at_screen = nullptr;
    watch = [this] {
      if (pc::shown_page() != 0) return;
      std::vector<std::string> rows;
      for (int r = 12; r <= 17; ++r) rows.push_back(trimmed(row(0, r)));
      screens.push_back(rows);
      if (at_screen) at_screen(rows);
    };
    // The server works in real time: so do the program's waits.
    pcm::on_wait([](int ms) { usleep(static_cast<useconds_t>(ms) * 1000); });
  }
  void TearDown() override {
    unsetenv("CUPS_SERVER");
    if (saved_locale.empty()) unsetenv("LC_ALL");
    else setenv("LC_ALL", saved_locale.c_str(), 1);
    server.stop();
    Report::TearDown();
  }

  static void print(bool first) {
    first ? report_to(3) : report_again(3);
    pcm::key('k');
  }

  // The report to the file, in UTF-8 with LF line ends, by iconv: what the
  // printer is to get after its leading hyphen.
  std::string file_report_in_utf8() {
    if (std::system("iconv -f CP866 -t UTF-8 vokar.rep | tr -d '\\r' > vokar.rep.utf8") != 0) return "<iconv failed>";
    return "-" + file("vokar.rep.utf8");
  }

  // The number of the last job the device got, 0 when none.
  int last_job() const {
    int last = 0;
    if (DIR* d = opendir(server.out.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.rfind("job-", 0) == 0 && name.find('.') == std::string::npos)
          last = std::max(last, std::atoi(name.c_str() + 4));
      }
      closedir(d);
    }
    return last;
  }

  // Jobs still waiting in the server's queues.
  std::string unfinished_jobs() const { return server.output("lpstat -o"); }

  cups_test::Server server;
  std::string saved_locale;
  std::vector<std::vector<std::string>> screens;  // rows 12 to 17 of page 0 at its keys
  std::function<void(const std::vector<std::string>&)> at_screen;
};

TEST_F(Cups, DefaultDestinationGetsEachReportInUtf8AsAJobOfItsOwn) {
  ASSERT_TRUE(server.add_queue("hall"));
  ASSERT_EQ(server.run("lpadmin -d hall"), 0);
  fixture_ballot();
  pcm::printer_unset();
  std::vector<std::string> job_rows;  // row 13 while printing
  pcm::on_wait([&](int ms) {
    usleep(static_cast<useconds_t>(ms) * 1000);
    std::string r = trimmed(row(0, 13));
    if (pc::shown_page() == 0 && !r.empty() && (job_rows.empty() || job_rows.back() != r)) job_rows.push_back(r);
  });
  report_to(2);  // the file first, to compare
  print(false);
  std::string first_job;
  int keys = 0;
  watch = [&, screen = watch] {
    screen();
    if (++keys == 11) {  // the second report's first key
      first_job = server.job(1);
      app::nvokar = 5;
    }
  };
  print(false);
  EXPECT_EQ(run().how, pcm::ending::keys_ran_out);
  EXPECT_EQ(first_job, file_report_in_utf8());
  EXPECT_NE(first_job.find("║ Петрова-Водкина Анна Сергеевна│500000│250000│250000║"), std::string::npos);
  std::string second = server.job(2);
  EXPECT_NE(second.find(" В голосовании пpиняло участие 5 человек."), std::string::npos) << second;
  EXPECT_EQ(second.size(), first_job.size() - 12);  // "1000000" twice became "5"
  EXPECT_EQ(server.job_title(1), "vokar: результаты");
  EXPECT_EQ(server.job(3), "<missing>");
  EXPECT_EQ(unfinished_jobs(), "");
  EXPECT_NE(std::find(job_rows.begin(), job_rows.end(), "     Задание CUPS № 1."), job_rows.end());
  EXPECT_NE(std::find(job_rows.begin(), job_rows.end(), "     Задание CUPS № 2."), job_rows.end());
  EXPECT_EQ(pc::shown_page(), 1);
  EXPECT_EQ(main_highlighted(), 3);
  EXPECT_EQ(notes(), "Отчет напечатан:|задание CUPS № 2|");
}

TEST_F(Cups, NamedQueueGetsTheJobRatherThanTheDefault) {
  ASSERT_TRUE(server.add_queue("hall"));
  ASSERT_TRUE(server.add_queue("office"));
  ASSERT_EQ(server.run("lpadmin -d hall"), 0);
  fixture_ballot();
  pcm::printer_setting("cups:office");
  print(true);
  EXPECT_EQ(run().how, pcm::ending::keys_ran_out);
  EXPECT_EQ(screens.size(), 1u);  // the prompt; no failure
  std::string completed = server.output("lpstat -W completed -o");
  EXPECT_NE(completed.find("office-1 "), std::string::npos) << completed;
  EXPECT_EQ(completed.find("hall-"), std::string::npos) << completed;
  EXPECT_NE(server.job(1).find("Иванов И.И."), std::string::npos);
}

struct failing_server {
  const char* name;
  std::function<void(cups_test::Server&)> setup;
  std::string setting;  // "" for none
  std::string why, detail;
  std::function<void(cups_test::Server&)> fix;
  std::string note = "";  // row 15: the job cancelled
};

TEST_F(Cups, EachFailureIsShownWithCupsOwnWordsAndTheReportCanBeMadeAgain) {
  using cups_test::Server;
  const failing_server cases[] = {
      {"a disabled queue", [](Server& s) {
         s.add_queue("hall");
         s.run("cupsdisable -r 'Out of paper' hall");
       },
       "cups:hall", "     Принтер остановлен в CUPS.", "     Out of paper",
       [](Server& s) { s.run("cupsenable hall"); }},
      {"a queue that rejects jobs", [](Server& s) {
         s.add_queue("hall");
         s.run("cupsreject -r Closed hall");
       },
       "cups:hall", "     CUPS не принял задание.", "     Destination \"hall\" is not accepting jobs.",
       [](Server& s) { s.run("cupsaccept hall"); }},
      {"a queue that does not exist", [](Server& s) { s.add_queue("hall"); }, "cups:nosuch",
       "     Такого принтера нет в CUPS.", "     The printer or class does not exist.",
       [](Server& s) { s.add_queue("nosuch"); }},
      {"no default queue", [](Server& s) { s.add_queue("hall"); }, "", "     В CUPS не задан принтер по умолчанию.",
       "     No default destination.", [](Server& s) { s.run("lpadmin -d hall"); }},
      {"a server that is not running",
       [](Server& s) {
         s.add_queue("hall");
         setenv("CUPS_SERVER", (s.dir + "/stopped.sock").c_str(), 1);
       },
       "cups:hall", "     Сервер печати CUPS недоступен.", "     Host is down",
       [](Server& s) { setenv("CUPS_SERVER", s.socket.c_str(), 1); }},
      {"a backend that fails", [](Server& s) { s.add_queue("hall", "", true); }, "cups:hall",
       "     Принтер не смог напечатать задание CUPS № 1.", "     Paper jam in tray 2",
       [](Server& s) { s.run("lpadmin -p hall -v capture:" + s.out); },
       "     Задание CUPS № 1 отменено: оно не напечатается позже."},
  };
  for (const failing_server& c : cases) {
    fresh_program();
    c.setup(server);
    fixture_ballot();
    if (c.setting.empty()) pcm::printer_unset();
    else pcm::printer_setting(c.setting);
    bool fixed = false;
    std::string left_behind = "<not looked at>";
    at_screen = [&](const std::vector<std::string>& rows) {
      if (rows[0] != failure_row || fixed) return;
      left_behind = unfinished_jobs();
      c.fix(server);
      fixed = true;
    };
    print(true);
    pcm::key('m');
    print(false);
    EXPECT_EQ(run().how, pcm::ending::keys_ran_out) << c.name;
    ASSERT_EQ(screens.size(), 3u) << c.name;
    EXPECT_EQ(screens[0][0], prompt_row) << c.name;
    EXPECT_EQ(screens[1][0], failure_row) << c.name;
    EXPECT_EQ(screens[1][1], c.why) << c.name;
    EXPECT_EQ(screens[1][2], c.detail) << c.name;
    EXPECT_EQ(screens[1][3], c.note) << c.name;
    EXPECT_EQ(screens[1][4], "     Проверьте принтер и переменную VOKAR_PRINTER.") << c.name;
    EXPECT_EQ(screens[1][5], "     Нажмите любую клавишу для возврата в меню.") << c.name;
    EXPECT_EQ(left_behind, "") << c.name;  // no job left to print later
    EXPECT_EQ(screens[2][0], prompt_row) << c.name;
    int job = last_job();
    EXPECT_GT(job, 0) << c.name;
    EXPECT_NE(server.job(job).find("ТЕМА ГОЛОСОВАНИЯ: Бюджет"), std::string::npos) << c.name;
    EXPECT_EQ(pc::shown_page(), 1) << c.name;
  }
}

TEST_F(Cups, HeldJobIsInTheQueueNotPrinted) {
  ASSERT_TRUE(server.add_queue("hall", "-o job-hold-until-default=indefinite"));
  fixture_ballot();
  pcm::printer_setting("cups:hall");
  pcm::on_wait(nullptr);  // the job stays held however long: the clock alone moves
  print(true);
  pcm::key('m');
  EXPECT_EQ(run().how, pcm::ending::keys_ran_out);
  EXPECT_GE(pcm::waited_ms(), 30000);
  EXPECT_LT(pcm::waited_ms(), 32000);
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[1],
            (std::vector<std::string>{"     ОТЧЕТ ЕЩЕ НЕ НАПЕЧАТАН: ЗАДАНИЕ CUPS № 1 В ОЧЕРЕДИ ПРИНТЕРА.",
                                      "     Задание задержано в очереди (held).", "", "",
                                      "     Проверьте принтер и очередь печати (lpstat -o).",
                                      "     Нажмите любую клавишу для возврата в меню."}));
  EXPECT_NE(unfinished_jobs().find("hall-1 "), std::string::npos);
  EXPECT_EQ(server.job(1), "<missing>");
  EXPECT_EQ(pc::shown_page(), 1);
  EXPECT_EQ(notes(), "Отчет еще НЕ напечатан:|задание CUPS № 1|в очереди|");
}

TEST_F(Cups, EscCancelsTheJobItGivesUp) {
  ASSERT_TRUE(server.add_queue("hall", "-o job-hold-until-default=indefinite"));
  fixture_ballot();
  pcm::printer_setting("cups:hall");
  print(true);
  pcm::key_after(1000, 27);
  pcm::key('m');
  EXPECT_EQ(run().how, pcm::ending::keys_ran_out);
  ASSERT_EQ(screens.size(), 3u);  // the prompt, the Esc, the failure
  EXPECT_EQ(screens[1][0], "     ИДЕТ ПЕЧАТЬ ОТЧЕТА.");
  EXPECT_EQ(screens[1][1], "     Задание CUPS № 1.");
  EXPECT_EQ(screens[2][0], failure_row);
  EXPECT_EQ(screens[2][1], "     Печать задания CUPS № 1 прервана клавишей Esc.");
  EXPECT_EQ(screens[2][3], "     Задание CUPS № 1 отменено: оно не напечатается позже.");
  EXPECT_EQ(unfinished_jobs(), "");
  EXPECT_NE(server.output("lpstat -W completed -o").find("hall-1 "), std::string::npos);
}

TEST_F(Cups, ServerThatGoesAwayWhileTheJobWaitsLeavesItsFateOpen) {
  ASSERT_TRUE(server.add_queue("hall", "-o job-hold-until-default=indefinite"));
  fixture_ballot();
  pcm::printer_setting("cups:hall");
  int waits = 0;
  pcm::on_wait([&](int ms) {
    usleep(static_cast<useconds_t>(ms) * 1000);
    if (++waits == 3) {
      kill(server.pid, SIGKILL);
      waitpid(server.pid, nullptr, 0);
      server.pid = -1;
    }
  });
  print(true);
  pcm::key('m');
  EXPECT_EQ(run().how, pcm::ending::keys_ran_out);
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[1][0], "     ПЕЧАТЬ НЕ ПОДТВЕРЖДЕНА: СВЯЗЬ С CUPS ПОТЕРЯНА.");
  EXPECT_EQ(screens[1][1], "     Напечатано ли задание CUPS № 1, неизвестно.");
  EXPECT_NE(screens[1][2], "");  // CUPS's own words
  EXPECT_EQ(screens[1][3], "");  // nothing claimed about cancelling
  EXPECT_LT(pcm::waited_ms(), 30000);
}


// A print server of the test's own on a unix socket that misbehaves in one
// way: it reads each request and then says nothing, sends header lines a
// byte at a time without end, sends whole headers and then a body a byte at
// a time, or breaks the connection in the middle of its answer.
enum class misbehaviour { silent, trickling_headers, trickling_body, closing_mid_answer };

class HostileServer {
 public:
  std::string dir, socket;

  bool start(misbehaviour how) {
    char tmpl[] = "/tmp/vokar-hostile-XXXXXX";
    if (!::mkdtemp(tmpl)) return false;
    dir = tmpl;
    socket = dir + "/cups.sock";
    listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 8) != 0)
      return false;
    stopping = false;
    accepting = std::thread([this, how] { accept_all(how); });
    return true;
  }

  void stop() {
    stopping = true;
    if (accepting.joinable()) accepting.join();
    for (std::thread& t : talking) t.join();
    talking.clear();
    if (listener >= 0) ::close(listener);
    listener = -1;
    if (!dir.empty()) {
      ::unlink(socket.c_str());
      ::rmdir(dir.c_str());
    }
    dir.clear();
  }

  ~HostileServer() { stop(); }

  std::atomic<int> connections{0};

 private:
  int listener = -1;
  std::atomic<bool> stopping{false};
  std::thread accepting;
  std::vector<std::thread> talking;

  void accept_all(misbehaviour how) {
    while (!stopping) {
      pollfd p{listener, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      ++connections;
      talking.emplace_back([this, how, c] { misbehave(how, c); });
    }
  }

  // Waits for the client's request (its headers at least); false when it
  // went away or the test ends.
  bool request_came(int c) {
    std::string got;
    char buf[4096];
    while (!stopping && got.find("\r\n\r\n") == std::string::npos) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return false;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return !stopping;
  }

  bool say(int c, const std::string& text) {
    return ::send(c, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }

  // One byte of the text after another, every 20 ms, over and over.
  void trickle(int c, const std::string& text) {
    for (std::size_t i = 0; !stopping && say(c, text.substr(i % text.size(), 1)); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  void misbehave(misbehaviour how, int c) {
    if (request_came(c)) switch (how) {
        case misbehaviour::silent:
          while (!stopping) std::this_thread::sleep_for(std::chrono::milliseconds(10));
          break;
        case misbehaviour::trickling_headers:
          if (say(c, "HTTP/1.1 200 OK\r\n")) trickle(c, "X-Slow: 1\r\n");
          break;
        case misbehaviour::trickling_body:
          if (say(c, "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: 100000\r\n\r\n"))
            trickle(c, std::string("\x02\x00\x00\x00\x00\x00\x00\x01\x01", 9));
          break;
        case misbehaviour::closing_mid_answer:
          say(c, "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Len");
          break;
      }
    ::close(c);
  }
};

class HostileCups : public Report {
 protected:
  void SetUp() override {
    Report::SetUp();
    saved_limit = pc::printing::exchange_limit_ms;
    pc::printing::exchange_limit_ms = 1000;
    unsetenv("LPDEST");
    unsetenv("PRINTER");
    screens.clear();
    watch = [this] {
      if (pc::shown_page() != 0) return;
      std::vector<std::string> rows;
      for (int r = 12; r <= 14; ++r) rows.push_back(trimmed(row(0, r)));
      screens.push_back(rows);
    };
    pcm::on_wait([](int ms) { usleep(static_cast<useconds_t>(ms) * 1000); });
  }
  void TearDown() override {
    pc::printing::exchange_limit_ms = saved_limit;
    unsetenv("CUPS_SERVER");
    Report::TearDown();
  }
  int saved_limit = 0;
  std::vector<std::vector<std::string>> screens;  // rows 12 to 14 of page 0 at its keys
};

struct hostile_case {
  const char* name;
  misbehaviour how;
  bool esc;          // Esc typed as soon as the program listens
  std::string why;   // row 13 of the failure
  int most_ms;       // the printing is over within this (real time)
};

// Whatever the server does, no exchange outlasts the program's deadline
// (here 1 s), and Esc gives up at once.
TEST_F(HostileCups, NoServerHoldsTheProgramPastTheDeadlineOrPastEsc) {
  const std::string unreachable = "     Сервер печати CUPS недоступен.", by_esc = "     Печать прервана клавишей Esc.";
  const hostile_case cases[] = {
      {"silent", misbehaviour::silent, false, unreachable, 2500},
      {"trickling headers", misbehaviour::trickling_headers, false, unreachable, 2500},
      {"trickling a body", misbehaviour::trickling_body, false, unreachable, 2500},
      {"closing in the middle of its answer", misbehaviour::closing_mid_answer, false, unreachable, 2500},
      {"silent, Esc", misbehaviour::silent, true, by_esc, 500},
      {"trickling headers, Esc", misbehaviour::trickling_headers, true, by_esc, 500},
      {"trickling a body, Esc", misbehaviour::trickling_body, true, by_esc, 500},
  };
  for (const hostile_case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_program();
    screens.clear();
    HostileServer server;
    ASSERT_TRUE(server.start(c.how));
    setenv("CUPS_SERVER", server.socket.c_str(), 1);
    fixture_ballot();
    pcm::printer_setting("cups:hall");
    report_to(3);
    pcm::key('k');
    if (c.esc) pcm::key_after(0, 27);
    pcm::key('m');
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run().how, pcm::ending::keys_ran_out);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    EXPECT_LT(took.count(), c.most_ms);
    EXPECT_GT(server.connections.load(), 0);
    ASSERT_GE(screens.size(), 2u);
    EXPECT_EQ(screens.back()[0], failure_row);
    EXPECT_EQ(screens.back()[1], c.why);
    if (!c.esc && c.how != misbehaviour::closing_mid_answer) {
      EXPECT_EQ(screens.back()[2], "     Connection timed out");
    }
    server.stop();
  }
}

// The package depends on libcups, but a machine may lack it: the report to
// CUPS is then a printer error naming the library, and the program goes on.
TEST_F(HostileCups, WithoutLibcupsTheReportIsAPrinterErrorNamingIt) {
  const char* saved = pc::printing::cups_library;
  pc::printing::cups_library = "libvokar-no-such-cups.so.2";
  fixture_ballot();
  pcm::printer_setting("cups:hall");
  report_to(3);
  pcm::key('k');
  pcm::key('m');
  EXPECT_EQ(run().how, pcm::ending::keys_ran_out);
  pc::printing::cups_library = saved;
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[1][0], failure_row);
  EXPECT_EQ(screens[1][1], "     Сервер печати CUPS недоступен.");
  EXPECT_EQ(screens[1][2].find("     libvokar-no-such-cups.so.2: cannot open shared object file"), 0u) << screens[1][2];
  EXPECT_EQ(pc::shown_page(), 1);
}

// A PostScript printer description whose final format is PDF: the text goes
// through cups-filters' texttopdf, and the device gets the PDF.
const char* pdf_ppd = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "VOKARPDF.PPD"
*Manufacturer: "Vokar"
*Product: "(PDF capture)"
*ModelName: "PDF capture"
*ShortNickName: "PDF capture"
*NickName: "PDF capture"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*cupsFilter2: "application/vnd.cups-pdf application/pdf 0 -"
*OpenUI *PageSize/Page Size: PickOne
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion/Page Region: PickOne
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "18 18 577 824"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
)ppd";

// The lines of a UTF-8 text as code points, empty lines left out; blanks
// at either end too when `trim`.
std::vector<std::u32string> code_point_lines(const std::string& utf8, bool trim) {
  std::vector<std::u32string> lines(1), kept;
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t u = cp866::decode_utf8(utf8.data(), utf8.size(), i);
    if (u == U'\n') lines.emplace_back();
    else if (u != U'\f') lines.back() += u;
  }
  for (std::u32string& l : lines) {
    while (trim && !l.empty() && l.back() == U' ') l.pop_back();
    while (trim && !l.empty() && l.front() == U' ') l.erase(0, 1);
    if (!l.empty()) kept.push_back(l);
  }
  return kept;
}

// texttopdf of cups-filters 1.28 embeds its font as CID TrueType without a
// ToUnicode map, so pdftotext gives each glyph's number, not its letter. The
// text is read back through that: the PDF holds the report's lines, and
// every character of the report, Cyrillic letters and frame lines among
// them, is one glyph of its own wherever it stands, no two sharing one.
TEST_F(Cups, ThroughTextToPdfEveryCharacterIsAGlyphOfItsOwn) {
  cups_test::write_text(server.dir + "/pdf.ppd", pdf_ppd);
  ASSERT_TRUE(server.add_queue("pdf", "-P " + server.dir + "/pdf.ppd"));
  fixture_ballot();
  pcm::printer_setting("cups:pdf");
  report_to(2);
  print(false);
  EXPECT_EQ(run().how, pcm::ending::keys_ran_out);
  ASSERT_EQ(screens.size(), 1u) << (screens.size() > 1 ? screens[1][1] + " " + screens[1][2] : "");
  ASSERT_EQ(server.job(1).rfind("%PDF-", 0), 0u) << server.job(1).substr(0, 200);
  EXPECT_NE(server.output("pdfinfo '" + server.out + "/job-1'").find("texttopdf"), std::string::npos);
  std::vector<std::u32string> expected = code_point_lines(file_report_in_utf8(), true);
  std::vector<std::u32string> got =
      code_point_lines(server.output("pdftotext -enc UTF-8 '" + server.out + "/job-1' -"), false);
  ASSERT_EQ(got.size(), expected.size());
  std::map<char32_t, char32_t> glyph_of, char_of;
  for (std::size_t l = 0; l < expected.size(); ++l) {
    ASSERT_GE(got[l].size(), expected[l].size()) << "line " << l;
    for (std::size_t i = 0; i < expected[l].size(); ++i) {
      char32_t c = expected[l][i], g = got[l][i];
      EXPECT_EQ(glyph_of.emplace(c, g).first->second, g) << "line " << l << " column " << i;
      EXPECT_EQ(char_of.emplace(g, c).first->second, c) << "line " << l << " column " << i;
    }
  }
  // What follows a line's text is its trailing blanks.
  ASSERT_EQ(glyph_of.count(U' '), 1u);
  for (std::size_t l = 0; l < expected.size(); ++l)
    for (std::size_t i = expected[l].size(); i < got[l].size(); ++i)
      EXPECT_EQ(got[l][i], glyph_of[U' ']) << "line " << l << " column " << i;
  for (char32_t c : std::u32string(U"ИвановПетроваСидорёБюджеЗАПРОТИВ║╔═╤│╟─┼╚╧0123459"))
    EXPECT_EQ(glyph_of.count(c), 1u) << static_cast<unsigned>(c);
}

}  // namespace
