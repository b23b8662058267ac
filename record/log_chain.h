// The chain of vokar.log checked over its bytes, line by line: each line a
// record of the program's form, its sequence number one more than the line
// before, its "prev" the SHA-256 of the line before (of nothing for the
// first line); and the head a count file records found among the lines.
#pragma once

#include "digests.h"

namespace record {

// The lines after the one a count file records, read in order
// (save_trail.cpp): whether one of them shows a later save, which makes that
// file an earlier count put back. The one unsaved line a power cut or a
// kill leaves, its run's last, is not taken for one.
struct save_trail {
  long long awaiting;    // a line a save follows, not yet known to be saved; 0 none
  bool failing;          // a save of this run failed, none succeeded since
  long long last_line;   // the line before, 0 for none since the count's
  char last_event[24];   // its event, "" for a line not of the log's form
  long long saved;       // the first line shown saved after the count's; 0 none
  char saved_event[24];  // its event
};
// The next line, by its number and its event (nullptr: not a line of the log's form).
void trail_line(save_trail& trail, long long line, const char* event, int event_length);

// What the chain of a log holds.
struct log_check {
  bool found;              // the file is there and was read whole
  long long lines;         // its lines, a part of a line at its end counted
  long long first_break;   // the first line that breaks the chain, 0 for none
  const char* why;         // why it breaks: "prev", "format", "seq", "cut"
  long long breaks;        // the lines that break it
  long long head_line;     // the line whose hash the count file records; 0 none
  long long uncounted[4];  // ballot_cast lines after that line (at most 4 kept)
  int uncounted_count;
  digest_hex last_hash;    // of the last line, "" for none
  long long last_seq;      // of the last line that has one
  bool ends_in_part;       // the file does not end in a line feed
  bool last_trial;         // its last line is a trial election's
  save_trail after_head;   // the lines after the head (all, for a head of "no line")
};

// A line a trial election wrote: {"seq":N,"time":"...","event":"NAME","trial":true...
bool trial_line(const char* line, int length);

// A check under way, the bytes given to it a part at a time.
struct log_chain {
  log_check* r;
  const char* recorded_head;  // "" for "no line", nullptr when none is known
  bool trial;                 // whose casts count after the head: a trial's (chain_start: a real one's)
  digest_hex previous;        // hash of the line before, "" when not known
  long long seq_before;       // its sequence number, -1 when it had none
  // The line being read: its first bytes (a line of the program's own is
  // far shorter), and its hash over all of it.
  char kept[4096];
  int kept_len;
  bool overlong;
  sha256_state line_hash;
};

// From the log's start, or from a line in_the_middle of it (its first line
// then taken on trust for its "prev"); recorded_head is the hash the count
// file records ("" for "no line"), or nullptr when none is known.
void chain_start(log_chain& c, const char* recorded_head, bool in_the_middle, log_check& into);
// The next bytes of the log.
void chain_take(log_chain& c, const unsigned char* bytes, int length);
// The end of what was read: read_whole when nothing failed on the way.
void chain_finish(log_chain& c, bool read_whole);

// A log that is not there: a count file that records a line has lost it.
void chain_of_no_log(const char* recorded_head, log_check& into);

}  // namespace record
