// The count files of several machines taken together.
#include "counts.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "cp866.h"
#include "language.h"
#include "output.h"
#include "pc.h"
#include "signatures_ahead.h"

namespace cli {

// The first machine_count slots are the files accepted so far. The slot after them is where take
// builds the next one; when that file is refused the count stays, and the next path overwrites the
// slot.
machine machines[max_machines];
// Must keep the order of machines: take turns a pointer into this array into an index and uses it
// on the other.
evidence machine_evidence[max_machines];
int machine_count;
// After the first accepted file this is its whole ballot; later files add to the totals only, and
// the definition stays as the one they are compared with.
record::ballot ballot;
char ballot_fingerprint[65];
char ballot_shown[20];

namespace {
// One parse buffer for all the paths, overwritten by the next read: whatever is needed later has
// to be copied out, which add does for an accepted file.
record::count_record scratch;
// Wider than int, so that the sum can be compared with INT_MAX before anything is added to the
// totals.
long long voters_sum;
}  // namespace
bool trial_counts;

namespace {
// Ordered by weight, as take_counts keeps the greatest one seen. status_check_said, though
// greater, must not reach it: take turns it into status_check.
constexpr int status_check = 1, status_input = 2;
}  // namespace

// Also serves a name that open_count itself finds too long and that was never given to the system.
const char* why_not_opened(int error) {
  switch (error) {
    case ENOENT: return lang::tr866("no such file or directory");
    case EACCES:
    case EPERM: return lang::tr866("no permission to read");
    case ENOTDIR: return lang::tr866("a part of the path is not a directory");
    case ELOOP: return lang::tr866("too many symbolic links");
    case ENAMETOOLONG: return lang::tr866("the path is too long");
    default: return lang::tr866("cannot be read");
  }
}

// A CRC or head fault means two things. In a file that begins as a count file it is damage; in
// some other file, say a text given by mistake, talk of a changed checksum would mislead, so it is
// called no count file at all.
const char* why_refused(record::count_fault fault, bool count_head) {
  if (!count_head && (fault == record::count_fault::checksum || fault == record::count_fault::head))
    return lang::tr866("not a vokar count file (not a vokar.sav, a vokar.old or a copy of one)");
  switch (fault) {
    case record::count_fault::too_large: return lang::tr866("too large for a count file");
    case record::count_fault::checksum:
      return lang::tr866("the checksum (CRC-32) does not match: the file was changed, damaged or cut short");
    case record::count_fault::head: return lang::tr866("not a vokar count file (or a file of another format)");
    case record::count_fault::negative: return lang::tr866("a negative number in the totals");
    case record::count_fault::over_voters: return lang::tr866("a candidate has more marks than there were voters");
    case record::count_fault::fingerprint: return lang::tr866("the fingerprint is not that of the ballot in the file");
    default: return lang::tr866("a line not as vokar writes it");
  }
}

// A line of 0 means that the fault belongs to no line, and the number is left out. A text longer
// than size is cut, still with its terminator.
void fault_text(const record::count_error& fault, char* into, int size) {
  if (fault.line > 0)
    std::snprintf(into, static_cast<std::size_t>(size), lang::tr866("line %d: %s"), fault.line, why_refused(fault.fault));
  else std::snprintf(into, static_cast<std::size_t>(size), "%s", why_refused(fault.fault));
}

namespace {

// The count file of a path, open through the file layer, its machine's
// leaf set; -1, with the message said, when there is none to read.
bool only_other_mode;

// A path that is no directory is opened as it stands, a missing one included, so that the error of
// the opening gives the message. For a directory the leaf is searched for unless the caller has
// set it.
int open_count(machine& m, FILE* err) {
  // Cleared on each call, or one directory's refusal would give the next unreadable path the wrong
  // status.
  only_other_mode = false;
  if (!pc::is_directory(m.path)) {
    int fd = pc::open_to_read(m.path);
    if (fd < 0) complain(err, m.path, nullptr, 0, errno == EINVAL ? lang::tr866("not a regular file") : why_not_opened(errno));
    return fd;
  }
  if (m.leaf == nullptr) {
    static directory_counts found;
    if (!find_counts(m.path, found, trial_counts)) {
      complain(err, m.path, nullptr, 0, why_not_opened(errno));
      return -1;
    }
    if (found.count == 0) {
      // Only the other election's counts there: a refusal, not a directory without one.
      static directory_counts others;
      // The same search with the mode turned round. If this second search fails, it counts as
      // nothing found, and the plain message of an empty directory follows.
      only_other_mode = find_counts(m.path, others, !trial_counts) && others.count > 0;
      if (only_other_mode)
        complain(err, m.path, nullptr, 0,
                 trial_counts ? lang::tr866("only the election's counts in the directory, not a trial's: with --trial only a trial's are taken")
                              : lang::tr866("only a trial's counts in the directory: they are taken only with --trial"));
      else
        complain(err, m.path, nullptr, 0,
                 trial_counts ? lang::tr866("no trial's count file in the directory (vokar.trial, vokar.trial.old)")
                              : lang::tr866("no count file in the directory (vokar.sav, vokar.old)"));
      return -1;
    }
    // None is picked by name or age: which of them is meant is for the user to say.
    // only_other_mode is still false here, so read_count makes this a 2.
    if (found.count > 1) {
      refuse_several_counts(err, m.path, found);
      return -1;
    }
    // Copied because found is static and serves the next directory too. The leaf then points into
    // the machine itself, so a machine copied as a whole needs its leaf set anew, as
    // refused_for_mode does.
    std::memcpy(m.leaf_name, found.names[0], sizeof m.leaf_name);
    m.leaf = m.leaf_name;
  }
  char name[PATH_MAX];
  std::size_t length = std::strlen(m.path);
  // Both "m1" and "m1/" give "m1/vokar.sav". The test of the length keeps an empty path from being
  // read before its first byte.
  const char* slash = length > 0 && m.path[length - 1] == '/' ? "" : "/";
  // snprintf returns the length the whole name needs, so a result of sizeof name or more means it
  // was cut, and a cut name could be that of another file.
  if (std::snprintf(name, sizeof name, "%s%s%s", m.path, slash, m.leaf) >= static_cast<int>(sizeof name)) {
    complain(err, m.path, m.leaf, 0, why_not_opened(ENAMETOOLONG));
    return -1;
  }
  int fd = pc::open_to_read(name);
  if (fd < 0) complain(err, m.path, m.leaf, 0, errno == EINVAL ? lang::tr866("not a regular file") : why_not_opened(errno));
  return fd;
}

// The bytes of one count file, as the disk holds them: more than the
// largest count file takes, so that one too large is told.
char stored[record::count_stored_size + 1];

}  // namespace

// A result of 2 or status_check_said has had its message; a 1 has not, and the caller must say it
// from fault and m.count_head.
int read_count(machine& m, record::count_record& into, record::count_error& fault, FILE* err) {
  int fd = open_count(m, err);
  if (fd < 0) return only_other_mode ? status_check_said : status_input;
  int length = 0, got = 0;
  // Taken from the open descriptor and not from the path, so that device and inode belong to the
  // very file whose bytes are read, even if the name is given to another meanwhile.
  bool identified = pc::raw_identity(fd, m.dev, m.ino);
  // Kept at once, as closing the descriptor may change errno before the message is made.
  int error = errno;
  // One read may bring only a part, so reading goes on until the end of the file, an error or a
  // full buffer.
  while (identified && length < static_cast<int>(sizeof stored) &&
         (got = pc::read_raw(fd, stored + length, static_cast<int>(sizeof stored) - length)) > 0)
    length += got;
  if (got < 0) error = errno;
  pc::close_raw(fd);
  if (!identified || got < 0) {
    complain(err, m.path, m.leaf, 0, why_not_opened(error));
    return status_input;
  }
  // Set before the parsing because it is the refused file whose message depends on it.
  m.count_head = begins_as_count_file(stored, length);
  if (!record::parse_stored_count(stored, length, into, fault)) return status_check;
  if (into.format == 1) record::fingerprint_of(into.ballot.definition, into.fingerprint);
  return 0;
}

namespace {

// Device and inode find one file under two spellings, such as "m1" and "m1/vokar.sav". A copy has
// an inode of its own and is left to the checks of the key and the evidence.
const machine* same_file(const machine& m) {
  for (int i = 0; i < machine_count; ++i)
    if (machines[i].dev == m.dev && machines[i].ino == m.ino) return &machines[i];
  return nullptr;
}

// One key is one machine: two files signed with it are the same machine's.
const machine* same_key(const machine& m) {
  // Without this, two unsigned files would match by their empty keys and pass for one machine.
  if (m.public_key[0] == 0) return nullptr;
  for (int i = 0; i < machine_count; ++i)
    if (std::strcmp(machines[i].public_key, m.public_key) == 0) return &machines[i];
  return nullptr;
}

}  // namespace

// The digest is of the 32 raw bytes, not of their hex digits; hashing the text would give another
// fingerprint for the same key.
void key_shown_form(const char* public_key, char (&shown)[20]) {
  unsigned char key[32];
  record::digest_hex digest;
  record::from_hex(public_key, key, sizeof key);
  record::sha256_hex(key, sizeof key, digest);
  record::shown_form(digest, shown);
}

namespace {

// Where two definitions differ, in code page 866; nullptr where they do not.
const char* ballot_difference(const record::ballot_definition& a, const record::ballot_definition& b) {
  // The text is good only until the next call; take puts it into its own buffer at once.
  static char where[120];
  // Numbers are compared before the items they count, so the loops below have one bound that holds
  // for both ballots.
  if (a.nspiska != b.nspiska) return lang::tr866("another number of topics");
  for (int t = 0; t < a.nspiska; ++t) {
    if (std::strcmp(a.zag_spiska[t], b.zag_spiska[t]) != 0) {
      std::snprintf(where, sizeof where, lang::tr866("topic %d: another title"), t + 1);
      return where;
    }
    if (a.n[t] != b.n[t]) {
      std::snprintf(where, sizeof where, lang::tr866("topic %d: another number of candidates"), t + 1);
      return where;
    }
    for (int k = 0; k < a.n[t]; ++k)
      if (std::strcmp(a.kand[t][k], b.kand[t][k]) != 0) {
        // Topics and candidates are counted from 0 inside and from 1 for people: t = 1, k = 0 is
        // said as topic 2, candidate 1.
        std::snprintf(where, sizeof where, lang::tr866("topic %d, candidate %d: another name"), t + 1, k + 1);
        return where;
      }
  }
  return nullptr;
}

// The other file's name follows text866 directly, so that text has to end with its own space:
// "vokar: b/vokar.sav: the same file as a/vokar.sav".
void complain_against(FILE* err, const machine& m, const char* text866, const machine& other,
                      const char* detail866) {
  std::fputs("vokar: ", err);
  put_file_name(err, m);
  std::fputs(": ", err);
  say(err, text866);
  put_file_name(err, other);
  if (detail866 != nullptr) {
    std::fputs(" (", err);
    say(err, detail866);
    std::fputc(')', err);
  }
  std::fputc('\n', err);
}

// The file's totals kept as its machine's, and added to the sums.
void add(machine& m) {
  m.state = scratch.state;
  m.format = scratch.format;
  std::memcpy(m.public_key, scratch.public_key, sizeof m.public_key);
  if (m.public_key[0] != 0) key_shown_form(m.public_key, m.key_shown);
  m.totals = scratch.ballot.totals;
  voters_sum += m.totals.nvokar;
  // The first file's totals come in with the copy of its ballot, hence the return: going on would
  // add them twice, 240 voters for a file of 120.
  if (machine_count == 0) {
    ballot = scratch.ballot;
    std::memcpy(ballot_fingerprint, scratch.fingerprint, sizeof ballot_fingerprint);
    record::shown_form(ballot_fingerprint, ballot_shown);
    return;
  }
  record::ballot_totals& sum = ballot.totals;
  // Not checked for overflow here: take has already refused a file that would bring the voters'
  // sum over INT_MAX.
  sum.nvokar += m.totals.nvokar;
  for (int t = 0; t < record::max_topics; ++t)
    for (int k = 0; k < record::max_candidates; ++k) {
      sum.sumyes[t][k] += m.totals.sumyes[t][k];
      sum.sumno[t][k] += m.totals.sumno[t][k];
      sum.sumvozd[t][k] += m.totals.sumvozd[t][k];
    }
}

// The first count file seen of each election: a real one's, a trial's.
machine first_of[2];
bool seen_of[2];

}  // namespace

// Clearing the flags is enough, as an entry of first_of is read only while its flag is set.
void forget_modes() { seen_of[0] = seen_of[1] = false; }

// The file is recorded before it is judged, so even a refused one can be named later. Without
// --trial, a trial's file followed by an election's has both refused: the first for its mode, the
// second for being mixed with the first.
bool refused_for_mode(const machine& m, bool is_trial, FILE* err) {
  int mode = is_trial ? 1 : 0;
  bool mixed = seen_of[1 - mode];
  if (!seen_of[mode]) {
    first_of[mode] = m;
    // The plain copy still points to the leaf_name of the original, a slot that take clears and
    // fills again after a refusal.
    if (m.leaf == m.leaf_name) first_of[mode].leaf = first_of[mode].leaf_name;
    seen_of[mode] = true;
  }
  if (mixed) {
    complain_against(err, m,
                     is_trial ? lang::tr866("a trial's count together with the election's counts: ")
                              : lang::tr866("the election's count together with a trial's: "),
                     first_of[1 - mode], lang::tr866("a trial's counts and the election's are never taken together"));
    return true;
  }
  if (is_trial == trial_counts) return false;
  complain(err, m.path, m.leaf, 0,
           is_trial ? lang::tr866("a trial's count: it is taken only with --trial")
                    : lang::tr866("not a trial's count: with --trial only a trial's are taken"));
  return true;
}

namespace {

// One path: 0 when it was taken.
int take(const char* path, FILE* err) {
  // Within the array, since take_counts lets no more than max_machines paths through and each adds
  // at most one machine.
  machine& m = machines[machine_count];
  // A refused file may have left its values in the slot. The null leaf this gives is also what
  // makes open_count search a directory.
  std::memset(&m, 0, sizeof m);
  m.path = path;
  record::count_error fault{};
  if (int status = read_count(m, scratch, fault, err); status != 0) {
    if (status == status_check_said) return status_check;
    if (status == status_check)
      complain(err, m.path, m.leaf, m.count_head ? fault.line : 0, why_refused(fault.fault, m.count_head));
    return status;
  }
  m.trial = scratch.trial;
  if (refused_for_mode(m, scratch.trial, err)) return status_check;
  // Only a signature that fails is refused here; a file without one goes on and is judged by the
  // keys and by refuse_unsigned_beside_signed.
  if (scratch.signature == record::signature_check::fails) {
    complain(err, m.path, m.leaf, 0, lang::tr866("the signature does not match: the file was changed after the machine signed it"));
    return status_check;
  }
  // Before the check of the key, because a signed file given twice would fail both, and this
  // message is the more exact.
  if (const machine* earlier = same_file(m)) {
    complain_against(err, m, lang::tr866("the same file as "), *earlier, nullptr);
    return status_check;
  }
  // Copied ahead of add because same_key compares the machine's own field.
  std::memcpy(m.public_key, scratch.public_key, sizeof m.public_key);
  if (const machine* earlier = same_key(m)) {
    complain_against(err, m, lang::tr866("signed with the key of the same machine as "), *earlier, nullptr);
    return status_check;
  }
  const char* fingerprint = scratch.fingerprint;
  // The reference is the first file accepted, not the first path: if that was refused, the second
  // sets the ballot.
  if (machine_count > 0 && std::strcmp(fingerprint, ballot_fingerprint) != 0) {
    char shown[20], detail[200];
    record::shown_form(fingerprint, shown);
    const char* where = ballot_difference(ballot.definition, scratch.ballot.definition);
    std::snprintf(detail, sizeof detail, lang::tr866("fingerprint %s, there %s%s%s"), shown, ballot_shown,
                  where != nullptr ? "; " : "", where != nullptr ? where : "");
    complain_against(err, m, lang::tr866("another ballot than in "), machines[0], detail);
    return status_check;
  }
  // Every total is at most its file's voters: the voters' sum bounds them all.
  if (voters_sum + scratch.ballot.totals.nvokar > INT_MAX) {
    complain(err, m.path, m.leaf, 0, lang::tr866("the totals of all the files together are too large"));
    return status_check;
  }
  // Emptied first, like the machine's slot, and filled only after read_count, which may have set
  // the leaf.
  evidence& ev = machine_evidence[machine_count];
  ev = evidence{};
  ev.path = m.path;
  ev.leaf = m.leaf;
  learn(ev, scratch);
  const char* why = nullptr;
  if (const evidence* earlier = same_machine_before(machine_evidence, machine_count, &why)) {
    complain_against(err, m, lang::tr866("one machine with "), machines[earlier - machine_evidence], why);
    return status_check;
  }
  // Without --key there is no list to hold the file against, and the step is left out.
  if (commission_keys.count > 0) {
    const evidence* other = nullptr;
    if (const char* fault_of_key = key_fault(ev, machine_count, machine_evidence, &other)) {
      if (other == nullptr) complain(err, m.path, m.leaf, 0, fault_of_key);
      else complain_against(err, m, fault_of_key, machines[other - machine_evidence], nullptr);
      return status_check;
    }
  }
  // These are warnings: the status is not touched and the file's totals are still added.
  if (ev.state == count_state::booth)
    complain(err, m.path, m.leaf, 0,
             lang::tr866("warning: a voter in the booth, whose ballot was not cast; the totals are taken without it"));
  else if (ev.state != count_state::ended && !ev.log.read)
    complain(err, m.path, m.leaf, 0,
             lang::tr866("warning: no vokar.log beside it: whether the count is ended cannot be checked"));
  else if (ev.state != count_state::ended) {
    char warning[200];
    std::snprintf(warning, sizeof warning,
                  lang::tr866("warning: %s (the voting was not ended by an exit from the menu and may have gone on)"),
                  state_text(ev.state));
    complain(err, m.path, m.leaf, 0, warning);
  }
  // add comes before the increment, as it knows the first file by a count of 0. Only the increment
  // makes the file visible to the checks of later paths.
  add(m);
  ++machine_count;
  return 0;
}

// Taking the key and signature lines off a file and writing its CRC again
// leaves a file that looks unsigned: where any machine signs, an unsigned
// file cannot be told from one whose signature was taken off, and is refused.
int refuse_unsigned_beside_signed(FILE* err, int status) {
  const machine* signed_one = nullptr;
  for (int i = 0; i < machine_count && signed_one == nullptr; ++i)
    if (machines[i].public_key[0] != 0) signed_one = &machines[i];
  if (signed_one == nullptr) return status;
  // Names every unsigned file, not just the first. The sums stay as they are, so the returned
  // status alone tells the caller.
  for (int i = 0; i < machine_count; ++i)
    if (machines[i].public_key[0] == 0) {
      complain_against(err, machines[i], lang::tr866("a file without a signature, while signed is "), *signed_one,
                       lang::tr866("a signature may have been taken off: signed and unsigned files are not taken together"));
      if (status < status_check) status = status_check;  // a path not read stays the worse
    }
  return status;
}

}  // namespace

// Every path is tried even after a fault, so that one run names them all. Refused files are
// missing from the sums, which are therefore whole only when 0 is returned.
int take_counts(char* const* paths, int count, FILE* err) {
  machine_count = 0;
  voters_sum = 0;
  ballot = {};
  forget_modes();
  if (count > max_machines) {
    complain(err, nullptr, nullptr, 0, lang::tr866("more than 4096 count files"));
    return status_input;
  }
  if (!record::crypto_ready()) {
    complain(err, nullptr, nullptr, 0, lang::tr866("the cryptography library (libsodium) does not start"));
    return status_input;
  }
  int status = 0;
  // Paired with end_signatures_ahead: the loop between has no way out of its own, and one added
  // there would have to end it too.
  check_signatures_ahead(paths, count);
  for (int i = 0; i < count; ++i) {
    taking_path(i);
    int s = take(paths[i], err);
    // The worst result stays: 1, 2, 0 gives 2.
    if (s > status) status = s;
  }
  end_signatures_ahead();
  // Only after the last path, since any of them may be the one signed with a key still unmatched.
  for (int k = next_missing_key(0); k >= 0; k = next_missing_key(k + 1)) {
    char why[160], shown[20];
    key_shown_form(commission_keys.keys[k], shown);
    std::snprintf(why, sizeof why, lang::tr866("the machine with the key %s is not handed in: no count file is signed with it"), shown);
    complain(err, commission_keys.from[k], nullptr, 0, why);
    if (status < status_check) status = status_check;
  }
  return refuse_unsigned_beside_signed(err, status);
}

void put_file_name(FILE* f, const machine& m) { put_path(f, m.path, m.leaf); }

}  // namespace cli
