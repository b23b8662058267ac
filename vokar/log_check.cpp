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
  if (overlong || !parse_line(kept, kept_len, seq, event, event_len, prev)) {
    broken(c, "format");
    seq = -1;
  } else if (c.previous[0] != 0 && std::strncmp(prev, c.previous, 64) != 0) {
    broken(c, "prev");
  } else if (c.seq_before >= 0 ? seq != c.seq_before + 1 : (r.lines == 1 && seq != 1)) {
    broken(c, "seq");
  }
  if (seq >= 0) r.last_seq = seq;
  c.seq_before = seq;
  if (c.recorded_head != nullptr && std::strcmp(hash, c.recorded_head) == 0) {
    r.head_line = r.lines;
    r.uncounted_count = 0;  // a line seen again later: only what follows the last counts
  } else if (event != nullptr && event_len == 11 && std::strncmp(event, "ballot_cast", 11) == 0 &&
             (r.head_line > 0 || (c.recorded_head != nullptr && c.recorded_head[0] == 0)) &&
             r.uncounted_count < 4) {
    r.uncounted[r.uncounted_count++] = r.lines;
  } else if (event != nullptr && event_len == 16 && std::strncmp(event, "cast_not_counted", 16) == 0) {
    forget_uncounted(r, kept, kept_len);  // already recorded by an earlier start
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

// The chain checked from where the file stands, lines_before lines into it
// (the first of its lines then taken on trust for its "prev"), to its end.
void check_rest(int fd, const char* recorded_head, long long lines_before, log_check& r) {
  r = log_check{};
  r.why = "";
  r.lines = lines_before;
  r.last_seq = lines_before > 0 ? -1 : 0;
  chain c{&r, recorded_head, "", -1};
  if (lines_before == 0) std::memcpy(c.previous, empty_hash, sizeof c.previous);
  kept_len = 0;
  overlong = false;
  crypto_hash_sha256_init(&line_hash);
  bool whole = true;
  for (;;) {
    int got = pc::read_raw(fd, chunk, sizeof chunk);
    if (got < 0) whole = false;
    if (got <= 0) break;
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
  if (kept_len > 0 || overlong) {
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

// No log: a count file that records a line has lost its log.
void check_missing(const char* recorded_head, log_check& r) {
  r = log_check{};
  r.why = "";
  if (recorded_head != nullptr && recorded_head[0] != 0) {
    r.first_break = 1;
    r.why = "cut";
    r.breaks = 1;
  }
}

// Where the file's last `last` lines begin, a part of a line at its end
// counted: the file read once for its line feeds. False when it has no more
// lines than that, or cannot be read to its end.
constexpr int most_last_lines = 64;

bool find_last_lines(int fd, int last, long long& lines_before, long long& offset) {
  constexpr int ring = most_last_lines + 1;
  long long starts[ring];
  long long pushed = 0, at = 0;
  starts[pushed++ % ring] = 0;
  for (;;) {
    int got = pc::read_raw(fd, chunk, sizeof chunk);
    if (got < 0) return false;
    if (got == 0) break;
    for (const unsigned char* p = chunk; (p = static_cast<const unsigned char*>(
                                              std::memchr(p, '\n', static_cast<std::size_t>(chunk + got - p)))) != nullptr;
         ++p)
      starts[pushed++ % ring] = at + (p - chunk) + 1;
    at += got;
  }
  if (starts[(pushed - 1) % ring] == at) --pushed;  // a line feed last: no line begins after it
  if (pushed <= last) return false;
  lines_before = pushed - last;
  offset = starts[lines_before % ring];
  return true;
}

}  // namespace

void check_log_file(const char* name, const char* recorded_head, log_check& r) {
  crypto_ready();
  int fd = pc::open_to_read(name);
  if (fd < 0) return check_missing(recorded_head, r);
  check_rest(fd, recorded_head, 0, r);
  pc::close_raw(fd);
}

bool check_log_end(const char* name, const char* recorded_head, int last_lines, log_check& r) {
  crypto_ready();
  int fd = pc::open_to_read(name);
  if (fd < 0) {
    check_missing(recorded_head, r);
    return true;
  }
  if (last_lines > most_last_lines) last_lines = most_last_lines;
  long long lines_before = 0, offset = 0;
  if (find_last_lines(fd, last_lines, lines_before, offset) && pc::seek_raw(fd, offset)) {
    check_rest(fd, recorded_head, lines_before, r);
    bool head_known = recorded_head == nullptr || (recorded_head[0] != 0 && r.head_line > 0);
    if (head_known && r.last_seq >= 0 && r.found) {
      pc::close_raw(fd);
      return false;
    }
  }
  bool whole = pc::seek_raw(fd, 0);
  if (whole) check_rest(fd, recorded_head, 0, r);
  pc::close_raw(fd);
  if (!whole) check_log_file(name, recorded_head, r);
  return true;
}

}  // namespace app
