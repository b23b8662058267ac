// The chain of vokar.log checked line by line: each line a record of the
// program's form, its sequence number one more than the line before, its
// "prev" the SHA-256 of the line before (of nothing for the first line);
// and the head a count file records found among the lines.
#include <sodium.h>

#include <cerrno>
#include <cstring>

#include "pc.h"
#include "record.h"

namespace app {

namespace {

constexpr const char* empty_hash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The line being read: its first bytes (a line of the program's own is far
// shorter), and its hash over all of it.
constexpr int kept_size = 4096;
char kept[kept_size];
int kept_len;
bool overlong;
crypto_hash_sha256_state line_hash;

unsigned char chunk[65536];

struct chain {
  log_check* r;
  const char* recorded_head;
  digest_hex previous;   // hash of the line before, "" when not known
  long long seq_before;  // its sequence number, -1 when it had none
};

void broken(chain& c, const char* why) {
  if (c.r->first_break == 0) {
    c.r->first_break = c.r->lines;
    c.r->why = why;
  }
  ++c.r->breaks;
}

// {"seq":N,"time":"...","event":"NAME", ... ,"prev":"64 hex"}
bool parse_line(const char* s, int len, long long& seq, const char*& event, int& event_len, const char*& prev) {
  constexpr const char* seq_key = "{\"seq\":";
  constexpr const char* time_key = ",\"time\":\"";
  constexpr const char* event_key = "\",\"event\":\"";
  constexpr const char* prev_key = ",\"prev\":\"";
  int prev_at = len - 64 - 2 - static_cast<int>(std::strlen(prev_key));
  if (len < 40 || prev_at < 0 || std::strncmp(s, seq_key, 7) != 0) return false;
  if (std::strncmp(s + prev_at, prev_key, std::strlen(prev_key)) != 0 || s[len - 2] != '"' || s[len - 1] != '}')
    return false;
  prev = s + len - 66;
  for (int i = 0; i < 64; ++i)
    if (!((prev[i] >= '0' && prev[i] <= '9') || (prev[i] >= 'a' && prev[i] <= 'f'))) return false;
  int i = 7;
  seq = 0;
  int digits = 0;
  for (; i < len && s[i] >= '0' && s[i] <= '9' && digits < 18; ++i, ++digits) seq = seq * 10 + (s[i] - '0');
  if (digits == 0 || std::strncmp(s + i, time_key, std::strlen(time_key)) != 0) return false;
  i += static_cast<int>(std::strlen(time_key));
  while (i < len && s[i] != '"') ++i;
  if (std::strncmp(s + i, event_key, std::strlen(event_key)) != 0) return false;
  i += static_cast<int>(std::strlen(event_key));
  event = s + i;
  while (i < len && s[i] != '"') ++i;
  event_len = static_cast<int>(s + i - event);
  return event_len > 0 && i < prev_at;
}

// The "line" a cast_not_counted line names no longer needs recording.
void forget_uncounted(log_check& r, const char* s, int len) {
  constexpr const char* key = ",\"line\":";
  const char* at = static_cast<const char*>(memmem(s, static_cast<std::size_t>(len), key, std::strlen(key)));
  if (at == nullptr) return;
  long long named = 0;
  for (at += std::strlen(key); *at >= '0' && *at <= '9'; ++at) named = named * 10 + (*at - '0');
  int o = 0;
  for (int i = 0; i < r.uncounted_count; ++i)
    if (r.uncounted[i] != named) r.uncounted[o++] = r.uncounted[i];
  r.uncounted_count = o;
}

void end_of_line(chain& c) {
  log_check& r = *c.r;
  ++r.lines;
  unsigned char sum[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&line_hash, sum);
  digest_hex hash;
  to_hex(sum, sizeof sum, hash);
  long long seq = -1;
  const char *event = nullptr, *prev = nullptr;
  int event_len = 0;
  bool of_the_form = !overlong && parse_line(kept, kept_len, seq, event, event_len, prev);
  if (!of_the_form) {
    broken(c, "format");
    seq = -1;
  } else if (c.previous[0] != 0 && std::strncmp(prev, c.previous, 64) != 0) {
    broken(c, "prev");
  } else if (c.seq_before >= 0 ? seq != c.seq_before + 1 : (r.lines == 1 && seq != 1)) {
    broken(c, "seq");
  }
  if (seq >= 0) r.last_seq = seq;
  c.seq_before = seq;
  const bool after_head = r.head_line > 0 || (c.recorded_head != nullptr && c.recorded_head[0] == 0);
  if (c.recorded_head != nullptr && std::strcmp(hash, c.recorded_head) == 0) {
    r.head_line = r.lines;
    r.uncounted_count = 0;  // a line seen again later: only what follows the last counts
    r.after_head = save_trail{};
  } else {
    if (after_head) trail_line(r.after_head, r.lines, of_the_form ? event : nullptr, event_len);
    if (event != nullptr && event_len == 11 && std::strncmp(event, "ballot_cast", 11) == 0 && after_head &&
        r.uncounted_count < 4) {
      r.uncounted[r.uncounted_count++] = r.lines;
    } else if (event != nullptr && event_len == 16 && std::strncmp(event, "cast_not_counted", 16) == 0) {
      forget_uncounted(r, kept, kept_len);  // already recorded by an earlier start
    }
  }
  std::memcpy(c.previous, hash, sizeof hash);
  std::memcpy(r.last_hash, hash, sizeof hash);
  kept_len = 0;
  overlong = false;
  crypto_hash_sha256_init(&line_hash);
}

void take(const unsigned char* bytes, int length) {
  crypto_hash_sha256_update(&line_hash, bytes, static_cast<unsigned long long>(length));
  int room = kept_size - kept_len;
  if (length > room) overlong = true;
  int n = length < room ? length : room;
  std::memcpy(kept + kept_len, bytes, static_cast<std::size_t>(n));
  kept_len += n;
}

// The chain checked from where the file stands to its end, or through at
// most `bytes` of it (-1: no limit). From the file's start unless
// in_the_middle: its first line then taken on trust for its "prev".
void check_rest(int fd, const char* recorded_head, long long bytes, bool in_the_middle, log_check& r) {
  r = log_check{};
  r.why = "";
  r.last_seq = in_the_middle ? -1 : 0;
  chain c{&r, recorded_head, "", -1};
  if (!in_the_middle) std::memcpy(c.previous, empty_hash, sizeof c.previous);
  kept_len = 0;
  overlong = false;
  crypto_hash_sha256_init(&line_hash);
  bool whole = true;
  for (long long left = bytes; left != 0;) {
    int want = left < 0 || left > static_cast<long long>(sizeof chunk) ? static_cast<int>(sizeof chunk) : static_cast<int>(left);
    int got = pc::read_raw(fd, chunk, want);
    if (got < 0) whole = false;
    if (got <= 0) break;
    if (left > 0) left -= got;
    int at = 0, n = got;
    while (at < n) {
      auto* end = static_cast<unsigned char*>(std::memchr(chunk + at, '\n', static_cast<std::size_t>(n - at)));
      int upto = end != nullptr ? static_cast<int>(end - chunk) : n;
      take(chunk + at, upto - at);
      if (end != nullptr) end_of_line(c);
      at = upto + (end != nullptr ? 1 : 0);
    }
  }
  r.found = whole;
  if (kept_len > 0) {
    r.ends_in_part = true;
    end_of_line(c);
  }
  if (recorded_head != nullptr && recorded_head[0] != 0 && r.head_line == 0) {
    // The line the count file records is not there: the log was cut short
    // or replaced. The break stands after the last line.
    if (r.first_break == 0) {
      r.first_break = r.lines + 1;
      r.why = "cut";
    }
    ++r.breaks;
  }
}

void check_named(const char* name, const char* recorded_head, long long bytes, log_check& r) {
  crypto_ready();
  int fd = pc::open_to_read(name);
  if (fd < 0) {
    // No log: a count file that records a line has lost its log.
    r = log_check{};
    r.why = "";
    if (recorded_head != nullptr && recorded_head[0] != 0) {
      r.first_break = 1;
      r.why = "cut";
      r.breaks = 1;
    }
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
  crypto_ready();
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
