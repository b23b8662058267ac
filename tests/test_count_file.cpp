// The count on disk: vokar.sav written at every change that matters, the
// store brought back at start (at the lock when the machine was locked or a
// voter was in the booth), a damaged file kept aside, a save that fails
// shown beside the menu; the lock's waits after wrong codes; vokar.dat and
// vokar.rep replaced whole; only regular files read, links replaced.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cp866.h"
#include "disk.h"
#include "pc.h"
#include "tty.h"
#include "vokar.h"
#include "harness.h"

namespace {

using namespace harness;

const std::string ballot_dat = "2\r\n" + cp("Совет") + "\r\n" + cp("Мэр") + "\r\n2\r\n" + cp("Иванов") + "\r\n" +
                               cp("Петров") + "\r\n1\r\n" + cp("Сидоров") + "\r\n";

bool lock_shown() { return pc::shown_page() == 0 && row(0, 9, 25, 25) == "   Г О Л О С О В А Н И Е "; }

class Count : public Program {
 protected:
  // "ВВОД ДАННЫХ", "Файл": the ballot above.
  void load_ballot() {
    write_file("vokar.dat", ballot_dat);
    choose_file();
  }
  // The same, with vokar.dat already there.
  void load_ballot_keys_only() { choose_file(); }
  // The ballot loaded and one voter's ballot counted, the lock opened after it.
  void count_one_ballot();
  app::count_record saved{};
  bool read_saved() { return app::read_count("vokar.sav", saved); }
};

void vote_first() {  // from the main menu's first item
  down();
  enter();
}
void unlock() { line("4082"); }

void Count::count_one_ballot() {
  load_ballot();
  vote_first();
  esc();
  unlock();
  run();
}

// ---- written at every change ----------------------------------------------------

TEST_F(Count, EveryChangeIsOnDiskBeforeTheProgramGoesOn) {
  load_ballot();
  vote_first();
  enter();  // Иванов: against
  esc();
  unlock();
  int key = 0;
  std::vector<std::string> seen;
  pcm::on_key([&] {
    ++key;
    app::count_record r{};
    bool ok = app::read_count("vokar.sav", r);
    bool booth = pc::shown_page() == 2 || pc::shown_page() == 3;
    if (booth && seen.empty())  // the booth's first key: the voter is let in
      seen.push_back(ok ? std::to_string(r.ballot.definition.nspiska) + " booth " + std::to_string(r.state == app::machine_state::booth)
                        : "none");
    if (lock_shown() && seen.size() == 1)  // the end screen's first key
      seen.push_back(ok ? "voters " + std::to_string(r.ballot.totals.nvokar) + " no " + std::to_string(r.ballot.totals.sumno[0][0]) + " locked " +
                              std::to_string(r.state == app::machine_state::locked)
                        : "none");
  });
  run();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "2 booth 1");
  EXPECT_EQ(seen[1], "voters 1 no 1 locked 1");
  ASSERT_TRUE(read_saved());
  EXPECT_EQ(saved.state, app::machine_state::menu);
  EXPECT_EQ(saved.ballot.totals.nvokar, 1);
  EXPECT_EQ(utf8(saved.ballot.definition.kand[1][0]), "Сидоров");
  EXPECT_EQ(utf8(saved.ballot.definition.zag_spiska[0]), "Совет");
  struct stat st{};
  ASSERT_EQ(::stat("vokar.sav", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(exists("vokar.sav.tmp"));
}

TEST_F(Count, FileIsReadableTextClosedByItsChecksum) {
  count_one_ballot();
  std::string text = file("vokar.sav");
  // Code page 866, CR LF lines, and nothing else in the way of a reader.
  EXPECT_NE(text.find(cp("ГОЛОСОВАЛИ: 1") + "\r\n"), std::string::npos) << utf8(text);
  EXPECT_NE(text.find(cp("ИТОГ 1.1 ЗА 1 ПРОТИВ 0 ВОЗД 0: Иванов") + "\r\n"), std::string::npos) << utf8(text);
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
  EXPECT_EQ(text.rfind("CRC-32: "), text.size() - 18);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  // The checksum is zip's CRC-32 of the bytes before its line, as they are
  // on the disk, CRs included: a reader of its own can check it.
  ASSERT_EQ(zip_crc32("123456789"), 0xCBF43926u);  // the check value of CRC-32
  char line[24];
  std::snprintf(line, sizeof line, "CRC-32: %08X\r\n", zip_crc32(text.substr(0, text.size() - 18)));
  EXPECT_EQ(text.substr(text.size() - 18), line);
  // One ballot leaves no trace of its own: no order, no time.
  EXPECT_EQ(text.find(":2"), std::string::npos);
}

// ---- coming back ------------------------------------------------------------------

TEST_F(Count, RestartInTheMenuBringsBackTheSameStoreAndSaysSo) {
  load_ballot();
  vote_first();
  enter();
  esc();
  unlock();
  enter();  // a second voter: everything for
  esc();
  unlock();
  run();
  auto report = [] {
    down();
    down();
    enter();
    down();
    enter();  // "О Т Ч Е Т", "Файл"
  };
  restart_program();
  report();
  run();
  std::string before = file("vokar.rep");
  restart_program();
  std::string first_notes;
  pcm::on_key([&] {
    if (first_notes.empty()) first_notes = notes();
  });
  report();
  run();
  EXPECT_EQ(first_notes, "Итоги восстановлены|Голосовавших: 2|Отпечаток бюллетеня:|84C6 F10A 4E3C A8A7|");
  EXPECT_EQ(app::nvokar, 2);
  EXPECT_EQ(app::sumno[0][0], 1);
  EXPECT_EQ(file("vokar.rep"), before);
  EXPECT_NE(before.find(cp("участие 2 человек")), std::string::npos);
}

bool not_taken_shown() {
  return pc::shown_page() == 0 && row(0, 9, 30, 19) == "БЮЛЛЕТЕНЬ НЕ ПРИНЯТ" &&
         row(0, 11, 29, 21) == "ПОЗОВИТЕ ОРГАНИЗАТОРА";
}

// A voter who was in the booth when the program ended is told that the
// ballot was not taken, and the operator that it was not counted; a ballot
// cast comes back at the ordinary lock page.
TEST_F(Count, RestartFromTheLockOrTheBoothComesBackAtTheLock) {
  struct kill_case {
    const char* name;
    bool cast;
    int restarts;  // killed again at the lock, before it opened
    int voters_after;
  } cases[] = {{"killed at the lock", true, 1, 1},
               {"killed in the booth", false, 1, 0},
               {"killed in the booth, then at the lock that says so", false, 2, 0}};
  for (const kill_case& c : cases) {
    fresh_program();
    SCOPED_TRACE(c.name);
    load_ballot();
    vote_first();
    enter();
    if (c.cast) esc();
    run();  // the keys run out: the program is gone there
    for (int i = 1; i < c.restarts; ++i) {
      restart_program();
      line("1234");
      run();
    }
    restart_program();
    std::vector<std::string> where;
    pcm::on_key([&] {
      if (where.empty()) {
        // The lock as it comes back: the ordinary one, or the one that tells the voter.
        EXPECT_TRUE(shows_screen(0, c.cast ? "lock" : "lock_ballot_not_taken"));
      }
      where.push_back(lock_shown() ? "lock" : not_taken_shown() ? "not taken" : "page " + std::to_string(pc::shown_page()));
    });
    pcm::keys("\r");  // Enter alone opens nothing
    line("1234");
    unlock();
    run();
    ASSERT_GE(where.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(where[i], c.cast ? "lock" : "not taken") << i;
    EXPECT_EQ(where.back(), "page 1");
    EXPECT_EQ(app::nvokar, c.voters_after);  // a ballot not cast does not count
    std::string restored = "Итоги восстановлены|Голосовавших: " + std::to_string(c.voters_after) + "|Отпечаток бюллетеня:|84C6 F10A 4E3C A8A7|";
    int wrong = c.restarts == 2 ? 3 : 2;
    std::string wrong_codes = "Неверных кодов: " + std::to_string(wrong) + "|";
    EXPECT_EQ(notes(), (c.cast ? "" : "Последний бюллетень|НЕ ЗАСЧИТАН|") + restored + wrong_codes);
    ASSERT_TRUE(read_saved());
    EXPECT_EQ(saved.state, app::machine_state::menu);
  }
}

// Each ended count is kept under a name of its own, never replaced, and a
// fresh start names the latest: an exit by mistake is seen at once.
TEST_F(Count, LeavingEndsTheCountUnderANewNameAndTheNextStartSaysSo) {
  struct exit_case {
    const char* name;
    void (*leave)();
  } cases[] = {{"В Ы Х О Д", [] {
                  up();
                  enter();
                }},
               {"Esc", [] { esc(); }}};
  for (const exit_case& c : cases) {
    fresh_program();
    SCOPED_TRACE(c.name);
    load_ballot();
    for (int i = 0; i < 3; ++i) {
      if (i == 0) vote_first();
      else enter();
      esc();
      unlock();
    }
    run();
    std::string three = file("vokar.sav");
    restart_program();
    c.leave();
    pcm::outcome o = run();
    EXPECT_EQ(o.status, 0);
    EXPECT_FALSE(exists("vokar.sav"));
    EXPECT_EQ(file("vokar.old"), three);
    restart_program();
    std::string first_notes;
    pcm::on_key([&] {
      if (first_notes.empty()) first_notes = notes();
    });
    load_ballot_keys_only();
    vote_first();
    esc();
    unlock();
    run();
    EXPECT_EQ(first_notes, "Предыдущие итоги:|vokar.old,|3 голосовавших|");
    EXPECT_EQ(app::nvokar, 1);
    EXPECT_EQ(notes(), "");  // gone with the first voter
    std::string one = file("vokar.sav");
    restart_program();
    c.leave();
    run();
    EXPECT_EQ(file("vokar.old"), three);  // never replaced
    EXPECT_EQ(file("vokar.old2"), one);
    restart_program();
    run();
    EXPECT_EQ(app::nvokar, 0);
    EXPECT_EQ(app::nspiska, 0);
    EXPECT_EQ(notes(), "Предыдущие итоги:|vokar.old2,|1 голосовавших|");
    // An earlier count renamed back over a later one's saves is refused,
    // and left where it is; the latest, renamed back by hand, resumes.
    ASSERT_EQ(::rename("vokar.old", "vokar.sav"), 0);
    restart_program();
    testing::internal::CaptureStderr();
    EXPECT_EQ(run().status, 2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("vokar.sav - более ранний подсчет"), std::string::npos);
    EXPECT_EQ(file("vokar.sav"), three);
    ASSERT_EQ(::rename("vokar.sav", "vokar.old"), 0);
    ASSERT_EQ(::rename("vokar.old2", "vokar.sav"), 0);
    restart_program();
    run();
    EXPECT_EQ(app::nvokar, 1);
  }
}

// The latest is the highest number among the names an exit gives, read from
// the directory: names only like them, and gaps, do not mislead it.
TEST_F(Count, TheStartNamesTheHighestEndedCountAmongNamesOnlyLikeIt) {
  count_one_ballot();
  const std::string one = file("vokar.sav");
  ASSERT_EQ(::rename("vokar.sav", "vokar.old7"), 0);
  for (const char* decoy : {"vokar.old07", "vokar.old100", "vokar.old1", "vokar.oldx", "vokar.old9x", "vokar.old3.tmp",
                            "vokar.ol", "Vokar.old9"})
    write_file(decoy, one);
  ASSERT_EQ(::mkdir("vokar.old3", 0700), 0);
  restart_program();
  run();
  EXPECT_EQ(app::nvokar, 0);
  EXPECT_EQ(notes(), "Предыдущие итоги:|vokar.old7,|1 голосовавших|");
  ASSERT_EQ(::rename("vokar.old7", "vokar.old1x"), 0);
  restart_program();
  run();
  EXPECT_EQ(notes(), "Предыдущие итоги:|vokar.old3|(не читается)|");  // a directory is no count
  ASSERT_EQ(::rmdir("vokar.old3"), 0);
  restart_program();
  run();
  EXPECT_EQ(notes(), "");
}

// An exit that cannot move the count aside says so, waits for a key, and
// ends with a status that is not 0; the count stays to be resumed.
TEST_F(Count, ExitThatCannotEndTheCountSaysSoAndFails) {
  count_one_ballot();
  const std::string kept = file("vokar.sav");
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown("vokar.sav", 65534, 65534), 0);  // nobody's count, as the directory is
  }
  std::string seen = where_modes_bind(dir, [this] {
    if (::chmod(dir.c_str(), 0555) != 0) return std::string("<cannot make the directory read-only>");
    std::string out;
    for (bool by_esc : {true, false}) {
      restart_program();
      std::string at_key;
      pcm::on_key([&] {
        if (pc::shown_page() == 0) at_key = trimmed(0, 11) + "|" + trimmed(0, 12) + "|";
      });
      if (by_esc) esc();
      else {
        up();
        enter();
      }
      pcm::key('x');  // the key it waits for
      pcm::outcome o = run();
      out += at_key + (o.how == pcm::ending::keys_ran_out ? "keys ran out" : "status " + std::to_string(o.status)) +
             (pc::shown_page() == 0 && trimmed(0, 11).empty() ? " blank" : " not blank") + "\n";
    }
    return out;
  });
  ::chmod(dir.c_str(), 0755);
  const std::string said =
      "     ОШИБКА: vokar.sav НЕ ПЕРЕИМЕНОВАН, ИТОГИ НЕ ЗАКРЫТЫ.|"
      "     Следующий запуск продолжит итоги с диска: голосовавших 1.|";
  EXPECT_EQ(seen, said + "status 1 blank\n" + said + "status 1 blank\n");
  EXPECT_EQ(file("vokar.sav"), kept);
  EXPECT_FALSE(exists("vokar.old"));
}

// Leaving while the last ballots are only in memory: the exit says how many
// would be lost and ends only on F10 pressed there; any other key goes back
// to the menu, where a report can still be made. A disk that works again
// meanwhile takes the count at the exit, which then ends as ever.
TEST_F(Count, ExitWhileBallotsAreNotOnTheDiskSaysHowManyAndWantsF10) {
  struct exit_case {
    const char* name;
    bool by_esc;       // or the exit item
    bool disk_back;    // before the exit is asked for
    stroke answer;
    std::string said;  // row 11 of the screen before the answer; "" when none showed
    bool ended;
    std::string old_voters;  // in vokar.old; "" when the count was not ended
  } cases[] = {
      {"Esc, then another key", true, false, typed('x'), "Бюллетеней, которых нет на диске: 1 (в памяти 1, на диске 0).",
       false, ""},
      {"Esc, then Esc again", true, false, key::esc, "Бюллетеней, которых нет на диске: 1 (в памяти 1, на диске 0).",
       false, ""},
      {"Esc, then F10", true, false, {pc::scan::f10, true},
       "Бюллетеней, которых нет на диске: 1 (в памяти 1, на диске 0).", true, "0"},
      {"exit item, then F10", false, false, {pc::scan::f10, true},
       "Бюллетеней, которых нет на диске: 1 (в памяти 1, на диске 0).", true, "0"},
      {"exit item, the disk back", false, true, typed('x'), "", true, "1"},
  };
  for (const exit_case& c : cases) {
    fresh_program();
    SCOPED_TRACE(c.name);
    std::optional<full_disk> disk;
    std::string said;
    bool back_in_menu = false, asked = false;
    pcm::on_key([&] {
      if (pc::shown_page() == 2 && !disk && !asked) disk.emplace();  // the voter is in: then the disk fills
      if (pc::shown_page() == 0 && trimmed(0, 9, 5) == "ИТОГИ НЕ СОХРАНЕНЫ: ДИСК НЕ ПРИНИМАЕТ ЗАПИСЬ.") {
        said = trimmed(0, 11, 5);
        asked = true;
      }
      if (asked && pc::shown_page() == 1) back_in_menu = true;
      if (c.disk_back && app::nvokar == 1 && pc::shown_page() == 1) disk.reset();
    });
    write_file("vokar.dat", ballot_dat);
    choose_file();
    vote_first();
    esc();
    unlock();
    if (c.by_esc) {
      esc();
    } else {
      down();
      down();
      enter();
    }
    press({c.answer});
    pcm::outcome o = run();
    disk.reset();
    EXPECT_EQ(said, c.said);
    EXPECT_EQ(o.how == pcm::ending::keys_ran_out, !c.ended);
    EXPECT_EQ(back_in_menu, !c.ended);
    if (c.ended) {
      EXPECT_EQ(o.status, 0);
      ASSERT_TRUE(app::read_count("vokar.old", saved));
      EXPECT_EQ(std::to_string(saved.ballot.totals.nvokar), c.old_voters);
    } else {
      EXPECT_EQ(pc::shown_page(), 1);
      EXPECT_EQ(app::nvokar, 1);  // still counted, for the report
      EXPECT_FALSE(exists("vokar.old"));
    }
  }
}

// ---- the bound of the counts ---------------------------------------------------------

// A file the program wrote from a store set up by hand: its checksum right.
void save_store_as_is() { ASSERT_TRUE(app::save_count()); }

TEST_F(Count, TotalsBeyondTheVotersAreDamageHoweverLarge) {
  struct forged {
    const char* name;
    int voters, yes, no, abstain;
    bool taken;
  } cases[] = {
      {"each at the bound", app::most_count, app::most_count, app::most_count, app::most_count, false},
      {"two that add up past int", app::most_count, app::most_count, app::most_count, 0, false},
      {"one more than the voters", 10, 5, 5, 1, false},
      {"all the voters", app::most_count, app::most_count - 2, 1, 1, true},
  };
  for (const forged& f : cases) {
    fresh_program();
    SCOPED_TRACE(f.name);
    define_ballot({1}, {"T"});
    app::nvokar = f.voters;
    app::sumyes[0][0] = f.yes;
    app::sumno[0][0] = f.no;
    app::sumvozd[0][0] = f.abstain;
    save_store_as_is();
    restart_program();
    run();
    EXPECT_EQ(app::nvokar, f.taken ? f.voters : 0);
    EXPECT_EQ(exists("vokar.bad"), !f.taken);
  }
}

// The program never writes a count that its own reader would refuse.
TEST_F(Count, CountAtTheBoundRefusesTheNextBallotAndStaysReadable) {
  define_ballot({1}, {"T"});
  app::nvokar = app::most_count;
  app::sumyes[0][0] = app::most_count;
  save_store_as_is();
  const std::string at_bound = file("vokar.sav");
  restart_program();
  std::vector<int> pages;
  pcm::on_key([&] { pages.push_back(pc::shown_page()); });
  vote_first();
  pcm::key('x');
  run();
  EXPECT_EQ(pages.back(), 1);  // the booth never opened
  EXPECT_EQ(notes(), "ГОЛОСОВАНИЕ ЗАКРЫТО:|счет достиг предела|Итоги восстановлены|Голосовавших: 999999999|"
                     "Отпечаток бюллетеня:|582A 2B92 F497 CE92|");
  EXPECT_EQ(app::nvokar, app::most_count);
  EXPECT_EQ(file("vokar.sav"), at_bound);
  ASSERT_TRUE(read_saved());
  EXPECT_EQ(saved.ballot.totals.nvokar, app::most_count);
  restart_program();
  run();
  EXPECT_EQ(app::nvokar, app::most_count);
  EXPECT_FALSE(exists("vokar.bad"));
}

// ---- a damaged file ------------------------------------------------------------

TEST_F(Count, DamagedFileIsKeptAsideAndTheStartIsEmpty) {
  count_one_ballot();
  const std::string good = file("vokar.sav");
  ASSERT_GT(good.size(), 100u);
  struct damage {
    const char* name;
    std::function<void()> make;
    bool regular;
  } cases[] = {
      {"one byte changed", [&] { std::string s = good; s[s.size() / 2] ^= 1; write_file("vokar.sav", s); }, true},
      {"a total changed and the checksum with it... by a wrong one", [&] {
         std::string s = good;
         s.replace(s.find(cp("ГОЛОСОВАЛИ: 1")), cp("ГОЛОСОВАЛИ: 1").size(), cp("ГОЛОСОВАЛИ: 9"));
         write_file("vokar.sav", s);
       }, true},
      {"cut short", [&] { write_file("vokar.sav", good.substr(0, good.size() - 5)); }, true},
      {"cut in its middle", [&] { write_file("vokar.sav", good.substr(0, good.size() / 2)); }, true},
      {"empty", [] { write_file("vokar.sav", ""); }, true},
      {"garbage", [] { write_file("vokar.sav", std::string(5000, '\xB0')); }, true},
      {"a directory", [] { ASSERT_EQ(::mkdir("vokar.sav", 0700), 0); }, false},
      {"a named pipe", [] { ASSERT_EQ(::mkfifo("vokar.sav", 0600), 0); }, false},
      {"a link to a device", [] { ASSERT_EQ(::symlink("/dev/zero", "vokar.sav"), 0); }, false},
  };
  for (const damage& d : cases) {
    fresh_program();
    SCOPED_TRACE(d.name);
    write_file("vokar.bad", "an earlier one");
    d.make();
    std::string damaged = d.regular ? file("vokar.sav") : "";
    restart_program();
    ::alarm(10);  // nothing may wait for the other end of a pipe
    run();
    ::alarm(0);
    EXPECT_EQ(notes(), "vokar.sav испорчен,|сохранён как|vokar.bad2|Итоги - с нуля.|");
    EXPECT_EQ(app::nvokar, 0);
    EXPECT_EQ(app::nspiska, 0);
    EXPECT_FALSE(exists("vokar.sav"));
    EXPECT_EQ(file("vokar.bad"), "an earlier one");
    if (d.regular) EXPECT_EQ(file("vokar.bad2"), damaged);
    else EXPECT_TRUE(exists("vokar.bad2"));
    // The next change starts a new count beside it.
    restart_program();
    load_ballot();
    run();
    EXPECT_TRUE(read_saved());
    EXPECT_TRUE(exists("vokar.bad2"));
  }
}

// A title or a name with a control byte is refused in vokar.sav as in
// vokar.dat, even under a checksum that matches.
TEST_F(Count, ControlBytesInTitlesAndNamesMakeTheFileDamaged) {
  struct control_case {
    const char* name;
    bool in_title;
    const char* bytes;
  } cases[] = {
      {"a bell in a name", false, "\a"}, {"an escape sequence in a name", false, "\x1b[31m"},
      {"a backspace in a title", true, "\b"}, {"a DEL in a title", true, "\x7f"},
      {"a tab in a name", false, "\t"}, {"a carriage return in a name", false, "\r"},
  };
  for (const control_case& c : cases) {
    fresh_program();
    SCOPED_TRACE(c.name);
    load_ballot();
    run();
    char* word = c.in_title ? app::zag_spiska[1] : app::kand[0][1];
    std::strcat(word, c.bytes);
    ASSERT_TRUE(app::save_count());  // under its own, matching checksum
    const std::string forged = file("vokar.sav");
    restart_program();
    run();
    EXPECT_EQ(notes(), "vokar.sav испорчен,|сохранён как|vokar.bad|Итоги - с нуля.|");
    EXPECT_EQ(app::nspiska, 0);
    EXPECT_FALSE(exists("vokar.sav"));
    EXPECT_EQ(file("vokar.bad"), forged);
  }
}

// ---- a count file that cannot be read ------------------------------------------

// A read error is no proof of damage: the start is refused, naming the
// error, and nothing is moved, so that a later start takes the count.
TEST_F(Count, ReadErrorRefusesTheStartAndMovesNothing) {
  struct read_fault {
    const char* name;
    const char* file;  // the count file that cannot be read
    pc::disk::calls io;
    const char* words;
  };
  // The faults strike the count files' descriptors alone, not the other
  // files the start reads (the machine key's).
  static int reads, count_fd;
  auto opens_count = [](const char* path, int flags, mode_t mode) {
    int fd = ::open(path, flags, mode);
    if (std::strncmp(path, "vokar.sav", 9) == 0) count_fd = fd;
    return fd;
  };
  pc::disk::calls eio_at_once = pc::disk::system_calls, eio_later = pc::disk::system_calls,
                  not_allowed = pc::disk::system_calls, not_looked_at = pc::disk::system_calls;
  eio_at_once.open = eio_later.open = not_looked_at.open = opens_count;
  eio_at_once.read = [](int fd, void* buf, size_t size) -> ssize_t {
    if (fd != count_fd) return ::read(fd, buf, size);
    errno = EIO;
    return -1;
  };
  eio_later.read = [](int fd, void* buf, size_t size) -> ssize_t {
    if (fd != count_fd) return ::read(fd, buf, size);
    if (++reads > 1) {
      errno = EIO;
      return -1;
    }
    return ::read(fd, buf, size < 100 ? size : 100);
  };
  not_looked_at.fstat = [](int fd, struct stat* st) {
    if (fd != count_fd) return ::fstat(fd, st);
    errno = EIO;
    return -1;
  };
  not_allowed.open = [](const char* path, int flags, mode_t mode) {
    if (std::strncmp(path, "vokar.sav", 9) == 0) {
      errno = EACCES;
      return -1;
    }
    return ::open(path, flags, mode);
  };
  const read_fault cases[] = {
      {"an I/O error at the first read", "vokar.sav", eio_at_once, "vokar.sav не читается: Input/output error"},
      {"an I/O error after the first bytes", "vokar.sav", eio_later, "vokar.sav не читается: Input/output error"},
      {"a file that may not be opened", "vokar.sav", not_allowed, "vokar.sav не читается: Permission denied"},
      {"a file whose kind cannot be told", "vokar.sav", not_looked_at, "vokar.sav не читается: Input/output error"},
      {"a whole save beside no count, unreadable", "vokar.sav.tmp", eio_at_once,
       "vokar.sav.tmp не читается: Input/output error"},
  };
  for (const read_fault& c : cases) {
    fresh_program();
    SCOPED_TRACE(c.name);
    load_ballot();
    vote_first();
    esc();
    unlock();
    run();
    if (std::string(c.file) != "vokar.sav") {
      ASSERT_EQ(::rename("vokar.sav", c.file), 0);
    }
    const std::string good = file(c.file);
    restart_program();
    reads = 0;
    count_fd = -1;
    pc::disk::io = c.io;
    enter();
    testing::internal::CaptureStderr();
    pcm::outcome o = run();
    std::string err = testing::internal::GetCapturedStderr();
    pc::disk::io = pc::disk::system_calls;
    EXPECT_EQ(o.how, pcm::ending::exited);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(err.find(c.words), std::string::npos) << err;
    EXPECT_EQ(pcm::text(1, 3, 12, 10), std::string(10, ' '));  // no screen was painted
    EXPECT_EQ(pcm::keys_left(), 1u);
    EXPECT_EQ(file(c.file), good);
    EXPECT_FALSE(exists("vokar.bad"));
    // Once the disk reads again, the count is taken whole.
    restart_program();
    run();
    EXPECT_EQ(app::nvokar, 1);
    EXPECT_EQ(app::nspiska, 2);
    EXPECT_EQ(file("vokar.sav"), good);
  }
}

// ---- a save whose rename was lost ----------------------------------------------

TEST_F(Count, WholeSaveBesideAMissingCountIsTaken) {
  count_one_ballot();
  const std::string good = file("vokar.sav");
  ASSERT_EQ(::rename("vokar.sav", "vokar.sav.tmp"), 0);
  restart_program();
  vote_first();
  esc();
  unlock();
  std::string first_notes;
  pcm::on_key([&] {
    if (first_notes.empty()) first_notes = notes();
  });
  run();
  EXPECT_EQ(first_notes, "Итоги восстановлены|Голосовавших: 1|Отпечаток бюллетеня:|84C6 F10A 4E3C A8A7|");
  EXPECT_EQ(app::nvokar, 2);
  EXPECT_FALSE(exists("vokar.sav.tmp"));
  ASSERT_TRUE(read_saved());
  EXPECT_EQ(saved.ballot.totals.nvokar, 2);
  EXPECT_EQ(utf8(saved.ballot.definition.kand[1][0]), "Сидоров");
}

TEST_F(Count, DamagedSaveBesideAMissingCountIsKeptAside) {
  count_one_ballot();
  const std::string cut = file("vokar.sav").substr(0, 60);
  ASSERT_EQ(::unlink("vokar.sav"), 0);
  write_file("vokar.sav.tmp", cut);
  restart_program();
  run();
  EXPECT_EQ(notes(), "vokar.sav.tmp испорчен,|сохранён как|vokar.bad|Итоги - с нуля.|");
  EXPECT_EQ(app::nvokar, 0);
  EXPECT_EQ(app::nspiska, 0);
  EXPECT_EQ(file("vokar.bad"), cut);
  EXPECT_FALSE(exists("vokar.sav.tmp"));
  EXPECT_FALSE(exists("vokar.sav"));
}

// A whole save that cannot be put in the count's place (a directory that
// cannot be written) refuses the start too, rather than begin a count that
// no save could keep.
TEST_F(Count, WholeSaveThatCannotBeRenamedRefusesTheStart) {
  load_ballot();
  run();
  ASSERT_EQ(::rename("vokar.sav", "vokar.sav.tmp"), 0);
  ASSERT_EQ(::chmod("vokar.sav.tmp", 0644), 0);
  const std::string good = file("vokar.sav.tmp");
  std::string seen = where_modes_bind(dir, [this] {
    if (::chmod(dir.c_str(), 0555) != 0) return std::string("<cannot make the directory read-only>");
    restart_program();
    testing::internal::CaptureStderr();
    pcm::outcome o = run();
    std::string err = testing::internal::GetCapturedStderr();
    return std::to_string(o.how == pcm::ending::exited) + " " + std::to_string(o.status) + " " + err;
  });
  ::chmod(dir.c_str(), 0755);
  EXPECT_EQ(seen,
            "1 2 vokar: vokar.sav.tmp не удается переименовать в vokar.sav: Permission denied; программа не запущена, "
            "ничего не перемещено.\n");
  EXPECT_EQ(file("vokar.sav.tmp"), good);
  EXPECT_FALSE(exists("vokar.sav"));
}

// With the count there, its rename was not lost: a save beside it is one
// that was never finished, and the count is what counts.
TEST_F(Count, SaveBesideTheCountIsLeftForTheNextSave) {
  load_ballot();
  run();
  const std::string before_the_voter = file("vokar.sav");
  restart_program();
  vote_first();
  esc();
  unlock();
  run();
  ASSERT_EQ(::rename("vokar.sav", "vokar.sav.tmp"), 0);
  write_file("vokar.sav", before_the_voter);
  restart_program();
  run();
  EXPECT_EQ(app::nvokar, 0);
  EXPECT_EQ(file("vokar.sav"), before_the_voter);
  EXPECT_FALSE(exists("vokar.bad"));
}

// A damaged file that cannot be moved aside (a directory that cannot be
// written) is never written over: every save is refused and says so.
TEST_F(Count, DamagedFileThatCannotBeMovedIsNeverWrittenOver) {
  write_file("vokar.sav", "damaged");
  write_file("vokar.dat", ballot_dat);
  std::string seen = where_modes_bind(dir, [this] {
    if (::chmod(dir.c_str(), 0555) != 0) return std::string("<cannot make the directory read-only>");
    restart_program();
    load_ballot_keys_only();
    run();
    return notes();
  });
  ::chmod(dir.c_str(), 0755);
  EXPECT_EQ(seen, "ИТОГИ НЕ СОХРАНЯЮТСЯ|ЖУРНАЛ НЕ ПИШЕТСЯ|vokar.sav испорчен,|и НЕ убран!|Итоги - с нуля.|Отпечаток бюллетеня:|84C6 F10A 4E3C A8A7|");
  EXPECT_EQ(file("vokar.sav"), "damaged");
}

// ---- a save that fails ------------------------------------------------------------

// A voter is let into the booth only once the disk says so: a crash then
// brings the machine back at the lock, never at the menu with the ballot gone.
TEST_F(Count, BoothStaysShutWhileTheCountCannotBeSavedAndTheNotesSayWhy) {
  count_one_ballot();
  const std::string before = file("vokar.sav");
  restart_program();
  std::vector<std::string> seen;  // the page and the notes at every key
  std::vector<std::string> on_disk;
  int key = 0;
  std::optional<full_disk> disk;
  pcm::on_key([&] {
    ++key;
    if (key == 1) disk.emplace();
    if (key == 6) disk.reset();
    seen.push_back(std::to_string(pc::shown_page()) + ":" + notes());
    on_disk.push_back(file("vokar.sav"));
  });
  vote_first();   // 1, 2: "ГОЛОСОВАНИЕ" on a full disk
  up();           // 3: "ВВОД ДАННЫХ"
  enter();        // 4: its menu...
  esc();          // 5: ...left: the notes stay
  down();         // 6: the disk works again
  enter();        // 7: the next voter, saved
  esc();
  unlock();
  pcm::key('x');
  run();
  disk.reset();
  const std::string refused =
      "1:ИТОГИ НЕ СОХРАНЯЮТСЯ|ЖУРНАЛ НЕ ПИШЕТСЯ|КАБИНА НЕ ОТКРЫТА:|запись на диск|не удалась|Итоги восстановлены|"
      "Голосовавших: 1|Отпечаток бюллетеня:|84C6 F10A 4E3C A8A7|";
  ASSERT_GE(seen.size(), 8u);
  EXPECT_EQ(seen[0], "1:Итоги восстановлены|Голосовавших: 1|Отпечаток бюллетеня:|84C6 F10A 4E3C A8A7|");
  EXPECT_EQ(seen[2], refused);  // the booth never opened
  EXPECT_EQ(seen[3], refused);
  EXPECT_EQ(seen[5], refused);  // back from the data-entry menu
  EXPECT_EQ(on_disk[2], before);
  EXPECT_TRUE(seen[7].starts_with("2:") || seen[7].starts_with("3:")) << seen[7];  // in the booth
  EXPECT_EQ(seen.back(), "1:");
  EXPECT_EQ(app::nvokar, 2);
  ASSERT_TRUE(read_saved());
  EXPECT_EQ(saved.ballot.totals.nvokar, 2);
}

TEST_F(Count, FailedSaveLeavesTheRecordBeforeWhole) {
  count_one_ballot();
  restart_program();
  std::optional<full_disk> disk;
  std::string notes_after, before;
  pcm::on_key([&] {
    if (pc::shown_page() == 2 && !disk) {  // the voter is in: then the disk fills
      before = file("vokar.sav");
      disk.emplace();
    }
    if (pc::shown_page() == 1 && disk) notes_after = notes();
  });
  vote_first();
  esc();
  unlock();
  pcm::key('x');
  run();
  disk.reset();
  EXPECT_EQ(app::nvokar, 2);  // counted in memory all along
  EXPECT_EQ(notes_after, "ИТОГИ НЕ СОХРАНЯЮТСЯ|ЖУРНАЛ НЕ ПИШЕТСЯ|");  // the full disk takes the log too
  EXPECT_EQ(file("vokar.sav"), before);
  EXPECT_FALSE(exists("vokar.sav.tmp"));
}

// ---- the lock under brute force ---------------------------------------------------

TEST_F(Count, WrongCodesAfterTheThirdAreJudgedOnlyAfterGrowingWaits) {
  // The wait before each attempt may be typed, by the wrong codes before it.
  auto wait_after = [](int wrong) { return wrong < 3 ? 0 : wrong - 3 >= 6 ? 60 : 1 << (wrong - 3); };
  for (int wrong : {0, 1, 3, 4, 5, 9, 12}) {
    fresh_program();
    SCOPED_TRACE(std::to_string(wrong) + " wrong codes");
    load_ballot();
    vote_first();
    esc();
    std::vector<unsigned> paused_at_beep;
    for (int i = 0; i < wrong; ++i) line(std::to_string(1000 + i));
    unlock();
    pcm::key('x');
    unsigned paused_before = 0;
    pcm::on_pause([&] { paused_before = pcm::paused_seconds(); });
    int beeps_at_lock = -1;
    pcm::on_key([&] {
      if (lock_shown() && beeps_at_lock < 0) beeps_at_lock = pcm::beeps();
    });
    run();
    long expected = 0;
    for (int i = 0; i <= wrong; ++i) expected += wait_after(i) * 1000L;
    EXPECT_EQ(pcm::waited_ms(), expected);
    EXPECT_EQ(pcm::paused_seconds(), 3u);  // the pause after loading alone
    EXPECT_EQ(pcm::beeps() - beeps_at_lock, wrong);  // every attempt beeps (the first before this count)
    EXPECT_EQ(pc::shown_page(), 1);
    EXPECT_EQ(notes(), wrong > 0 ? "Неверных кодов: " + std::to_string(wrong) + "|" : "");
    ASSERT_TRUE(read_saved());
    EXPECT_EQ(saved.wrong_codes, 0);  // the right code starts the count again
  }
}

TEST_F(Count, PullingThePlugForgivesNoWrongCode) {
  load_ballot();
  vote_first();
  esc();
  for (int i = 0; i < 5; ++i) line("1111");
  run();
  ASSERT_TRUE(read_saved());
  EXPECT_EQ(saved.wrong_codes, 5);
  restart_program();
  line("2222");  // the sixth, typed after 4 seconds
  unlock();      // after 8 seconds
  run();
  EXPECT_EQ(pcm::waited_ms(), (4 + 8) * 1000L);
  EXPECT_EQ(notes(), "Итоги восстановлены|Голосовавших: 1|Отпечаток бюллетеня:|84C6 F10A 4E3C A8A7|Неверных кодов: 6|");
}

// ---- files replaced whole, only regular files read ------------------------------------

TEST_F(Count, KeyboardEntryReplacesVokarDatOnlyWhenComplete) {
  write_file("vokar.dat", ballot_dat);
  // "Файл", with two Enters typed during the pause after it: they open a
  // keyboard entry at once.
  choose_file();
  enter();
  enter();
  std::vector<std::string> during;
  pcm::on_key([&] {
    if (pc::shown_page() == 0) during.push_back(file("vokar.dat"));
  });
  line("1");
  line("Новая");
  line("1");
  line("Кто");
  run();
  ASSERT_GE(during.size(), 4u);
  for (const std::string& seen : during) EXPECT_EQ(seen, ballot_dat);
  EXPECT_EQ(file("vokar.dat"), "1\r\n" + cp("Новая") + "\r\n1\r\n" + cp("Кто") + "\r\n");
  EXPECT_FALSE(exists("vokar.dat.tmp"));
}

TEST_F(Count, LinksInThePlaceOfTheFilesAreReplacedNeverWrittenThrough) {
  write_file("elsewhere", "untouched");
  struct link_case {
    const char* file;
    std::function<void()> keys;
  } cases[] = {
      {"vokar.dat", [] {
         choose_keyboard();
         line("0");
       }},
      {"vokar.rep", [] {
         down();
         down();
         enter();
         down();
         enter();
       }},
      {"vokar.sav", [] {
         down();
         enter();
         esc();
         unlock();
       }},
  };
  for (const link_case& c : cases) {
    SCOPED_TRACE(c.file);
    ::unlink(c.file);
    ASSERT_EQ(::symlink("elsewhere", c.file), 0);
    if (std::strcmp(c.file, "vokar.sav") == 0) {
      restart_program();  // a link to a file that is no count: kept aside at start...
      run();
      ::unlink("vokar.bad");
      ASSERT_EQ(::symlink("elsewhere", c.file), 0);
      write_file("elsewhere", "untouched");
    }
    restart_program();
    c.keys();
    run();
    struct stat st{};
    ASSERT_EQ(::lstat(c.file, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(file("elsewhere"), "untouched");
    ::unlink("vokar.sav");
  }
}

TEST_F(Count, DevicesAndPipesInThePlaceOfVokarDatAreRefusedWithoutWaiting) {
  for (const char* target : {"/dev/zero", "/dev/null", "/dev/tty", "/dev/ptmx"}) {
    fresh_program();
    SCOPED_TRACE(target);
    ASSERT_EQ(::symlink(target, "vokar.dat"), 0);
    std::string message;
    pcm::on_pause([&] {
      for (int r = 11; r <= 15; ++r) message += trimmed(row(1, r, 3, 20)) + "|";
    });
    choose_file();
    ::alarm(10);
    run();
    ::alarm(0);
    EXPECT_EQ(message, "| Файл vokar.dat| не читается.| Данные не изменены||");
  }
}

}  // namespace
