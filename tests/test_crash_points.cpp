// The save of the count, the moves of count files aside and into place, and
// the event log's append and sync, each cut at every one of its steps in
// turn: the step fails and the program goes on, or the power goes at that
// step (a write cut either way puts half of its bytes first), dropping
// whatever the disk was not made to keep. The system
// calls run for real, and a model beside them follows what is only in the
// cache and what is on the disk, as file systems allow (data not fsync'd may
// or may not be there, whole or in part; a rename not followed by an fsync of
// its directory may or may not have happened). Every disk the power cut can
// leave must hold the record from before or the record from after, never a
// mix and never nothing; after a save reported done, only the one after.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "disk.h"
#include "record.h"
#include "vokar.h"
#include "harness.h"

namespace {

using namespace harness;

enum class cut { fails, power_goes };

struct inode {
  std::string cached, on_disk;
};

// What the disk holds and what only the cache holds, step by step.
struct disk_model {
  std::vector<inode> inodes;
  std::map<std::string, int> names_cached, names_on_disk;
  std::map<int, int> file_of_fd;
  std::set<int> directory_fds;
  int steps = 0, cut_at = -1;
  cut how = cut::fails;
  bool power_off = false;

  void start_from_the_directory() {
    for (const auto& e : std::filesystem::directory_iterator(".")) {
      if (!e.is_regular_file()) continue;
      std::string content = file(e.path().filename().string());
      inodes.push_back({content, content});
      names_cached[e.path().filename().string()] = static_cast<int>(inodes.size() - 1);
    }
    names_on_disk = names_cached;
  }

  // False when the step is not to happen: the power is off, or it fails.
  bool step_goes_ahead() {
    if (power_off) return false;
    if (steps++ != cut_at) return true;
    if (how == cut::power_goes) power_off = true;
    return false;
  }
};

disk_model model;

int model_open(const char* path, int flags, mode_t mode) {
  if (!model.step_goes_ahead()) {
    errno = EIO;
    return -1;
  }
  int fd = ::open(path, flags, mode);
  if (fd < 0) return fd;
  if (flags & O_DIRECTORY) {
    model.directory_fds.insert(fd);
  } else {
    auto it = model.names_cached.find(path);
    int id;
    if (it != model.names_cached.end()) {
      id = it->second;
    } else if (flags & O_CREAT) {
      model.inodes.push_back({});
      id = static_cast<int>(model.inodes.size() - 1);
      model.names_cached[path] = id;
    } else {
      return fd;  // not a file of the directory
    }
    if (flags & O_TRUNC) model.inodes[id].cached.clear();
    model.file_of_fd[fd] = id;
  }
  return fd;
}

ssize_t model_write(int fd, const void* buf, size_t size) {
  // A write cut, by a failure or by the power, puts half of its bytes first.
  bool cut_here = !model.power_off && model.steps == model.cut_at;
  if (cut_here && size > 1) {
    size_t half = size / 2;
    if (::write(fd, buf, half) == static_cast<ssize_t>(half) && model.file_of_fd.count(fd))
      model.inodes[model.file_of_fd[fd]].cached.append(static_cast<const char*>(buf), half);
  }
  if (!model.step_goes_ahead()) {
    errno = EIO;
    return -1;
  }
  ssize_t w = ::write(fd, buf, size);
  if (w > 0 && model.file_of_fd.count(fd))
    model.inodes[model.file_of_fd[fd]].cached.append(static_cast<const char*>(buf), static_cast<size_t>(w));
  return w;
}

int model_fsync(int fd) {
  if (!model.step_goes_ahead()) {
    errno = EIO;
    return -1;
  }
  if (model.directory_fds.count(fd)) model.names_on_disk = model.names_cached;
  else if (model.file_of_fd.count(fd)) {
    inode& i = model.inodes[model.file_of_fd[fd]];
    i.on_disk = i.cached;
  }
  return ::fsync(fd);
}

// A rename, and the cache's names after it.
int follow_move(const char* from, const char* to, int (*move)(const char*, const char*)) {
  if (!model.step_goes_ahead()) {
    errno = EIO;
    return -1;
  }
  int rc = move(from, to);
  if (rc == 0 && model.names_cached.count(from)) {
    model.names_cached[to] = model.names_cached[from];
    model.names_cached.erase(from);
  }
  return rc;
}
int model_rename(const char* from, const char* to) { return follow_move(from, to, ::rename); }
int model_rename_noreplace(const char* from, const char* to) {
  return follow_move(from, to, pc::disk::system_calls.rename_noreplace);
}

int model_unlink(const char* path) {
  if (!model.step_goes_ahead()) {
    errno = EIO;
    return -1;
  }
  int rc = ::unlink(path);
  if (rc == 0) model.names_cached.erase(path);
  return rc;
}

// Looking and reading change nothing on the disk, but each may fail.
template <auto call, typename... Args>
auto only_a_step(Args... args) -> decltype(call(args...)) {
  if (!model.step_goes_ahead()) {
    errno = EIO;
    return -1;
  }
  return call(args...);
}

int model_ftruncate(int fd, off_t length) {
  if (!model.step_goes_ahead()) {
    errno = EIO;
    return -1;
  }
  int rc = ::ftruncate(fd, length);
  if (rc == 0 && model.file_of_fd.count(fd)) model.inodes[model.file_of_fd[fd]].cached.resize(static_cast<size_t>(length));
  return rc;
}

int model_close(int fd) {
  // A close always lets the descriptor go; with the power off nothing else.
  bool goes_ahead = model.step_goes_ahead();
  model.file_of_fd.erase(fd);
  model.directory_fds.erase(fd);
  int rc = ::close(fd);
  if (!goes_ahead) {
    errno = EIO;
    return -1;
  }
  return rc;
}

constexpr pc::disk::calls modelled = {model_open,
                                      model_write,
                                      model_fsync,
                                      model_rename,
                                      model_unlink,
                                      model_close,
                                      only_a_step<::read>,
                                      model_fsync,  // fdatasync: the data, all the model follows
                                      only_a_step<::fstat>,
                                      only_a_step<::lstat>,
                                      model_rename_noreplace,
                                      only_a_step<::faccessat>,
                                      only_a_step<::lseek>,
                                      model_ftruncate,
                                      only_a_step<::getdents64>};

// What vokar.sav can hold after the power cut: the directory as on the disk
// or as in the cache, and the file's data as on the disk, as in the cache,
// or anything between.
std::vector<std::string> disks_the_power_cut_can_leave() {
  std::vector<std::string> contents;
  for (const auto* names : {&model.names_on_disk, &model.names_cached}) {
    auto it = names->find("vokar.sav");
    if (it == names->end()) {
      contents.push_back("<missing>");
      continue;
    }
    const inode& i = model.inodes[it->second];
    contents.push_back(i.on_disk);
    contents.push_back(i.cached);
    if (i.cached.size() > i.on_disk.size() && i.cached.compare(0, i.on_disk.size(), i.on_disk) == 0)
      contents.push_back(i.cached.substr(0, (i.on_disk.size() + i.cached.size()) / 2));
  }
  return contents;
}

// The directories the power cut can leave: the names as on the disk or as in
// the cache, and each file's data, whatever the others', as fsync'd or as
// cached. The last: everything as cached.
std::vector<std::map<std::string, std::string>> directories_the_power_cut_can_leave() {
  std::vector<std::map<std::string, std::string>> directories;
  for (const auto* names : {&model.names_on_disk, &model.names_cached}) {
    const int files = static_cast<int>(names->size());
    for (unsigned cached = 0; cached < 1u << files; ++cached) {
      std::map<std::string, std::string> d;
      int bit = 0;
      for (const auto& [name, id] : *names) {
        const inode& i = model.inodes[id];
        d[name] = cached >> bit++ & 1 ? i.cached : i.on_disk;
      }
      directories.push_back(d);
    }
  }
  return directories;
}

// The names under which a directory holds these bytes, blank-separated.
std::string names_holding(const std::map<std::string, std::string>& directory, const std::string& bytes) {
  std::string names;
  for (const auto& [name, content] : directory)
    if (content == bytes) names += (names.empty() ? "" : " ") + name;
  return names.empty() ? "nowhere" : names;
}

std::map<std::string, std::string> directory_now() {
  std::map<std::string, std::string> d;
  for (const auto& e : std::filesystem::directory_iterator("."))
    if (e.is_regular_file()) d[e.path().filename().string()] = file(e.path().filename().string());
  return d;
}

class CrashPoints : public Program {
 protected:
  void TearDown() override {
    pc::disk::io = pc::disk::system_calls;
    Program::TearDown();
  }
  // The record that a file holds: its voters and first total, or why not.
  static std::string record_in(const std::string& content) {
    if (content == "<missing>") return "missing";
    write_file("image.sav", content);
    app::count_record r{};
    bool ok = app::read_count("image.sav", r);
    ::unlink("image.sav");
    return ok ? "voters " + std::to_string(r.ballot.totals.nvokar) + " yes " + std::to_string(r.ballot.totals.sumyes[0][0]) : "damaged";
  }
  void define_and_save_first_record() {
    define_ballot({2, 1}, {"Совет", "Мэр"});
    app::nvokar = 1;
    app::sumyes[0][0] = 1;
    ASSERT_TRUE(app::save_count());
    app::nvokar = 2;
    app::sumyes[0][0] = 2;
  }
  // The first record on disk, then a log begun by a start and the count
  // saved again beside it.
  void save_beside_a_started_log() {
    define_and_save_first_record();
    app::reset_event_log();
    app::log_begin("start");
    app::log_end();
    ASSERT_TRUE(app::save_count());
  }
  // The directory holds these files and no others (but the lock).
  static void only_files(const std::map<std::string, std::string>& files) {
    for (const auto& [name, content] : directory_now())
      if (name != "vokar.lock") ::unlink(name.c_str());
    for (const auto& [name, content] : files) write_file(name, content);
  }
  // Runs act through the model once to count its steps, then again from the
  // files prepare leaves for each step failing and each losing the power;
  // check is told how, what act reported, and whether nothing was cut.
  // The steps of act uncut.
  static int cut_at_every_step(const std::function<void()>& prepare, const std::function<bool()>& act,
                               const std::function<void(cut, bool reported, bool uncut)>& check) {
    prepare();
    model = disk_model{};
    model.start_from_the_directory();
    pc::disk::io = modelled;
    act();
    pc::disk::io = pc::disk::system_calls;
    const int steps = model.steps;
    for (cut how : {cut::fails, cut::power_goes})
      for (int at = 0; at <= steps; ++at) {
        SCOPED_TRACE(std::string(how == cut::fails ? "fails" : "power goes") + " at step " + std::to_string(at) +
                     " of " + std::to_string(steps));
        prepare();
        model = disk_model{};
        model.start_from_the_directory();
        model.cut_at = at;
        model.how = how;
        pc::disk::io = modelled;
        bool reported = act();
        pc::disk::io = pc::disk::system_calls;
        EXPECT_EQ(directories_the_power_cut_can_leave().back(), directory_now())
            << "the model's cache is what the directory holds, unless a call went around it";
        check(how, reported, at == steps);
      }
    return steps;
  }
};

const std::string before = "voters 1 yes 1", after = "voters 2 yes 2";

TEST_F(CrashPoints, EveryDiskThePowerCutCanLeaveHoldsTheRecordBeforeOrAfter) {
  define_and_save_first_record();
  const std::string first_file = file("vokar.sav");
  // No log open: one deleted under it would be taken up anew, and its steps
  // are not the count's.
  int steps = cut_at_every_step([&] {
    app::reset_event_log();
    only_files({{"vokar.sav", first_file}});
  }, [] { return app::save_count(); },
                                [](cut how, bool reported, bool uncut) {
    EXPECT_EQ(reported, uncut) << "a save cut short is never reported done";
    EXPECT_EQ(app::save_failed, !reported);
    for (const std::string& content : disks_the_power_cut_can_leave()) {
      std::string seen = record_in(content);
      if (reported) {
        EXPECT_EQ(seen, after);
      } else {
        EXPECT_TRUE(seen == before || seen == after) << seen;
      }
    }
    if (how == cut::fails) {
      // The program goes on: what the directory holds now is the old record
      // or, once the rename is done, the new one; no temporary file is left.
      std::string now = record_in(file("vokar.sav"));
      EXPECT_TRUE(now == before || now == after) << now;
      if (!reported) {
        EXPECT_FALSE(std::filesystem::exists("vokar.sav.tmp"));
      }
    }
  });
  EXPECT_GE(steps, 9);  // a look at what is there, open, writes, fsync, close, rename, the directory's
}

// A file moved out of the way, or into its place, is on every disk under
// its old name or its new one, never under neither; the other files stay
// as they were. A move reported done is done; one that failed leaves the
// file where it was, and the program going on does not write over it.
app::restore_outcome restored;
// The start's look at the disk, and the notes it leaves, on a machine on.
int restore_and_paint_notes() {
  restored = app::restore_count();
  app::paint_notes();
  return 0;
}
bool restore_says_kept_as(const char* name) {
  testing::internal::CaptureStderr();  // what a refused start says
  pcm::run(restore_and_paint_notes);
  testing::internal::GetCapturedStderr();
  return notes().find("сохранён как|" + std::string(name) + "|") != std::string::npos;
}

TEST_F(CrashPoints, FilesMovedAsideAreUnderOneOfTheirNamesOnEveryDisk) {
  const std::string damaged = "not a count\r\n";
  define_and_save_first_record();
  const std::string record = file("vokar.sav");
  struct move_case {
    const char* name;
    std::map<std::string, std::string> files;  // before; `from` among them
    const char* from;
    const char* to;
    std::function<bool()> act;      // true when it reports the move done
    std::function<void()> goes_on;  // what the program does next, the disk whole again
  };
  const move_case cases[] = {
      {"a damaged count moved to vokar.bad", {{"vokar.sav", damaged}}, "vokar.sav", "vokar.bad",
       [] { return restore_says_kept_as("vokar.bad"); },
       [] {
         if (restored != app::restore_outcome::unreadable) app::save_count();  // else the start is refused
       }},
      {"a damaged count moved to vokar.bad2 beside a vokar.bad",
       {{"vokar.sav", damaged}, {"vokar.bad", "kept before"}}, "vokar.sav", "vokar.bad2",
       [] { return restore_says_kept_as("vokar.bad2"); },
       [] {
         if (restored != app::restore_outcome::unreadable) app::save_count();
       }},
      {"an ended count moved to vokar.old2 beside a vokar.old",
       {{"vokar.sav", record}, {"vokar.old", "ended before"}}, "vokar.sav", "vokar.old2", [] { return app::end_count(); },
       [] {}},
      {"a whole save beside no count put in its place", {{"vokar.sav.tmp", record}}, "vokar.sav.tmp", "vokar.sav",
       [] {
         testing::internal::CaptureStderr();
         bool taken = app::restore_count() == app::restore_outcome::taken;
         testing::internal::GetCapturedStderr();
         return taken;
       },
       [] {}},
  };
  for (const move_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string moved = c.files.at(c.from);
    const std::string either = std::string(c.from) + "|" + c.to;
    auto under_one_name = [&](const std::map<std::string, std::string>& directory) {
      std::string names = names_holding(directory, moved);
      EXPECT_TRUE(names == c.from || names == c.to) << names;
      for (const auto& [name, content] : c.files)
        if (name != c.from) {
          EXPECT_EQ(names_holding(directory, content), name);
        }
    };
    int steps = cut_at_every_step([&] { only_files(c.files); }, c.act, [&](cut how, bool reported, bool uncut) {
      if (uncut) {
        EXPECT_TRUE(reported);
      }
      for (const auto& directory : directories_the_power_cut_can_leave()) under_one_name(directory);
      if (how == cut::fails) {
        EXPECT_EQ(names_holding(directory_now(), moved), reported ? c.to : c.from);
        c.goes_on();
        under_one_name(directory_now());
      }
    });
    EXPECT_GE(steps, 2);  // the rename and the directory's fsync at least
  }
}

// Whether a log holds a whole line with this hash (the lines' own, as the
// count names the last one).
bool holds_line(const std::string& log, const std::string& hash) {
  for (std::size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
    app::digest_hex hex;
    app::sha256_hex(log.data() + at, end - at, hex);
    if (hash == hex) return true;
  }
  return false;
}

// The record's log head in a count file's bytes; "damaged" when unreadable.
std::string log_head_in(const std::string& content) {
  write_file("image.sav", content);
  app::count_record r{};
  bool ok = app::read_count("image.sav", r);
  ::unlink("image.sav");
  return ok ? r.log_head : "damaged";
}

// An event's line appended to the log and synced, then the save whose count
// names the log's last line: on every disk the power cut can leave the lines
// before stay whole, and a count that names a new line stands beside a log
// that holds that line whole. A line that could not be written leaves no
// part of itself for the program going on.
TEST_F(CrashPoints, LogLineIsOnTheDiskBeforeTheCountThatNamesIt) {
  ASSERT_NO_FATAL_FAILURE(save_beside_a_started_log());
  const std::string log_before = file("vokar.log"), count_before = file("vokar.sav");
  ASSERT_EQ(std::count(log_before.begin(), log_before.end(), '\n'), 1) << log_before;
  const std::string head_before = app::log_head();
  ASSERT_EQ(log_head_in(count_before), head_before);
  auto count_and_log_agree = [&](const std::string& count, const std::string& log) {
    ASSERT_EQ(log.compare(0, log_before.size(), log_before), 0) << "the lines before were lost: " << log;
    std::string head = log_head_in(count);
    ASSERT_NE(head, "damaged") << "the count before or after, never neither";
    if (head != head_before) {
      EXPECT_TRUE(holds_line(log, head)) << "the count names a line the log does not hold whole: " << log;
    }
  };
  int steps = cut_at_every_step(
      [&] {
        app::save_count();  // the failure of the case before is over
        app::reset_event_log();
        only_files({{"vokar.log", log_before}, {"vokar.sav", count_before}});
        app::continue_log(head_before.c_str(), 1, false);  // the log opened afresh, through the model
      },
      [] {
        app::log_begin("ballot_cast");
        app::log_end();
        return app::save_count();
      },
      [&](cut how, bool reported, bool uncut) {
        if (uncut) {
          EXPECT_TRUE(reported);
        }
        if (how == cut::power_goes) {
          for (const auto& directory : directories_the_power_cut_can_leave())
            count_and_log_agree(directory.at("vokar.sav"), directory.at("vokar.log"));
        } else {
          // The program goes on; the log has lines whole, none in part.
          const std::string log = file("vokar.log");
          count_and_log_agree(file("vokar.sav"), log);
          EXPECT_EQ(log.back(), '\n') << log;
        }
      });
  EXPECT_GE(steps, 10);  // the log's open, look, seek, write and sync; then the save
}

// A cast's line and its save cut at every step: on every disk the power cut
// can leave, the next start takes the count it holds, with the cast or
// without, and never takes it for an earlier count put back; once the
// program has gone on and saved twice more, the count from before the cast
// put back beside the log is refused, naming the line saved since.
TEST_F(CrashPoints, StartAfterAPowerCutTakesTheCountButNotAnEarlierOne) {
  ASSERT_NO_FATAL_FAILURE(save_beside_a_started_log());
  const std::string log_before = file("vokar.log"), count_before = file("vokar.sav");
  const std::string head_before = app::log_head();
  // A start on these files: how the count came back, and what was said.
  auto start_on = [](const std::map<std::string, std::string>& files, std::string& said) {
    only_files(files);
    app::reset_event_log();
    testing::internal::CaptureStderr();
    app::restore_outcome o = app::restore_count();
    said = testing::internal::GetCapturedStderr();
    return o;
  };
  auto prepare = [&] {
    app::save_count();  // the failure of the case before is over
    app::reset_event_log();
    only_files({{"vokar.log", log_before}, {"vokar.sav", count_before}});
    app::continue_log(head_before.c_str(), 1, false);
    app::nvokar = 2;
    app::sumyes[0][0] = 2;
  };
  auto cast = [] {
    app::log_begin("ballot_cast");
    app::log_end();
    return app::save_count();
  };
  int refused_later = 0;
  cut_at_every_step(prepare, cast, [&](cut how, bool, bool) {
    if (how == cut::power_goes) {
      for (const auto& directory : directories_the_power_cut_can_leave()) {
        std::string said;
        EXPECT_EQ(start_on(directory, said), app::restore_outcome::taken) << said;
        EXPECT_TRUE(app::nvokar == 1 || app::nvokar == 2) << app::nvokar;
      }
      return;
    }
    // The program goes on: the lock opened, the next voter let in, each saved.
    for (const char* event : {"unlock", "booth_opened"}) {
      app::log_begin(event);
      app::log_end();
      ASSERT_TRUE(app::save_count());
    }
    std::map<std::string, std::string> now = directory_now();
    now.erase("vokar.lock");
    std::string said;
    EXPECT_EQ(start_on(now, said), app::restore_outcome::taken) << said;
    now["vokar.sav"] = count_before;
    EXPECT_EQ(start_on(now, said), app::restore_outcome::earlier);
    EXPECT_NE(said.find("vokar.sav - более ранний подсчет: в vokar.log строка "), std::string::npos) << said;
    EXPECT_EQ(file("vokar.sav"), count_before) << "the earlier count is left where it is";
    ++refused_later;
  });
  EXPECT_GT(refused_later, 0);
}

TEST_F(CrashPoints, TemporaryFileLeftByACutSaveIsTakenAwayByTheNext) {
  define_and_save_first_record();
  write_file("vokar.sav.tmp", "left by a save the power cut");
  ASSERT_TRUE(app::save_count());
  EXPECT_EQ(record_in(file("vokar.sav")), after);
  EXPECT_FALSE(std::filesystem::exists("vokar.sav.tmp"));
}

}  // namespace
