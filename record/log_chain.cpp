/*
 * Checks a hash-chained log as its bytes arrive, in parts cut anywhere. chain_start sets the
 * state, chain_take cuts the bytes at line feeds, and chain_finish closes a last line that has
 * none, then looks for the recorded head. A line's bytes go two ways: all into a running SHA-256,
 * the first 4096 into a buffer to be parsed. At its end a line is judged by the hash and number of
 * the line before, and its own take their place.
 */
#include "log_chain.h"

#include <cstring>

namespace record {

namespace {

constexpr const char* empty_hash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Needs r->lines to count the line in hand already. The first break keeps its place and reason;
// later ones only add to the count.
void broken(log_chain& c, const char* why) {
  if (c.r->first_break == 0) {
    c.r->first_break = c.r->lines;
    c.r->why = why;
  }
  ++c.r->breaks;
}

// {"seq":N,"time":"...","event":"NAME", ... ,"prev":"64 hex"}
// A "prev" the same as `expected` (the line before's hash, "" when not
// known) is known to be hex digits, and is not looked at one by one.
bool parse_line(const char* s, int len, long long& seq, const char*& event, int& event_len, const char*& prev,
                const char* expected) {
  constexpr const char* seq_key = "{\"seq\":";
  constexpr const char* time_key = ",\"time\":\"";
  constexpr const char* event_key = "\",\"event\":\"";
  constexpr const char* prev_key = ",\"prev\":\"";
  // Found from the line's end, whatever fields lie between: in a line of 200 bytes the key starts
  // at 125, the hash at 134, and the closing quote and brace are at 198 and 199.
  int prev_at = len - 64 - 2 - static_cast<int>(std::strlen(prev_key));
  if (len < 40 || prev_at < 0 || std::strncmp(s, seq_key, 7) != 0) return false;
  if (std::strncmp(s + prev_at, prev_key, std::strlen(prev_key)) != 0 || s[len - 2] != '"' || s[len - 1] != '}')
    return false;
  prev = s + len - 66;
  if (expected[0] == 0 || std::memcmp(prev, expected, 64) != 0)
    for (int i = 0; i < 64; ++i)
      if (!((prev[i] >= '0' && prev[i] <= '9') || (prev[i] >= 'a' && prev[i] <= 'f'))) return false;
  int i = 7;
  seq = 0;
  int digits = 0;
  // Eighteen digits cannot overflow a long long; a nineteenth stays unread and fails the match
  // with time_key.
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

}  // namespace

// The flag counts only straight after the event's name; the same words further on do not make a
// trial line.
bool trial_line(const char* s, int len) {
  constexpr const char* key = "\",\"event\":\"";
  const char* at = static_cast<const char*>(memmem(s, static_cast<std::size_t>(len), key, std::strlen(key)));
  if (at == nullptr) return false;
  at += std::strlen(key);
  const char* end = s + len;
  while (at < end && *at != '"') ++at;
  constexpr const char* flag = "\",\"trial\":true";
  std::size_t n = std::strlen(flag);
  return static_cast<std::size_t>(end - at) >= n && std::strncmp(at, flag, n) == 0;
}

namespace {

// The "line" a cast_not_counted line names no longer needs recording.
void forget_uncounted(log_check& r, const char* s, int len) {
  constexpr const char* key = ",\"line\":";
  const char* at = static_cast<const char*>(memmem(s, static_cast<std::size_t>(len), key, std::strlen(key)));
  if (at == nullptr) return;
  long long named = 0;
  for (at += std::strlen(key); *at >= '0' && *at <= '9'; ++at) named = named * 10 + (*at - '0');
  int o = 0;
  // Closes the gap in place: with 12 and 15 held and 12 named, 15 moves to the front and one is
  // left.
  for (int i = 0; i < r.uncounted_count; ++i)
    if (r.uncounted[i] != named) r.uncounted[o++] = r.uncounted[i];
  r.uncounted_count = o;
}

void end_of_line(log_chain& c) {
  log_check& r = *c.r;
  ++r.lines;
  unsigned char sum[digest_size];
  sha256_end(c.line_hash, sum);
  digest_hex hash;
  to_hex(sum, sizeof sum, hash);
  long long seq = -1;
  const char *event = nullptr, *prev = nullptr;
  int event_len = 0;
  const bool of_the_form = !c.overlong && parse_line(c.kept, c.kept_len, seq, event, event_len, prev, c.previous);
  if (!of_the_form) {
    broken(c, "format");
    // A parse that failed late may have left a number; it must not reach last_seq or the next
    // line's test.
    seq = -1;
  } else if (c.previous[0] != 0 && std::strncmp(prev, c.previous, 64) != 0) {
    broken(c, "prev");
  } else if (c.seq_before >= 0 ? seq != c.seq_before + 1 : (r.lines == 1 && seq != 1)) {
    broken(c, "seq");
  }
  if (seq >= 0) r.last_seq = seq;
  // After a line out of form this is -1: the next line's number has nothing to be compared with,
  // though its prev is still checked.
  c.seq_before = seq;
  const bool after_head = r.head_line > 0 || (c.recorded_head != nullptr && c.recorded_head[0] == 0);
  if (c.recorded_head != nullptr && std::strcmp(hash, c.recorded_head) == 0) {
    r.head_line = r.lines;
    r.uncounted_count = 0;  // a line seen again later: only what follows the last counts
    r.after_head = save_trail{};
  } else if (trial_line(c.kept, c.kept_len) == c.trial) {  // the other election's lines are not this count's
    if (after_head) trail_line(r.after_head, r.lines, of_the_form ? event : nullptr, event_len);
    if (event != nullptr && event_len == 11 && std::strncmp(event, "ballot_cast", 11) == 0 && after_head &&
        r.uncounted_count < 4) {
      r.uncounted[r.uncounted_count++] = r.lines;
    } else if (event != nullptr && event_len == 16 && std::strncmp(event, "cast_not_counted", 16) == 0) {
      forget_uncounted(r, c.kept, c.kept_len);  // already recorded by an earlier start
    }
  }
  r.last_trial = !c.overlong && trial_line(c.kept, c.kept_len);
  std::memcpy(c.previous, hash, sizeof hash);
  std::memcpy(r.last_hash, hash, sizeof hash);
  c.kept_len = 0;
  c.overlong = false;
  sha256_begin(c.line_hash);
}

void take_part(log_chain& c, const unsigned char* bytes, int length) {
  sha256_take(c.line_hash, bytes, static_cast<std::size_t>(length));
  int room = static_cast<int>(sizeof c.kept) - c.kept_len;
  // With 4000 bytes kept and 200 more coming, 96 are copied and the line will fail as "format";
  // its hash still covers all of it.
  if (length > room) c.overlong = true;
  int n = length < room ? length : room;
  std::memcpy(c.kept + c.kept_len, bytes, static_cast<std::size_t>(n));
  c.kept_len += n;
}

}  // namespace

void chain_start(log_chain& c, const char* recorded_head, bool in_the_middle, log_check& into) {
  crypto_ready();
  into = log_check{};
  into.why = "";
  into.last_seq = in_the_middle ? -1 : 0;
  // Both into and recorded_head are held by pointer and must outlive chain_finish.
  c.r = &into;
  c.recorded_head = recorded_head;
  c.trial = false;
  c.previous[0] = 0;
  if (!in_the_middle) std::memcpy(c.previous, empty_hash, sizeof c.previous);
  c.seq_before = -1;
  c.kept_len = 0;
  c.overlong = false;
  sha256_begin(c.line_hash);
}

void chain_take(log_chain& c, const unsigned char* bytes, int length) {
  int at = 0;
  while (at < length) {
    auto* end = static_cast<const unsigned char*>(std::memchr(bytes + at, '\n', static_cast<std::size_t>(length - at)));
    int upto = end != nullptr ? static_cast<int>(end - bytes) : length;
    take_part(c, bytes + at, upto - at);
    // The line feed goes into neither the hash nor the buffer. Bytes after the last one wait for
    // the next call.
    if (end != nullptr) end_of_line(c);
    at = upto + (end != nullptr ? 1 : 0);
  }
}

void chain_finish(log_chain& c, bool read_whole) {
  log_check& r = *c.r;
  r.found = read_whole;
  // A line whole but for its line feed can still pass. It must be ended before the head is looked
  // for, as it may be the head.
  if (c.kept_len > 0) {
    r.ends_in_part = true;
    end_of_line(c);
  }
  if (c.recorded_head != nullptr && c.recorded_head[0] != 0 && r.head_line == 0) {
    // The line the count file records is not there: the log was cut short
    // or replaced. The break stands after the last line.
    if (r.first_break == 0) {
      r.first_break = r.lines + 1;
      r.why = "cut";
    }
    ++r.breaks;
  }
  sha256_forget(c.line_hash);  // each line's end begins the next digest: this one is never ended
}

void chain_of_no_log(const char* recorded_head, log_check& into) {
  into = log_check{};
  into.why = "";
  if (recorded_head != nullptr && recorded_head[0] != 0) {
    into.first_break = 1;
    into.why = "cut";
    into.breaks = 1;
  }
}

}  // namespace record
