// A copy of each event for the systemd journal, under the unit only: one
// message an event, its fields as journal fields (VOKAR_EVENT, VOKAR_SEQ,
// VOKAR_VOTERS...). libsystemd is loaded only when the program runs under
// systemd, and not before the first screen: the events of the start are
// held until the next event or the end.
#pragma once

namespace app {

void journal_begin(const char* event);
void journal_field(const char* key);               // the next value's name
void journal_value(const char* text, int length);  // its value
void journal_value_number(long long value);
void journal_end();
// The start is over: the next event may load the library.
void journal_start_done();
// At the end: whatever is held is sent.
void journal_flush();

}  // namespace app
