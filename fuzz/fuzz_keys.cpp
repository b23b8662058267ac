// Key streams through the whole program, from main, over the in-memory PC.
// Watching the screen at every key read, it checks that
// - every ballot cast adds exactly one to one of the three totals of every
//   candidate then defined, the one that its topic's page showed the last
//   time the voter saw it ("for" on a page never shown), and nothing
//   anywhere else; so at the end each candidate's totals add up to the
//   ballots cast while it stood in the definition;
// - from the booth the only way out is the lock, and from the lock the only
//   way out is Enter on a hidden field that holds the unlock code.
// - the count on disk (vokar.sav) holds the store at every key read outside
//   data entry and the reports on page 0, with the machine's place (menu,
//   booth, lock), and a restart at the end brings back the same store, at
//   the lock when the program was at the lock or in the booth.
// Each run finds a vokar.dat of four topics (17, 0, 32 and 1 candidates), so
// that three keys ("ВВОД ДАННЫХ", Down, Enter) bring in the large ballots
// that would take hundreds of keys to type.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cp866.h"
#include "../tests/fresh_machine.h"
#include "pc.h"
#include "tty.h"
#include "vokar.h"
#include "common.h"

namespace {

using namespace fuzz;
using app::max_candidates;
using app::max_topics;

constexpr int unlock_code = app::default_unlock_code;
constexpr unsigned char lock_box = colour::attribute(colour::blink, colour::red, colour::yellow),
                        mark_field = colour::attribute(colour::steady, colour::black, colour::light_grey);

void check_store_limits() {
  if (app::nspiska < 0 || app::nspiska > max_topics) violation("nspiska %d", app::nspiska);
  for (int t = 0; t < app::nspiska; ++t) {
    if (app::n[t] < 0 || app::n[t] > max_candidates) violation("n[%d] = %d", t, app::n[t]);
    if (std::memchr(app::zag_spiska[t], 0, app::title_size) == nullptr) violation("title %d unterminated", t);
    for (int k = 0; k < app::n[t]; ++k)
      if (std::memchr(app::kand[t][k], 0, app::name_size) == nullptr) violation("name %d/%d unterminated", t, k);
  }
}

int in_definition(int t, int k) { return t < app::nspiska && k < app::n[t]; }

bool lock_shown() {
  static const std::string line = "   Г О Л О С О В А Н И Е "_866;
  return pc::shown_page() == 0 && pcm::attr(0, 9, 25) == lock_box && cells(0, 9, 25, 25) == line;
}

// The lock after a restart that found a voter in the booth.
bool not_taken_shown() {
  static const std::string line = "БЮЛЛЕТЕНЬ НЕ ПРИНЯТ"_866;
  return pc::shown_page() == 0 && pcm::attr(0, 9, 30) == lock_box && cells(0, 9, 30, 19) == line;
}

bool booth_shown() { return pc::shown_page() == 2 || pc::shown_page() == 3; }

// What an independent reader makes of the hidden field: the number that
// its five cells begin with, unless the first is blank.
bool holds_unlock_code(const std::string& field) {
  if (field.empty() || field[0] == ' ') return false;
  const char* start = field.c_str();
  char* end = nullptr;
  long v = std::strtol(start, &end, 10);
  return end != start && v == unlock_code;
}

// The marks on a ballot page in candidate order: the 8-cell mark fields,
// left column before the right, top to bottom.
std::vector<int> marks_on_page(int page) {
  static const std::string texts[3] = {"   ЗА   "_866, " ПРОТИВ "_866, " ВОЗДЕР."_866};
  struct found {
    int col, row, mark;
  };
  std::vector<found> all;
  for (int r = 4; r <= 22; ++r)
    for (int c = 0; c + 8 <= pc::cols; ++c) {
      bool field = true;
      for (int i = 0; i < 8 && field; ++i) field = pcm::attr(page, r, c + i) == mark_field;
      if (!field) continue;
      std::string s = cells(page, r, c, 8);
      for (int m = 0; m < 3; ++m)
        if (s == texts[m]) {
          all.push_back({c, r, m + 1});
          c += 7;
          break;
        }
    }
  std::sort(all.begin(), all.end(),
            [](const found& a, const found& b) { return a.col != b.col ? a.col < b.col : a.row < b.row; });
  std::vector<int> marks;
  for (const found& f : all) marks.push_back(f.mark);
  return marks;
}

// The topic whose page is shown: its label "  Тема N  " at row 1, column 36.
int topic_on_page(int page) {
  std::string label = cells(page, 1, 36, 10);
  for (int t = 0; t < max_topics; ++t)
    if (label == std::string("  Тема "_866) + static_cast<char>('1' + t) + "  ") return t;
  violation("booth page %d shows no topic label", page);
}

enum class where { outside, booth, lock };

// The count file against the store: the definition in use, every total.
app::count_record on_disk;

const char* count_differs(const app::ballot& r) {
  const app::ballot_definition& d = r.definition;
  const app::ballot_totals& totals = r.totals;
  if (totals.nvokar != app::nvokar) return "voters";
  if (d.nspiska != app::nspiska) return "topics";
  for (int t = 0; t < app::nspiska; ++t) {
    if (d.n[t] != app::n[t]) return "candidates";
    if (std::strcmp(d.zag_spiska[t], app::zag_spiska[t]) != 0) return "a title";
    for (int k = 0; k < app::n[t]; ++k)
      if (std::strcmp(d.kand[t][k], app::kand[t][k]) != 0) return "a name";
  }
  if (std::memcmp(totals.sumyes, app::sumyes, sizeof totals.sumyes) != 0 ||
      std::memcmp(totals.sumno, app::sumno, sizeof totals.sumno) != 0 ||
      std::memcmp(totals.sumvozd, app::sumvozd, sizeof totals.sumvozd) != 0)
    return "the totals";
  return nullptr;
}

void check_count_file(app::machine_state expected) {
  if (app::save_failed) violation("a save failed");
  bool there = app::read_count("vokar.sav", on_disk);
  // Before the first change there is nothing to keep.
  if (!there && app::nvokar == 0 && app::nspiska == 0 && expected == app::machine_state::menu) return;
  if (!there) violation("no count on disk");
  if (const char* what = count_differs(on_disk.ballot)) violation("the count on disk differs in %s", what);
  if (on_disk.state != expected)
    violation("the count on disk says state %d, the machine is at %d", static_cast<int>(on_disk.state),
              static_cast<int>(expected));
}

struct watcher {
  where at = where::outside;
  int ballots = 0;
  int expected[max_topics][max_candidates] = {};  // ballots cast while the slot was defined
  app::ballot_totals before{};
  bool seen[max_topics] = {};                // this voter has seen the topic's page
  std::vector<int> marks_seen[max_topics];   // its marks then, in candidate order
  std::string field;            // the hidden field at the lock's latest key
  std::size_t lock_key = 0;     // the index of that key in the script
  std::size_t script_size = 0;

  std::size_t next_key() const { return script_size - pcm::keys_left(); }

  void cast() {
    check_store_limits();
    ++ballots;
    const app::ballot_totals& now = app::store.totals;
    if (now.nvokar != before.nvokar + 1) violation("voters %d -> %d on one ballot", before.nvokar, now.nvokar);
    for (int t = 0; t < max_topics; ++t) {
      int count = t < app::nspiska ? app::n[t] : 0;
      std::vector<int> marks = seen[t] ? marks_seen[t] : std::vector<int>(count, 1);
      if (static_cast<int>(marks.size()) != count)
        violation("topic %d: %zu marks on its page, %d candidates", t + 1, marks.size(), count);
      for (int k = 0; k < max_candidates; ++k) {
        int dy = now.sumyes[t][k] - before.sumyes[t][k], dn = now.sumno[t][k] - before.sumno[t][k],
            dv = now.sumvozd[t][k] - before.sumvozd[t][k];
        if (dy < 0 || dn < 0 || dv < 0 || dy + dn + dv != in_definition(t, k))
          violation("ballot %d: candidate %d/%d got %d/%d/%d", ballots, t, k, dy, dn, dv);
        if (!in_definition(t, k)) continue;
        ++expected[t][k];
        int counted = dy ? 1 : dn ? 2 : 3;
        if (counted != marks[k])
          violation("ballot %d: candidate %d/%d shown %d, counted %d", ballots, t, k, marks[k], counted);
      }
    }
  }

  void leave_lock() {
    if (pc::shown_page() != 1) violation("the lock opened onto page %d", pc::shown_page());
    scripted_key k = key_at(lock_key);
    bool enter = k.code == pc::key::enter && !(k.extended && k.ctrl);
    if (!enter || !holds_unlock_code(field))
      violation("the lock opened on key %d (ext %d) with the field \"%s\"", k.code, k.extended, field.c_str());
  }

  void look() {
    if (booth_shown()) {
      if (at == where::lock) violation("back in the booth from the lock");
      if (at == where::outside) {
        before = app::store.totals;
        for (bool& s : seen) s = false;
      }
      at = where::booth;
      check_count_file(app::machine_state::booth);
      int page = pc::shown_page();
      int t = topic_on_page(page);
      seen[t] = true;
      marks_seen[t] = marks_on_page(page);
      return;
    }
    if (lock_shown()) {
      if (at == where::outside) violation("the lock without a voter");
      if (at == where::booth) cast();
      at = where::lock;
      check_count_file(app::machine_state::locked);
      field = cells(0, 25, 0, 5);
      lock_key = next_key();
      return;
    }
    if (at == where::booth) violation("left the booth for page %d without casting", pc::shown_page());
    if (at == where::lock) leave_lock();
    at = where::outside;
    // Page 0 holds data entry's questions and the report: the store may be
    // half typed there, and is on disk once the entry is complete.
    if (pc::shown_page() == 1) check_count_file(app::machine_state::menu);
    checked_in_menu = pc::shown_page() == 1;
  }
  bool checked_in_menu = false;

  void finish(const pcm::outcome& o) {
    if (o.how != pcm::ending::keys_ran_out && at != where::outside)
      violation("the program ended from the %s", at == where::booth ? "booth" : "lock");
    check_store_limits();
    if (app::nvokar != ballots) violation("nvokar %d, ballots cast %d", app::nvokar, ballots);
    for (int t = 0; t < max_topics; ++t)
      for (int k = 0; k < max_candidates; ++k) {
        int sum = app::sumyes[t][k] + app::sumno[t][k] + app::sumvozd[t][k];
        if (sum != expected[t][k]) violation("candidate %d/%d: totals %d, ballots %d", t, k, sum, expected[t][k]);
      }
  }
};

constexpr const char* topic_word = "Тема_"_866;

void put_ballot_file() {
  static const std::string text = [] {
    const int counts[max_topics] = {17, 0, 32, 1};
    std::string s = "4\r\n";
    for (int t = 0; t < max_topics; ++t) s += topic_word + std::string(1, static_cast<char>('1' + t)) + "\r\n";
    for (int t = 0; t < max_topics; ++t) {
      s += std::to_string(counts[t]) + "\r\n";
      for (int k = 0; k < counts[t]; ++k) s += static_cast<char>('A' + t) + std::to_string(k + 1) + "\r\n";
    }
    return s;
  }();
  if (FILE* f = std::fopen("vokar.dat", "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  enter_private_dir(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fresh_start();
  put_ballot_file();
  static watcher w;
  w = watcher{};
  w.script_size = script_keys(data, size);
  pcm::on_key([] { w.look(); });
  pcm::outcome o = pcm::run(app::main);
  w.finish(o);
  // A restart where the keys ran out: the same store, at the same place.
  if (o.how == pcm::ending::keys_ran_out && (w.at != where::outside || w.checked_in_menu)) {
    static app::ballot before;
    before = app::store;
    where was = w.at;
    fresh_machine();
    pcm::on_key(nullptr);
    pcm::run(app::main);
    if (const char* what = count_differs(before)) violation("the restart brought back a store that differs in %s", what);
    bool at_lock = lock_shown() || not_taken_shown();
    if (at_lock != (was != where::outside)) violation("the restart came back %s the lock", at_lock ? "at" : "away from");
    if (not_taken_shown() != (was == where::booth))
      violation("the restart %s that the ballot was not taken", was == where::booth ? "did not say" : "said");
  }
  return 0;
}
