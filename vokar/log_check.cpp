// The event log's chain checked as the file holds it: read through the
// file layer and given to the chain's check (record/log_chain.h) a part at
// a time; a start reads only the log's last lines before its first screen.
#include <cstring>

#include "pc.h"
#include "record.h"

namespace app {

namespace {

unsigned char chunk[65536];
record::log_chain chain;

// The chain checked from where the file stands to its end, or through at
// most `bytes` of it (-1: no limit). From the file's start unless
// in_the_middle: its first line then taken on trust for its "prev".
void check_rest(int fd, const char* recorded_head, long long bytes, bool in_the_middle, log_check& r) {
  record::chain_start(chain, recorded_head, in_the_middle, r);
  chain.trial = trial_election;  // the other election's casts are not this count's
  bool whole = true;
  for (long long left = bytes; left != 0;) {
    int want = left < 0 || left > static_cast<long long>(sizeof chunk) ? static_cast<int>(sizeof chunk) : static_cast<int>(left);
    int got = pc::read_raw(fd, chunk, want);
    if (got < 0) whole = false;
    if (got <= 0) break;
    if (left > 0) left -= got;
    record::chain_take(chain, chunk, got);
  }
  record::chain_finish(chain, whole);
}

void check_named(const char* name, const char* recorded_head, long long bytes, log_check& r) {
  int fd = pc::open_to_read(name);
  if (fd < 0) {
    record::chain_of_no_log(recorded_head, r);
    return;
  }
  check_rest(fd, recorded_head, bytes, false, r);
  pc::close_raw(fd);
}

// Where the last two lines of the file begin (a part of a line at its end
// counted as one), found in its last bytes: -1 when they do not hold both.
constexpr int end_bytes = static_cast<int>(sizeof chunk);

long long last_two_lines(int fd, long long size) {
  long long from = size > end_bytes ? size - end_bytes : 0;
  if (!pc::seek_raw(fd, from)) return -1;
  int held = 0;
  for (int got; held < end_bytes && (got = pc::read_raw(fd, chunk + held, end_bytes - held)) > 0;) held += got;
  if (from + held != size) return -1;
  int end = held > 0 && chunk[held - 1] == '\n' ? held - 1 : held;  // within the last line
  for (int found = 0, i = end - 1; i >= 0; --i)
    if (chunk[i] == '\n' && ++found == 2) return from + i + 1;
  return from == 0 ? 0 : -1;
}

// The first line that starts at or after the offset: -1 when none does
// within a chunk of it.
long long line_start_from(int fd, long long offset) {
  if (!pc::seek_raw(fd, offset - 1)) return -1;
  int got = pc::read_raw(fd, chunk, static_cast<int>(sizeof chunk));
  const void* end = got > 0 ? std::memchr(chunk, '\n', static_cast<std::size_t>(got)) : nullptr;
  return end == nullptr ? -1 : offset + (static_cast<const unsigned char*>(end) - chunk);
}

// The lines before the offset added to the numbers the check of the rest
// gave, counted from it.
bool count_lines_before(int fd, long long offset, log_check& r) {
  if (!pc::seek_raw(fd, 0)) return false;
  long long lines = 0;
  for (long long left = offset; left > 0;) {
    int want = left > static_cast<long long>(sizeof chunk) ? static_cast<int>(sizeof chunk) : static_cast<int>(left);
    int got = pc::read_raw(fd, chunk, want);
    if (got <= 0) return false;
    for (int i = 0; i < got; ++i) lines += chunk[i] == '\n';
    left -= got;
  }
  r.lines += lines;
  r.head_line += lines;
  if (r.after_head.saved != 0) r.after_head.saved += lines;
  return true;
}

}  // namespace

void check_log_file(const char* name, const char* recorded_head, log_check& r) {
  check_named(name, recorded_head, -1, r);
}

void check_log_start(const char* name, const char* recorded_head, long long bytes, log_check& r) {
  check_named(name, recorded_head, bytes, r);
}

void check_log_end(const char* name, const char* recorded_head, log_check& r, long long& size) {
  r = log_check{};
  r.why = "";
  size = 0;
  int fd = pc::open_to_read(name);
  if (fd < 0) return;
  size = pc::raw_size(fd);
  // A head of "no line" has every line after it: the whole log is read.
  const bool head_wanted = recorded_head != nullptr;
  long long at = size >= 0 && !(head_wanted && recorded_head[0] == 0) ? last_two_lines(fd, size) : -1;
  // Back from the end, the lines read growing fourfold, until the head is among them.
  for (long long window = end_bytes / 16; at >= 0; window *= 4) {
    if (!pc::seek_raw(fd, at)) break;
    check_rest(fd, recorded_head, size - at, at > 0, r);
    if (r.last_seq >= 0 && r.found && (!head_wanted || r.head_line > 0)) {
      if (r.after_head.saved != 0 && at > 0 && !count_lines_before(fd, at, r)) break;
      pc::close_raw(fd);
      return;
    }
    if (!head_wanted || at == 0) break;
    at = size > 4 * window ? line_start_from(fd, size - 4 * window) : 0;
  }
  // A tail of no line of the program's own: its last numbered line is further back.
  if (pc::seek_raw(fd, 0)) check_rest(fd, recorded_head, size, false, r);
  pc::close_raw(fd);
}

}  // namespace app
