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

}  // namespace

void check_log_file(const char* name, const char* recorded_head, log_check& r) {
  check_named(name, recorded_head, -1, r);
}

void check_log_start(const char* name, const char* recorded_head, long long bytes, log_check& r) {
  check_named(name, recorded_head, bytes, r);
}

void check_log_end(const char* name, log_check& r, long long& size) {
  r = log_check{};
  r.why = "";
  size = 0;
  int fd = pc::open_to_read(name);
  if (fd < 0) return;
  size = pc::raw_size(fd);
  long long at = size >= 0 ? last_two_lines(fd, size) : -1;
  if (at >= 0 && pc::seek_raw(fd, at)) {
    check_rest(fd, nullptr, size - at, at > 0, r);
    if (r.last_seq >= 0 && r.found) {
      pc::close_raw(fd);
      return;
    }
  }
  // A tail of no line of the program's own: its last numbered line is further back.
  if (pc::seek_raw(fd, 0)) check_rest(fd, nullptr, size, false, r);
  pc::close_raw(fd);
}

}  // namespace app
