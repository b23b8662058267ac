// The checks of a machine's evidence across its files and the commission's.
#include "evidence.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "counts.h"
#include "cp866.h"
#include "language.h"
#include "inert.h"
#include "output.h"
#include "pc.h"

namespace cli {

// ---- Files beside a count ------------------------------------------------------------

const char* count_file_name(const char* path, const char* leaf) {
  // The static buffer keeps the name until the next call, so a caller must be done with one name
  // before asking for another. "d" and "d/" with the leaf "vokar.sav" both give "d/vokar.sav";
  // without a leaf the path comes back unchanged.
  static char name[PATH_MAX + 16];
  std::size_t n = std::strlen(path);
  const char* slash = leaf == nullptr || (n > 0 && path[n - 1] == '/') ? "" : "/";
  std::snprintf(name, sizeof name, "%s%s%s", path, slash, leaf == nullptr ? "" : leaf);
  return name;
}

// With a leaf, path is a directory and the log's name is added to it. Without one, path is the
// count file itself and its last part is replaced: "d/x.sav" keeps 2 bytes, "d/", and gives
// "d/vokar.log". The result lasts until the next call.
const char* log_beside(const char* path, const char* leaf) {
  static char name[PATH_MAX + 16];
  const char* slash = std::strrchr(path, '/');
  if (leaf != nullptr) {
    std::size_t n = std::strlen(path);
    std::snprintf(name, sizeof name, "%s%svokar.log", path, n > 0 && path[n - 1] == '/' ? "" : "/");
  } else if (slash == nullptr) std::snprintf(name, sizeof name, "vokar.log");
  else std::snprintf(name, sizeof name, "%.*svokar.log", static_cast<int>(slash - path + 1), path);
  return name;
}

// e.path and e.leaf must be set before the call, since the log and the state are both found
// through them. For format 2, e.log keeps a pointer to r.log_head, so that pointer holds this
// count's head only until r is filled again.
void learn(evidence& e, const record::count_record& r) {
  std::memcpy(e.log_head, r.log_head, sizeof e.log_head);
  std::memcpy(e.public_key, r.public_key, sizeof e.public_key);
  if (e.public_key[0] != 0) key_shown_form(e.public_key, e.key_shown);
  e.voters = r.ballot.totals.nvokar;
  // The log comes before the state, which state_of judges from its facts. The result is not needed
  // here: an unread log leaves e.log.read false, and state_of then goes by the file's name, as it
  // does for other formats, whose null head is never found.
  read_log_facts(log_beside(e.path, e.leaf), r.format == 2 ? r.log_head : nullptr, e.log, r.trial);
  e.state = state_of(r.state, count_file_name(e.path, e.leaf), e.log);
}

bool begins_as_count_file(const char* bytes, int length) {
  constexpr const char* head = "ВОКАР: итоги голосования, формат "_866;
  // The length is compared first, so memcmp does not read past a short file.
  int n = static_cast<int>(std::strlen(head));
  return length >= n && std::memcmp(bytes, head, static_cast<std::size_t>(n)) == 0;
}

// ---- One count a directory -----------------------------------------------------------

namespace {
// Filled anew for each file of the directory; each evidence learnt from it ends with its turn of
// the loop.
record::count_record several;
}  // namespace

void refuse_several_counts(FILE* err, const char* path, const directory_counts& found) {
  std::fputs("vokar: ", err);
  put_name(err, path);
  char line[200];
  std::snprintf(line, sizeof line,
                lang::tr866(": %d count files in the directory, which one to take is not clear; give the count file by name:\n"),
                found.count);
  say(err, line);
  for (int i = 0; i < found.count; ++i) {
    machine m{};
    m.path = path;
    m.leaf = found.names[i];
    record::count_error fault{};
    // Read before the file's line is begun, as read_count is given err too and could write there.
    int status = read_count(m, several, fault, err);
    std::fputs("  ", err);
    put_path(err, path, found.names[i]);
    if (status != 0) {
      say(err, status == 1 ? lang::tr866(": not a count file, or damaged\n") : lang::tr866(": cannot be read\n"));
      continue;
    }
    evidence e{};
    e.path = path;
    e.leaf = found.names[i];
    learn(e, several);
    std::snprintf(line, sizeof line, lang::tr866(": voters %d, "), e.voters);
    say(err, line);
    // The time is empty also when the recorded head was not found in the log, so a count with
    // voters gets its own words and not "no ballots".
    if (e.log.last_cast_time[0] != 0) {
      say(err, lang::tr866("the last ballot "));
      put_name(err, e.log.last_cast_time);
    } else if (e.voters == 0) say(err, lang::tr866("no ballots"));
    else say(err, lang::tr866("the time of the last ballot is not found in the log"));
    say(err, ", "_866);
    say(err, state_text(e.state));
    std::fputc('\n', err);
  }
}

// ---- The commission's keys -------------------------------------------------------------

key_list commission_keys;

int read_key_files(const char* const* files, int count, FILE* err) {
  // Each call starts the list afresh; after a fault, keys already added stay in it.
  commission_keys.count = 0;
  static char text[1 << 20];
  for (int f = 0; f < count; ++f) {
    int fd = pc::open_to_read(files[f]);
    if (fd < 0) {
      complain(err, files[f], nullptr, 0, errno == EINVAL ? lang::tr866("not a regular file") : why_not_opened(errno));
      return 2;
    }
    int length = 0, got = 0;
    while (length < static_cast<int>(sizeof text) &&
           (got = pc::read_raw(fd, text + length, static_cast<int>(sizeof text) - length)) > 0)
      length += got;
    // Kept before the close, which may change errno.
    int error = errno;
    pc::close_raw(fd);
    if (got < 0) {
      complain(err, files[f], nullptr, 0, why_not_opened(error));
      return 2;
    }
    // A full buffer does not show whether more follows, so a file of exactly 1048576 bytes is
    // refused too.
    if (length == static_cast<int>(sizeof text)) {
      complain(err, files[f], nullptr, 0, lang::tr866("too large for a key file"));
      return 2;
    }
    int keys = 0, bad_line = 0;
    key_list_fault fault = add_keys(text, static_cast<std::size_t>(length), files[f], commission_keys, keys, bad_line);
    if (fault == key_list_fault::bad_line) {
      complain(err, files[f], nullptr, bad_line,
               lang::tr866("not a vokar public key (64 hex digits on a line, as in vokar.pub)"));
      return 2;
    }
    if (fault == key_list_fault::too_many) {
      complain(err, files[f], nullptr, bad_line, lang::tr866("more than 4096 keys"));
      return 2;
    }
    // Repeated keys are counted in keys, so a file that only repeats an earlier one passes.
    if (keys == 0) {
      complain(err, files[f], nullptr, 0, lang::tr866("no public key in the file"));
      return 2;
    }
  }
  return 0;
}

// A success also marks the key as used, so the order of calls decides which file is the signer and
// which the offender.
const char* key_fault(const evidence& e, int i, const evidence* all, const evidence** other) {
  *other = nullptr;
  if (e.public_key[0] == 0) return lang::tr866("a file without a signature, while the commission's keys are given (--key)");
  int k = listed(commission_keys, e.public_key);
  if (k < 0) {
    static char why[160];
    std::snprintf(why, sizeof why, lang::tr866("signed with the key %s, which is not among the commission's keys (--key)"),
                  e.key_shown);
    return why;
  }
  // If file 0 used the key, file 3 gets &all[0] in *other, and the text ends in a blank for that
  // file's name to follow. Asking again for file 0 is no fault.
  if (commission_keys.signed_by[k] >= 0 && commission_keys.signed_by[k] != i) {
    *other = &all[commission_keys.signed_by[k]];
    return lang::tr866("this machine's key signed already ");
  }
  commission_keys.signed_by[k] = i;
  return nullptr;
}

// Meaningful once key_fault has seen all the count files. To go through the missing keys, start
// from 0 and then from the last result plus 1.
int next_missing_key(int from) {
  for (int k = from; k < commission_keys.count; ++k)
    if (commission_keys.signed_by[k] < 0) return k;
  return -1;
}

// ---- Copies ----------------------------------------------------------------------------

const evidence* same_machine_before(const evidence* all, int i, const char** why) {
  // Only earlier files are looked at, so a pair is reported once, at its later file. Both must
  // have been through learn. *why is left as it was when nothing matches.
  for (int j = 0; j < i; ++j) {
    sameness s = same_machine(all[j].log_head, all[j].log.first_line, all[i].log_head, all[i].log.first_line);
    if (s == sameness::log_head) {
      *why = lang::tr866("the same last log line: copies of one count file");
      return &all[j];
    }
    if (s == sameness::first_start) {
      *why = lang::tr866("the log begun by the same first start: files of one machine");
      return &all[j];
    }
  }
  return nullptr;
}

}  // namespace cli
