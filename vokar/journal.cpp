// The journal's copy of the events, through libsystemd's sd_journal_sendv,
// loaded with dlopen when the program runs under systemd.
#include "journal.h"

#include <dlfcn.h>
#include <sys/uio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace app {

namespace {

using sendv_call = int (*)(const struct iovec* iov, int n);

// The first event settles unknown as off or held. Held becomes on once the library loads, or off
// when it does not; nothing here leaves off or on again.
enum class journal_state { unknown, off, held, on };
journal_state state = journal_state::unknown;
sendv_call sendv = nullptr;

// An event's fields, "NAME=value" one after another, each ended by a NUL.
constexpr int entry_size = 3072;
// Three fields from journal_begin, then seq and MESSAGE, leave 19 for an event's own values.
constexpr int most_fields = 24;
struct entry {
  char bytes[entry_size];
  int length, fields;
  bool overflow;
  char message[512];  // "vokar: EVENT key=value ...", for journalctl's lines
  int message_length;
};
constexpr int most_held = 12;
entry held[most_held];
int held_count = 0;
entry now;
entry* current = nullptr;
char pending_key[48];   // VOKAR_VOTERS
char pending_name[48];  // voters

bool wanted() {
  // The environment is asked once, at the first event; a variable set but empty counts as not set.
  if (state == journal_state::unknown) {
    const char* invocation = std::getenv("INVOCATION_ID");
    const char* stream = std::getenv("JOURNAL_STREAM");
    bool under_systemd = (invocation != nullptr && *invocation != 0) || (stream != nullptr && *stream != 0);
    state = under_systemd ? journal_state::held : journal_state::off;
  }
  return state != journal_state::off;
}

// A piece that does not fit is left out whole and marks the entry, so that send drops the event
// instead of passing on a broken field.
void put(entry& e, const char* bytes, int length) {
  if (e.length + length + 1 > entry_size) {
    e.overflow = true;
    return;
  }
  std::memcpy(e.bytes + e.length, bytes, static_cast<std::size_t>(length));
  e.length += length;
}

void put_field(entry& e, const char* name, const char* value, int length) {
  if (e.fields == most_fields) return;
  char head[64];
  put(e, head, std::snprintf(head, sizeof head, "%s=", name));
  put(e, value, length);
  put(e, "", 1);
  ++e.fields;
}

bool load() {
  // The handle is never closed, since sendv points into the library for the rest of the run.
  void* lib = ::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
  if (lib != nullptr) sendv = reinterpret_cast<sendv_call>(::dlsym(lib, "sd_journal_sendv"));
  return sendv != nullptr;
}

void send(const entry& e) {
  if (e.overflow) return;
  iovec parts[most_fields];
  int n = 0;
  // The NULs only part the fields here: each iovec points into the entry itself and its length
  // stops before the NUL, so a value must hold none.
  for (int at = 0; at < e.length && n < most_fields;) {
    int len = static_cast<int>(std::strlen(e.bytes + at));
    parts[n++] = {const_cast<char*>(e.bytes + at), static_cast<std::size_t>(len)};
    at += len + 1;
  }
  sendv(parts, n);
}

void send_held() {
  if (state != journal_state::on) {
    if (!load()) {
      // Off for good: later events neither try the load again nor fill an entry.
      state = journal_state::off;
      held_count = 0;
      return;
    }
    state = journal_state::on;
  }
  for (int i = 0; i < held_count; ++i) send(held[i]);
  held_count = 0;
}

bool start_done = false;

}  // namespace

void journal_begin(const char* event) {
  current = nullptr;
  if (!wanted()) return;
  // During the start an event is built straight in the next held slot, and with all 12 taken it is
  // skipped. Later events share the one entry, now.
  current = state == journal_state::held && !start_done ? (held_count < most_held ? &held[held_count] : nullptr) : &now;
  if (current == nullptr) return;
  current->length = current->fields = 0;
  current->overflow = false;
  current->message_length = std::snprintf(current->message, sizeof current->message, "vokar: %s", event);
  put_field(*current, "SYSLOG_IDENTIFIER", "vokar", 5);
  put_field(*current, "PRIORITY", "6", 1);
  put_field(*current, "VOKAR_EVENT", event, static_cast<int>(std::strlen(event)));
  journal_field("seq");
}

void journal_field(const char* key) {
  if (current == nullptr) return;
  std::snprintf(pending_name, sizeof pending_name, "%s", key);
  // The prefix takes 6 of the 48 bytes, so at most 41 characters of the key follow: "voters" gives
  // VOKAR_VOTERS.
  int o = std::snprintf(pending_key, sizeof pending_key, "VOKAR_");
  for (int i = 0; key[i] != 0 && o < static_cast<int>(sizeof pending_key) - 1; ++i)
    pending_key[o++] = key[i] >= 'a' && key[i] <= 'z' ? static_cast<char>(key[i] - 'a' + 'A') : key[i];
  pending_key[o] = 0;
}

void journal_value(const char* text, int length) {
  if (current == nullptr) return;
  put_field(*current, pending_key, text, length);
  entry& e = *current;
  int room = static_cast<int>(sizeof e.message) - e.message_length;
  int n = std::snprintf(e.message + e.message_length, static_cast<std::size_t>(room), " %s=%.*s", pending_name,
                        length, text);
  // A pair that was cut short is not counted, so the next one overwrites it and MESSAGE ends at a
  // whole pair.
  if (n > 0 && n < room) e.message_length += n;
}

void journal_value_number(long long value) {
  char text[24];
  journal_value(text, std::snprintf(text, sizeof text, "%lld", value));
}

void journal_end() {
  if (current == nullptr) return;
  put_field(*current, "MESSAGE", current->message, current->message_length);
  // Only here does a held slot become taken; an event begun but not ended is overwritten by the
  // next.
  if (current == &held[held_count]) {
    ++held_count;
  } else {
    // The held events go first, to keep the journal in the log's order.
    send_held();
    if (state == journal_state::on) send(now);
  }
  current = nullptr;
}

void journal_start_done() { start_done = true; }

void journal_flush() {
  // Needed when the program ends before its start is done: the exit event is then itself among the
  // held.
  if (state == journal_state::held && held_count > 0) send_held();
}

}  // namespace app
