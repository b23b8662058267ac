/*
 * Worker threads read count files, check their signatures and leave each verdict in a slot, while
 * the program's own thread takes the same files in order. check_signatures_ahead must come first,
 * then taking_path before each file, then end_signatures_ahead. The parse asks through the hook
 * known, which answers only if signature, key and digest all match what a worker saw. An atomic
 * stage in each slot decides whether a worker or the main thread deals with that file.
 */
#include "signatures_ahead.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>

#include "counts.h"
#include "pc.h"

namespace cli {

int signature_threads = -1;

namespace {

// A slot goes from open_slot to checking and then to checked or unknown when a worker claims it,
// or straight to unknown when the main thread gets there first.
enum stage : int { open_slot, checking, checked, unknown };

// The plain fields belong to the worker while the stage is checking. They may be read only after
// checked has been loaded with acquire order.
struct pending_check {
  std::atomic<int> at;
  bool holds;
  unsigned char digest[record::digest_size];
  unsigned char signature[64];
  unsigned char key[record::public_key_size];
};

constexpr int most_threads = 4, fewest_files = 16;
pending_check pending[max_machines];
// The extra byte shows up a file that is too long: it reads as count_stored_size + 1 bytes, and
// check_one then gives no verdict.
char file_bytes[most_threads][record::count_stored_size + 1];
pthread_t threads[most_threads];
int thread_count;
char* const* ahead_paths;
int ahead_count;
std::atomic<int> next_path;
int asked = -1;

// The file's bytes as stored, or -1: the path's, or its directory's count file
// of the election taken (the parse decides which it reads: a guess here).
int read_file(const char* path, char* into, int size) {
  char name[PATH_MAX];
  const char* leaves[2] = {trial_counts ? "vokar.trial" : "vokar.sav", trial_counts ? "vokar.trial.old" : "vokar.old"};
  int fd = pc::open_to_read(path);
  for (int k = 0; k < 2 && fd < 0; ++k)
    if (std::snprintf(name, sizeof name, "%s/%s", path, leaves[k]) < static_cast<int>(sizeof name)) fd = pc::open_to_read(name);
  if (fd < 0) return -1;
  int length = 0, got = 0;
  while (length < size && (got = pc::read_raw(fd, into + length, size - length)) > 0) length += got;
  pc::close_raw(fd);
  return got < 0 ? -1 : length;
}

void check_one(pending_check& p, char* bytes) {
  // The slot's position in pending is also the index of its path.
  int length = read_file(ahead_paths[&p - pending], bytes, record::count_stored_size + 1);
  int signed_length = 0;
  int result = unknown;
  if (length > 0 && length <= record::count_stored_size &&
      record::stored_signature(bytes, length, signed_length, p.signature, p.key)) {
    const auto* signed_bytes = reinterpret_cast<const unsigned char*>(bytes);
    p.holds = record::signature_holds(signed_bytes, static_cast<std::size_t>(signed_length), p.signature, p.key);
    record::sha256_of(signed_bytes, static_cast<std::size_t>(signed_length), p.digest);
    result = checked;
  }
  // The release store publishes the fields written above, and the notify wakes a main thread
  // waiting in known.
  p.at.store(result, std::memory_order_release);
  p.at.notify_all();
}

void* check_ahead(void* slot) {
  char* bytes = static_cast<char*>(slot);
  for (int i; (i = next_path.fetch_add(1, std::memory_order_relaxed)) < ahead_count;) {
    int expected = open_slot;
    if (pending[i].at.compare_exchange_strong(expected, checking, std::memory_order_acquire)) check_one(pending[i], bytes);
  }
  return nullptr;
}

// The verdict on the file taken now, when one was reached ahead over the same bytes.
int known(const unsigned char* bytes, std::size_t length, const unsigned char (&signature)[64],
          const unsigned char (&key)[record::public_key_size]) {
  if (asked < 0 || asked >= ahead_count) return -1;
  pending_check& p = pending[asked];
  int at = open_slot;
  // Claiming a slot no worker has begun avoids waiting for it; -1 means no verdict.
  if (p.at.compare_exchange_strong(at, unknown, std::memory_order_acquire)) return -1;  // checked here, as ever
  while ((at = p.at.load(std::memory_order_acquire)) == checking) p.at.wait(checking, std::memory_order_acquire);
  if (at != checked || std::memcmp(p.signature, signature, sizeof signature) != 0 || std::memcmp(p.key, key, sizeof key) != 0)
    return -1;
  unsigned char digest[record::digest_size];
  record::sha256_of(bytes, length, digest);
  if (std::memcmp(digest, p.digest, sizeof digest) != 0) return -1;
  return p.holds ? 1 : 0;
}

int threads_for(int count) {
  if (signature_threads >= 0) return signature_threads < most_threads ? signature_threads : most_threads;
  if (count < fewest_files) return 0;
  // Two processors give one thread, and eight give the limit of four.
  long processors = sysconf(_SC_NPROCESSORS_ONLN);
  // One processor stays with the files' taking.
  return processors <= 1 ? 0 : processors - 1 < most_threads ? static_cast<int>(processors - 1) : most_threads;
}

}  // namespace

// The paths array is kept by pointer, so it must last until end_signatures_ahead, and count must
// not exceed max_machines.
void check_signatures_ahead(char* const* paths, int count) {
  thread_count = 0;
  asked = -1;
  ahead_count = 0;
  int wanted = threads_for(count);
  if (wanted == 0) return;
  ahead_paths = paths;
  ahead_count = count;
  for (int i = 0; i < count; ++i) pending[i].at.store(open_slot, std::memory_order_relaxed);
  next_path.store(0, std::memory_order_relaxed);
  // Signals stay with the program's own thread.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  for (int t = 0; t < wanted; ++t)
    if (pthread_create(&threads[thread_count], nullptr, check_ahead, file_bytes[thread_count]) == 0) ++thread_count;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (thread_count == 0) ahead_count = 0;
  else record::ask_first(known);
}

void taking_path(int index) { asked = index; }

void end_signatures_ahead() {
  record::ask_first(nullptr);
  asked = -1;
  // Whatever is left unchecked, the threads need not start.
  next_path.store(ahead_count, std::memory_order_relaxed);
  // A check already begun runs to its end. ahead_count is cleared only after the join, because the
  // workers read it.
  for (int t = 0; t < thread_count; ++t) pthread_join(threads[t], nullptr);
  thread_count = 0;
  ahead_count = 0;
}

}  // namespace cli
