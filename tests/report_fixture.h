// A ballot put straight into the store, the keys that reach the report's
// destinations, and the report expected of the fixture ballot.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pc.h"
#include "vokar.h"
#include "harness.h"

namespace report_test {

using namespace harness;

struct candidate {
  std::string name;  // UTF-8
  int yes, no, vozd;
};

class Report : public Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    totals_set = false;
    watch = nullptr;
    std::memset(yes, 0, sizeof yes);
    std::memset(no, 0, sizeof no);
    std::memset(vozd, 0, sizeof vozd);
    // main clears the totals before its first key; they go in at that key.
    pcm::on_key([this] {
      if (!totals_set) {
        std::memcpy(app::sumyes, yes, sizeof yes);
        std::memcpy(app::sumno, no, sizeof no);
        std::memcpy(app::sumvozd, vozd, sizeof vozd);
        totals_set = true;
      }
      if (watch) watch();
    });
  }

  // Topic t of the ballot; nspiska grows to take it.
  void topic(int t, const std::string& title, const std::vector<candidate>& list) {
    std::strcpy(app::zag_spiska[t], cp(title).c_str());
    app::n[t] = static_cast<short>(list.size());
    for (std::size_t k = 0; k < list.size(); ++k) {
      std::strcpy(app::kand[t][k], cp(list[k].name).c_str());
      yes[t][k] = list[k].yes;
      no[t][k] = list[k].no;
      vozd[t][k] = list[k].vozd;
    }
    if (app::nspiska < t + 1) app::nspiska = static_cast<short>(t + 1);
  }

  // Two topics: a long name, a name of exactly 23 characters, totals that
  // fill their columns and totals wider than them.
  void fixture_ballot() {
    app::nvokar = 1000000;
    topic(0, "Председатель совета",
          {{"Иванов И.И.", 999999, 1, 0},
           {"Петрова-Водкина Анна Сергеевна", 500000, 250000, 250000},
           {"Сидоров Пётр Николаевич", 12, 34, 999954}});
    topic(1, "Бюджет", {{"Да", 0, 900000, 100000}});
  }

  // The fixture's report, line by line, as written by hand.
  static std::vector<std::string> fixture_lines() {
    return {
        "--------------------------------------------------",
        " В голосовании пpиняло участие 1000000 человек.           ",
        " ТЕМА ГОЛОСОВАНИЯ: Председатель совета                         ",
        "╔════════════════════════╤══════╤══════╤═════╗",
        "║       КАНДИДАТ         │  ЗА  │ПРОТИВ│ВОЗД.║",
        "╟────────────────────────┼──────┼──────┼─────╢",
        "║ Иванов И.И.            │999999│1     │0    ║",
        "║ Петрова-Водкина Анна Сергеевна│500000│250000│250000║",
        "║ Сидоров Пётр Николаевич│12    │34    │999954║",
        "╚════════════════════════╧══════╧══════╧═════╝",
        "",
        " В голосовании пpиняло участие 1000000 человек.           ",
        " ТЕМА ГОЛОСОВАНИЯ: Бюджет                         ",
        "╔════════════════════════╤══════╤══════╤═════╗",
        "║       КАНДИДАТ         │  ЗА  │ПРОТИВ│ВОЗД.║",
        "╟────────────────────────┼──────┼──────┼─────╢",
        "║ Да                     │0     │900000│100000║",
        "╚════════════════════════╧══════╧══════╧═════╝",
        "--------------------------------------------------",
        "",
    };
  }

  // The fixture's report as the printer gets it: a leading hyphen, bare line feeds.
  static std::string fixture_printout() { return "-" + joined(fixture_lines(), "\n"); }

  // Code page 866 lines, each ended by the given line end.
  static std::string joined(const std::vector<std::string>& lines, const std::string& eol) {
    std::string out;
    for (const std::string& line : lines) out += cp(line) + eol;
    return out;
  }

  // From the main menu's first item into the report's sub-menu.
  static void open_submenu() {
    down();
    down();
    enter();
  }
  // The sub-menu's destination: 1 screen, 2 file, 3 printer.
  static void choose(int item) {
    for (int i = 1; i < item; ++i) down();
    enter();
  }
  static void report_to(int item) {
    open_submenu();
    choose(item);
  }
  // Back from a report the main menu is still on its item 3.
  static void report_again(int item) {
    enter();
    choose(item);
  }

  // Called at every key the program reads, after the totals are in.
  std::function<void()> watch;

 private:
  bool totals_set = false;
  int yes[app::max_topics][app::max_candidates];
  int no[app::max_topics][app::max_candidates];
  int vozd[app::max_topics][app::max_candidates];
};

}  // namespace report_test
