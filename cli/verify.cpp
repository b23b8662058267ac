// `vokar verify`: what a commission runs before it trusts a machine's files.
// For each machine, one line a check: the count file's CRC-32, its
// signature (against its own key or the one given), the count's rules, the
// chain of the event log, the log's last line at the save against the count
// file, and the ballots cast in the log against the count's voters.
#include "commands.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "counts.h"
#include "cp866.h"
#include "language.h"
#include "evidence.h"
#include "log_chain.h"
#include "output.h"
#include "pc.h"

namespace cli {

namespace {

// Raised by broke, and by hand where a failure line is put together from pieces. verify turns it
// into the exit status.
int failed;
// What each count file taken says beyond itself, in the order of the paths.
evidence verified[max_machines];
// Counts only the files that were read, so it can lag behind the position on the command line.
int verified_count;

// These hold the file now being checked: read_count fills count and fault, and the checks below
// read them. The next path overwrites them, so what must outlive a file goes into verified.
record::count_record count;
record::count_error fault;
record::log_check chain;
record::log_chain chain_check_state;

// ---- One line a check ------------------------------------------------------------

// what866: the check's name (lang::N_), said in the operator's language.
void put_check(FILE* out, const char* path, const char* leaf, const char* what866) {
  if (trial_counts) say(out, "ПРОБА: "_866);  // every check of a trial's files says so
  put_path(out, path, leaf);
  std::fputs(": ", out);
  say(out, lang::tr866(what866));
  std::fputs(": ", out);
}

// The detail is optional: null or empty leaves a bare OK.
void held(FILE* out, const char* path, const char* leaf, const char* what866, const char* detail866) {
  put_check(out, path, leaf, what866);
  std::fputs("OK", out);
  if (detail866 != nullptr && detail866[0] != 0) {
    std::fputs(" (", out);
    say(out, detail866);
    std::fputc(')', out);
  }
  std::fputc('\n', out);
}

// The reason must come already translated, while the check's name is translated in put_check.
void broke(FILE* out, const char* path, const char* leaf, const char* what866, const char* why866) {
  put_check(out, path, leaf, what866);
  say(out, lang::tr866("ERROR: "));
  say(out, why866);
  std::fputc('\n', out);
  ++failed;
}

// What a commission must look at, but no fault of the files.
void warned(FILE* out, const char* path, const char* leaf, const char* what866, const char* why866) {
  // failed is left alone, so a run with warnings and nothing worse still ends with status 0.
  put_check(out, path, leaf, what866);
  say(out, lang::tr866("WARNING: "));
  say(out, why866);
  std::fputc('\n', out);
}

constexpr const char* crc_check = "CRC-32";
// lang::N_ only marks a name for translation; the lookup happens in put_check, when the operator's
// language is known.
constexpr const char* signature_check = lang::N_("signature");
constexpr const char* rules_check = lang::N_("totals");
constexpr const char* chain_check = lang::N_("log chain");
constexpr const char* head_check = lang::N_("the log's last line at the save");
constexpr const char* casts_check = lang::N_("ballots cast");
constexpr const char* commission_check = lang::N_("the commission's key");
constexpr const char* state_check = lang::N_("state");
constexpr const char* machine_check = lang::N_("one machine");
constexpr const char* keys_check = lang::N_("the commission's keys");

// ---- The count file ----------------------------------------------------------------

void check_count(FILE* out, const machine& m, bool read) {
  // Each way through prints exactly three lines, for the checksum, the signature and the totals,
  // so a check that could not be made is reported as an error and not left out.
  char detail[200];
  // With count_head unset, a checksum or head fault is put down to the file not being a count file
  // at all. The next test takes a checksum fault that remains as damage to a real one.
  if (!read && !m.count_head &&
      (fault.fault == record::count_fault::checksum || fault.fault == record::count_fault::head)) {
    broke(out, m.path, m.leaf, crc_check, why_refused(fault.fault, false));
    broke(out, m.path, m.leaf, signature_check, lang::tr866_for("signature", "not checked: not a count file"));
    broke(out, m.path, m.leaf, rules_check, lang::tr866_for("totals", "not checked: not a count file"));
    return;
  }
  if (!read && fault.fault == record::count_fault::checksum) {
    broke(out, m.path, m.leaf, crc_check, why_refused(fault.fault));
    broke(out, m.path, m.leaf, signature_check, lang::tr866_for("signature", "not checked: the file is damaged"));
    broke(out, m.path, m.leaf, rules_check, lang::tr866_for("totals", "not checked: the file is damaged"));
    return;
  }
  held(out, m.path, m.leaf, crc_check, nullptr);
  // The fault lies beyond the checksum here, so the CRC line above says OK, and the fault's own
  // text is given on the totals line.
  if (!read) {
    broke(out, m.path, m.leaf, signature_check, lang::tr866_for("signature", "not checked: the file was not read"));
    char why[200];
    fault_text(fault, why, sizeof why);
    broke(out, m.path, m.leaf, rules_check, why);
    return;
  }
  // A missing signature counts as a failure, not a warning.
  if (count.public_key[0] == 0)
    broke(out, m.path, m.leaf, signature_check,
          lang::tr866("the file is not signed: a change with a new CRC-32 cannot be found in it"));
  else {
    char shown[20];
    key_shown_form(count.public_key, shown);
    // The signature is tested before the key is looked up, because a key says nothing about a file
    // whose signature does not hold.
    if (count.signature != record::signature_check::holds)
      broke(out, m.path, m.leaf, signature_check, lang::tr866("the signature does not match"));
    else if (commission_keys.count > 0 && listed(commission_keys, count.public_key) < 0) {
      std::snprintf(detail, sizeof detail, lang::tr866("signed with another key: %s, not among those given (--key)"), shown);
      broke(out, m.path, m.leaf, signature_check, detail);
    } else {
      // The wording tells whether the key was compared with the commission's or merely read from
      // the file.
      std::snprintf(detail, sizeof detail, "%s %s", commission_keys.count > 0 ? lang::tr866("the key given") : lang::tr866("key"),
                    shown);
      held(out, m.path, m.leaf, signature_check, detail);
    }
  }
  // The totals need no further test here: this line is reached only when read_count accepted the
  // file.
  std::snprintf(detail, sizeof detail, lang::tr866("voters %d"), count.ballot.totals.nvokar);
  held(out, m.path, m.leaf, rules_check, detail);
}

// ---- Across the files and against the commission ------------------------------------

// The key checked against the commission's, the state the count was left
// in, and whether an earlier path is the same machine's.
void check_evidence(FILE* out, const machine& m) {
  char detail[240];
  // The slot just taken is this file's, and those below it are the earlier files it is compared
  // with.
  int i = verified_count++;
  evidence& e = verified[i];
  e = evidence{};
  e.path = m.path;
  e.leaf = m.leaf;
  learn(e, count);
  bool signature_held = count.public_key[0] != 0 && count.signature == record::signature_check::holds;
  // No commission line is printed when the signature does not hold or the key is not listed, since
  // check_count has already failed the file for that. With no key given, even a good signature
  // fails here, because nothing shows whose it is.
  if (commission_keys.count == 0 && signature_held) {
    std::snprintf(detail, sizeof detail,
                  lang::tr866("not compared: no --key given; the file is signed with the key %s, and whose key that is only --key checks"),
                  e.key_shown);
    broke(out, m.path, m.leaf, commission_check, detail);
  } else if (commission_keys.count > 0 && signature_held && listed(commission_keys, e.public_key) >= 0) {
    const evidence* other = nullptr;
    // Two count files signed with one listed key are an error, reported on the later one and
    // naming the earlier.
    if (key_fault(e, i, verified, &other) != nullptr && other != nullptr) {
      // The line is written in pieces because it holds a second path, so the failure is counted by
      // hand below and not by broke.
      put_check(out, m.path, m.leaf, commission_check);
      say(out, lang::tr866("ERROR: with the key "));
      std::fputs(e.key_shown, out);
      say(out, lang::tr866(" already signed is "));
      put_path(out, other->path, other->leaf);
      say(out, lang::tr866(": one machine with two count files\n"));
      ++failed;
    } else {
      // The key's position also finds the source it was read from, which the OK line names.
      int k = listed(commission_keys, e.public_key);
      put_check(out, m.path, m.leaf, commission_check);
      std::fputs("OK (", out);
      std::fputs(e.key_shown, out);
      say(out, lang::tr866(" from "));
      put_path(out, commission_keys.from[k], nullptr);
      std::fputs(")\n", out);
    }
  }
  // A count that was not ended is only warned of. Without a log beside the file its state cannot
  // be settled, and that has a wording of its own.
  if (e.state == count_state::ended) held(out, m.path, m.leaf, state_check, state_text(e.state));
  else if (!e.log.read)
    warned(out, m.path, m.leaf, state_check, lang::tr866("count not ended? no log beside it, cannot be checked"));
  else warned(out, m.path, m.leaf, state_check, state_text(e.state));
  const char* why = nullptr;
  if (const evidence* earlier = same_machine_before(verified, i, &why)) {
    put_check(out, m.path, m.leaf, machine_check);
    say(out, lang::tr866("ERROR: the same machine as "));
    put_path(out, earlier->path, earlier->leaf);
    std::fputs(" (", out);
    say(out, why);
    std::fputs(")\n", out);
    ++failed;
  }
}

// Each key of the commission's that signed none of the files.
void check_keys_handed_in(FILE* out) {
  // Each search starts just after the last key found, and a negative result ends the loop. The
  // path printed is the key's source, as there is no count file to name.
  for (int k = next_missing_key(0); k >= 0; k = next_missing_key(k + 1)) {
    char why[160], shown[20];
    key_shown_form(commission_keys.keys[k], shown);
    std::snprintf(why, sizeof why, lang::tr866("the machine with the key %s is not handed in: no count file is signed with it"), shown);
    broke(out, commission_keys.from[k], nullptr, keys_check, why);
  }
}

// ---- The event log -----------------------------------------------------------------

const char* log_name(const machine& m) { return log_beside(m.path, m.leaf); }

// The ballots cast that the log holds for the count file's election: from
// the last start with an empty count before the count file's line to the
// next one after it.
struct casts {
  long long counted;        // cast up to the count file's line, less those found not counted
  long long after;          // cast after it, in the same election
  long long first_after;    // the line of the first of those
};

// The event's name at a line's start: {"seq":N,"time":"...","event":"NAME";
// its length, 0 where the line has none.
int event_of(const char* line, int len, const char*& name) {
  // The pattern starts with the quote that closes the time's value. For a line with
  // "event":"ballot_cast" the name is left pointing at the b and 11 is returned. memmem is given
  // the length because the line has no closing zero byte.
  constexpr const char* key = "\",\"event\":\"";
  const char* at = static_cast<const char*>(memmem(line, static_cast<std::size_t>(len), key, std::strlen(key)));
  if (at == nullptr) return 0;
  name = at + std::strlen(key);
  const char* end = static_cast<const char*>(std::memchr(name, '"', static_cast<std::size_t>(line + len - name)));
  return end == nullptr ? 0 : static_cast<int>(end - name);
}

bool named(const char* event, int length, const char* name) {
  // The lengths are compared first, so a name that is only the start of another does not match and
  // memcmp stays within the event's bytes.
  return static_cast<std::size_t>(length) == std::strlen(name) && std::memcmp(event, name, std::strlen(name)) == 0;
}

// Shared by check_chain and count_casts, which can use the one buffer because they run one after
// the other.
unsigned char chunk[65536];
char log_line[4096];

// The log read once more from its start; false (errno) when it could not be.
bool count_casts(int fd, long long head_line, casts& c) {
  c = casts{};
  long long number = 0;
  int len = 0;  // of the line begun in an earlier chunk, kept in log_line
  bool ended = false;
  auto end_line = [&](const char* line, int length) {
    // Lines of the other election are numbered too, before they are skipped, because head_line is
    // a position in the whole log.
    ++number;
    // The other election's lines in the same log are not this count's.
    if (record::trial_line(line, length) != count.trial) return;
    const char* event = nullptr;
    int event_len = event_of(line, length, event);
    // At most one of the three flags is set, which the chains of else below rely on.
    bool election_starts = named(event, event_len, "count_empty");
    bool cast = !election_starts && named(event, event_len, "ballot_cast");
    bool not_counted = !election_starts && !cast && named(event, event_len, "cast_not_counted");
    // Say head_line is 5 and the lines are count_empty, ballot_cast, ballot_cast,
    // cast_not_counted, the save, ballot_cast. counted goes 0, 1, 2, 1 and stays there, then after
    // becomes 1 and first_after 6. A later count_empty begins another election and stops the
    // reading. With head_line 0 each line falls after it, and counted stays 0.
    if (number <= head_line) {
      if (election_starts) c.counted = 0;
      else if (cast) ++c.counted;
      else if (not_counted) --c.counted;
    } else if (election_starts) ended = true;
    else if (cast && c.after++ == 0) c.first_after = number;
    else if (not_counted && c.after > 0) --c.after;
  };
  // A line's first bytes are enough to name its event.
  auto keep = [&](const unsigned char* bytes, int length) {
    // What does not fit in log_line is dropped, so len cannot pass the buffer's size however long
    // a line is.
    int n = length < static_cast<int>(sizeof log_line) - len ? length : static_cast<int>(sizeof log_line) - len;
    std::memcpy(log_line + len, bytes, static_cast<std::size_t>(n));
    len += n;
  };
  // check_chain has read the same descriptor to its end, so it must be wound back first.
  if (!pc::seek_raw(fd, 0)) return false;
  for (;;) {
    int got = pc::read_raw(fd, chunk, sizeof chunk);
    if (got < 0) return false;
    if (got == 0) break;
    for (int at = 0; at < got && !ended;) {
      auto* end = static_cast<unsigned char*>(std::memchr(chunk + at, '\n', static_cast<std::size_t>(got - at)));
      int upto = end != nullptr ? static_cast<int>(end - chunk) : got;
      // A line that lies whole within the chunk is read in place; only one split between chunks is
      // gathered in log_line.
      if (end != nullptr && len == 0) {
        // Capped at the size of log_line, so a long line is seen to the same length whichever way
        // it is read.
        int whole = upto - at < static_cast<int>(sizeof log_line) ? upto - at : static_cast<int>(sizeof log_line);
        end_line(reinterpret_cast<const char*>(chunk + at), whole);
      } else {
        keep(chunk + at, upto - at);
        if (end != nullptr) {
          end_line(log_line, len);
          len = 0;
        }
      }
      // Steps over the newline. Without one upto equals got, and the loop ends.
      at = upto + 1;
    }
    if (ended) break;
  }
  // A last line with no newline still counts as a line.
  if (len > 0 && !ended) end_line(log_line, len);
  return true;
}

// The chain of the log through its descriptor, as the program checks it.
void check_chain(int fd, const char* recorded_head) {
  record::chain_start(chain_check_state, recorded_head, false, chain);
  chain_check_state.trial = count.trial;
  bool whole = true;
  for (;;) {
    int got = pc::read_raw(fd, chunk, sizeof chunk);
    // A read error leaves the loop as the end of the file does, so the flag is what tells
    // chain_finish that the log was not read through.
    if (got < 0) whole = false;
    if (got <= 0) break;
    record::chain_take(chain_check_state, chunk, got);
  }
  record::chain_finish(chain_check_state, whole);
}

// Turns the chain check's short code into a sentence; any code but the three named gets the
// general one.
const char* chain_fault(const char* why) {
  if (std::strcmp(why, "prev") == 0) return lang::tr866("the hash of the line before does not match (a line was changed, removed or put in)");
  if (std::strcmp(why, "seq") == 0) return lang::tr866("the line's number does not follow the one before");
  if (std::strcmp(why, "cut") == 0) return lang::tr866("the log is cut short: it lacks the line the count file records");
  return lang::tr866("a line not as vokar writes it");
}

void check_log(FILE* out, const machine& m, bool read) {
  const char* name = log_name(m);
  char detail[200];
  // As with the count file, three lines come out whatever happens: the chain, the last line and
  // the ballots cast.
  int fd = pc::open_to_read(name);
  if (fd < 0) {
    broke(out, name, nullptr, chain_check, errno == EINVAL ? lang::tr866("not a regular file") : why_not_opened(errno));
    broke(out, name, nullptr, head_check, lang::tr866_for("the log's last line", "not checked: no log"));
    broke(out, name, nullptr, casts_check, lang::tr866_for("ballots cast", "not checked: no log"));
    return;
  }
  // The test of read comes first because count is only meaningful for a file that was read.
  // Without a recorded hash the chain is still checked, but there is no line to look for.
  const char* recorded = read && count.format == 2 ? count.log_head : nullptr;
  check_chain(fd, recorded);
  if (!chain.found) {
    broke(out, name, nullptr, chain_check, why_not_opened(errno));
    broke(out, name, nullptr, head_check, lang::tr866_for("the log's last line", "not checked: the log was not read"));
    broke(out, name, nullptr, casts_check, lang::tr866_for("ballots cast", "not checked: the log was not read"));
    pc::close_raw(fd);
    return;
  }
  if (chain.first_break == 0) {
    std::snprintf(detail, sizeof detail, lang::tr866("lines: %lld"), chain.lines);
    held(out, name, nullptr, chain_check, detail);
  } else {
    std::snprintf(detail, sizeof detail, lang::tr866("line %lld: %s; breaks in all: %lld"), chain.first_break,
                  chain_fault(chain.why), chain.breaks);
    broke(out, name, nullptr, chain_check, detail);
  }
  // The chain stands on its own and was reported above; the other two checks need figures from the
  // count file.
  if (!read) {
    broke(out, name, nullptr, head_check, lang::tr866_for("the log's last line", "not checked: the count file was not read"));
    broke(out, name, nullptr, casts_check, lang::tr866_for("ballots cast", "not checked: the count file was not read"));
    pc::close_raw(fd);
    return;
  }
  // Stays 0 unless the recorded line is found, and the casts are counted up to it.
  long long head_line = 0;
  // The rule the program's start refuses an earlier count by.
  const record::save_trail& later = chain.after_head;
  // The order of the cases matters: a recorded line missing from the log is tested before later
  // saves, and a later save before the case of no log, so that an empty hash does not hide it.
  if (count.format != 2) broke(out, name, nullptr, head_check, lang::tr866("a count file of format 1 records no log"));
  else if (count.log_head[0] != 0 && chain.head_line == 0) {
    broke(out, name, nullptr, head_check,
          lang::tr866("the line the count file records is not in the log: the log was cut short or changed"));
  } else if (later.saved != 0) {
    // The line is kept although the check fails, so the ballots are still compared with the totals
    // as they stood at that line.
    head_line = chain.head_line;
    std::snprintf(detail, sizeof detail, lang::tr866("line %lld (%s) was saved after line %lld, the one written in the count file: "
                              "these are earlier totals"), later.saved, later.saved_event, head_line);
    broke(out, name, nullptr, head_check, detail);
  } else if (count.log_head[0] == 0) {
    held(out, name, nullptr, head_check, lang::tr866("there was no log yet at the save"));
  } else {
    head_line = chain.head_line;
    std::snprintf(detail, sizeof detail, lang::tr866("line %lld"), head_line);
    held(out, name, nullptr, head_check, detail);
  }
  // Tells a line that was recorded but not found from an empty hash, for which 0 is the right
  // place to count from.
  if (count.format == 2 && count.log_head[0] != 0 && head_line == 0) {
    broke(out, name, nullptr, casts_check, lang::tr866_for("ballots cast", "not checked: the log lacks the line of the last save"));
    pc::close_raw(fd);
    return;
  }
  casts c{};
  bool counted = count_casts(fd, head_line, c);
  // Kept at once, because closing the descriptor may change errno.
  int error = errno;
  pc::close_raw(fd);
  if (!counted) {
    broke(out, name, nullptr, casts_check, why_not_opened(error));
    return;
  }
  // Both must hold: the casts up to the save equal the voters, and none follow it in the same
  // election. With 120 in the log and 118 voters the first test fails; with 118 in both and one
  // more cast later, the second does.
  if (c.counted != count.ballot.totals.nvokar) {
    std::snprintf(detail, sizeof detail, lang::tr866("%lld in the log, %d voters in the count file"), c.counted,
                  count.ballot.totals.nvokar);
    broke(out, name, nullptr, casts_check, detail);
  } else if (c.after > 0) {
    std::snprintf(detail, sizeof detail, lang::tr866("line %lld: a ballot cast after the count's last save"),
                  c.first_after);
    broke(out, name, nullptr, casts_check, detail);
  } else {
    std::snprintf(detail, sizeof detail, lang::tr866("%lld, as in the count file"), c.counted);
    held(out, name, nullptr, casts_check, detail);
  }
}

}  // namespace

// Works through the paths one at a time and goes on after a failure, so one run reports on all the
// files. The exit status is 0 when all checks passed, 1 when some failed and 2 when a file could
// not be read or the library did not start.
int verify(const command_line& line, FILE* out, FILE* err) {
  failed = 0;
  verified_count = 0;
  trial_counts = line.values[1] != nullptr;
  forget_modes();
  if (!record::crypto_ready()) {
    complain(err, nullptr, nullptr, 0, lang::tr866("the cryptography library (libsodium) does not start"));
    return 2;
  }
  record::use_libcrypto_sha256();  // every line of every log hashed: the processor's SHA instructions
  // The keys must be in place before the first file, since both its signature and its evidence are
  // compared with them.
  if (int status = read_key_files(line.every[0], line.times[0], err); status != 0) return status;
  int unreadable = 0, refused = 0;
  for (int i = 0; i < line.count; ++i) {
    machine m{};
    m.path = line.paths[i];
    // Status 0 means the file was read. A refused file and an unreadable one are only counted here
    // and get no check lines; with any other status the checks still run, told by read that count
    // cannot be used.
    int status = read_count(m, count, fault, err);
    if (status == status_check_said || (status == 0 && refused_for_mode(m, count.trial, err))) {
      ++refused;
      continue;
    }
    if (status == 2) {
      ++unreadable;
      continue;
    }
    bool read = status == 0;
    check_count(out, m, read);
    if (read) check_evidence(out, m);
    check_log(out, m, read);
  }
  // Runs after the loop, because a key is known to be missing only once all the files have been
  // seen.
  check_keys_handed_in(out);
  // Refused files join the failures before the verdict, so a run with one cannot end in "Every
  // check passed."
  failed += refused;
  if (trial_counts) say(out, "ПРОБА: "_866);
  if (failed == 0 && unreadable == 0) say(out, lang::tr866("Every check passed.\n"));
  else {
    char summary[120];
    std::snprintf(summary, sizeof summary, lang::tr866("Checks failed: %d.\n"), failed + unreadable);
    say(out, summary);
  }
  int status = output_done(out, err);
  if (status != 0) return status;
  // An unreadable file outweighs failed checks: with one unreadable and three failures the summary
  // says 4 and the status is 2. A failure to write the output, returned above, outweighs both.
  return unreadable > 0 ? 2 : failed > 0 ? 1 : 0;
}

}  // namespace cli
