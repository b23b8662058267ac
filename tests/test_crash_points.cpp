// The save of the count cut at each of its steps in turn: the step fails and
// the program goes on, or the power goes at that step (in the middle of a
// write, too), dropping whatever the disk was not made to keep. The system
// calls run for real, and a model beside them follows what is only in the
// cache and what is on the disk, as file systems allow (data not fsync'd may
// or may not be there, whole or in part; a rename not followed by an fsync of
// its directory may or may not have happened). Every disk the power cut can
// leave must hold the record from before or the record from after, never a
// mix and never nothing; after a save reported done, only the one after.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "disk.h"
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
  } else if (flags & O_CREAT) {
    auto it = model.names_cached.find(path);
    int id;
    if (it == model.names_cached.end()) {
      model.inodes.push_back({});
      id = static_cast<int>(model.inodes.size() - 1);
      model.names_cached[path] = id;
    } else {
      id = it->second;
    }
    if (flags & O_TRUNC) model.inodes[id].cached.clear();
    model.file_of_fd[fd] = id;
  }
  return fd;
}

ssize_t model_write(int fd, const void* buf, size_t size) {
  // The power may go half-way through a write: half of it reaches the cache.
  bool cut_here = !model.power_off && model.steps == model.cut_at && model.how == cut::power_goes;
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

int model_rename(const char* from, const char* to) {
  if (!model.step_goes_ahead()) {
    errno = EIO;
    return -1;
  }
  int rc = ::rename(from, to);
  if (rc == 0 && model.names_cached.count(from)) {
    model.names_cached[to] = model.names_cached[from];
    model.names_cached.erase(from);
  }
  return rc;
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

constexpr pc::disk::calls modelled = {model_open,  model_write, model_fsync, model_rename,
                                      model_unlink, model_close, ::read,      model_fsync};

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
    return ok ? "voters " + std::to_string(r.nvokar) + " yes " + std::to_string(r.sumyes[0][0]) : "damaged";
  }
  void define_and_save_first_record() {
    define_ballot({2, 1}, {"Совет", "Мэр"});
    app::nvokar = 1;
    app::sumyes[0][0] = 1;
    ASSERT_TRUE(app::save_count());
    app::nvokar = 2;
    app::sumyes[0][0] = 2;
  }
  // The steps of one save, counted through the model.
  int steps_of_a_save() {
    model = disk_model{};
    model.start_from_the_directory();
    pc::disk::io = modelled;
    app::save_count();
    pc::disk::io = pc::disk::system_calls;
    int steps = model.steps;
    app::save_count();  // back to the record after, written whole
    return steps;
  }
};

const std::string before = "voters 1 yes 1", after = "voters 2 yes 2";

TEST_F(CrashPoints, EveryDiskThePowerCutCanLeaveHoldsTheRecordBeforeOrAfter) {
  define_and_save_first_record();
  const std::string first_file = file("vokar.sav");
  int steps = steps_of_a_save();
  ASSERT_GE(steps, 7);  // open, writes, fsync, close, rename, and the directory's
  for (cut how : {cut::fails, cut::power_goes})
    for (int at = 0; at <= steps; ++at) {
      SCOPED_TRACE(std::string(how == cut::fails ? "fails" : "power goes") + " at step " + std::to_string(at));
      write_file("vokar.sav", first_file);
      ::unlink("vokar.sav.tmp");
      model = disk_model{};
      model.start_from_the_directory();
      model.cut_at = at;
      model.how = how;
      pc::disk::io = modelled;
      bool reported = app::save_count();
      pc::disk::io = pc::disk::system_calls;
      EXPECT_EQ(reported, at == steps) << "a save cut short is never reported done";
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
    }
}

TEST_F(CrashPoints, TemporaryFileLeftByACutSaveIsTakenAwayByTheNext) {
  define_and_save_first_record();
  write_file("vokar.sav.tmp", "left by a save the power cut");
  ASSERT_TRUE(app::save_count());
  EXPECT_EQ(record_in(file("vokar.sav")), after);
  EXPECT_FALSE(std::filesystem::exists("vokar.sav.tmp"));
}

}  // namespace
