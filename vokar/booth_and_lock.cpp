// The voting booth: one voter's ballot, a page per topic drawn out of sight on
// page 2 or 3 and then shown; Esc casts it, and the machine stays locked
// until the operator types the unlock code unseen.
#include <cstdio>

#include "cp866.h"
#include "pc.h"
#include "record.h"
#include "tty.h"
#include "vokar.h"

namespace app {

using namespace colour;

namespace {

using marks = short[max_topics][max_candidates];

constexpr int field_width = name_field;  // the name field; the mark field follows it
constexpr int one_column_most = 16;

constexpr const char* mark_text[4] = {"", "   ЗА   "_866, " ПРОТИВ "_866, " ВОЗДЕР."_866};
constexpr const char* topic_label[max_topics] = {"  Тема 1  "_866, "  Тема 2  "_866, "  Тема 3  "_866,
                                                 "  Тема 4  "_866};
constexpr const char* help_arrows =
    "      СТРЕЛКИ - выбоp стpоки;  <Page_Up>,<Page_Down> - смена темы;  "_866;
constexpr const char* help_keys = "  <ENTER> - ваpиант ответа;  <ESC> - выход.  "_866;

enum class leaving : short { up = 1, down = 2 };  // off the page, to the topic before or after

// The call's state: the topic, the drawing page, the box and the highlight.
struct booth {
  short topic;         // the topic shown, from 0
  short drawing_page;  // 2 or 3: the page being drawn, then shown
  leaving way;         // which way the last move left the page
  short rows;          // candidates' rows in a column
  short box_left, box_right, box_top, box_bottom;  // the box's frame
  short at_row, at_col;  // where the highlight stands
  short column;          // the candidates' column it is in, 1 or 2
};

bool two_columns(const booth& b) { return candidates(b.topic) > one_column_most; }

// The right column's last row is empty when the count is odd.
bool on_empty_row(const booth& b) {
  return two_columns(b) && candidates(b.topic) % 2 == 1 && b.at_row == b.box_bottom - 1;
}

void set_geometry(booth& b) {
  int count = candidates(b.topic);
  if (count <= one_column_most) {
    b.rows = static_cast<short>(count);
    b.box_left = 23;
    b.box_right = static_cast<short>(b.box_left + 35);
  } else {
    b.rows = static_cast<short>((count + 1) / 2);
    b.box_left = 5;
    b.box_right = static_cast<short>(b.box_left + 70);
  }
  b.box_top = static_cast<short>((18 - b.rows) / 2 + 4);
  b.box_bottom = static_cast<short>(b.box_top + b.rows + 1);
}

void paint_mark(short page, short row, short name_col, short mark) {
  if (mark >= 1 && mark <= 3) pg_string(page, row, static_cast<short>(name_col + field_width), mark_text[mark]);
}

// Candidate k (1-based): its name, cut to the name field, and its mark.
void paint_candidate(const booth& b, const marks& vokar, int k) {
  short row = static_cast<short>(k <= b.rows ? b.box_top + k : b.box_top + k - b.rows);
  short col = static_cast<short>(k <= b.rows ? b.box_left + 1 : b.box_left + 36);
  char name[field_width + 1];
  const char* full = kand[b.topic][k - 1];
  int i = 0;
  for (; i < field_width && full[i] != 0; ++i) name[i] = full[i];
  name[i] = 0;
  pg_kvdrta(b.drawing_page, row, row, col, col + field_width, steady, blue, white);
  pg_string(b.drawing_page, row, col, name);
  pg_kvdrta(b.drawing_page, row, row, col + field_width, col + field_width + 7, steady, black, light_grey);
  paint_mark(b.drawing_page, row, col, vokar[b.topic][k - 1]);
}

void paint_box(const booth& b, const marks& vokar) {
  const short p = b.drawing_page;
  pg_ramka2(p, b.box_top, b.box_bottom, b.box_left, b.box_right);
  pg_kvdrta(p, b.box_top, b.box_bottom, b.box_left - 1, b.box_right + 1, steady, blue, light_cyan);
  if (two_columns(b)) {
    const short divider = static_cast<short>(b.box_left + 35);
    pg_kvdrtc(p, b.box_top, b.box_top, divider, divider, 203);
    pg_kvdrtc(p, b.box_top + 1, b.box_top + b.rows, divider, divider, 186);
    pg_kvdrtc(p, b.box_bottom, b.box_bottom, divider, divider, 202);
  }
  for (int k = 1; k <= candidates(b.topic); ++k) paint_candidate(b, vokar, k);
}

// Paints the topic's page on the drawing page, not the one on the screen, then shows it.
void paint_page(booth& b, const marks& vokar) {
  set_geometry(b);
  const short p = b.drawing_page;
  pg_kvdrtc(p, 0, 24, 0, 79, ' ');
  pg_kvdrta(p, 0, 24, 0, 79, steady, green, white);
  pg_ramka2(p, 0, 24, 0, 79);
  pg_kvdrta(p, 1, 3, 10, 71, steady, red, light_cyan);
  pg_kvdrta(p, 2, 2, 13, 69, steady, red, yellow);
  pg_ramka2(p, 1, 3, 11, 70);
  if (b.topic < topics()) pg_string(p, 2, 13, zag_spiska[b.topic]);
  if (b.topic < max_topics) pg_string(p, 1, 36, topic_label[b.topic]);
  // Beside the title's box, where no ballot page paints.
  paint_trial_mark(p, 2, 2);
  paint_trial_mark(p, 2, 72);
  paint_box(b, vokar);
  pg_kvdrta(p, 23, 23, 5, 74, steady, green, black);
  pg_kvdrta(p, 24, 24, 18, 62, steady, green, black);
  pg_string(p, 23, 5, help_arrows);
  pg_string(p, 24, 18, help_keys);
  pg_kvdrta(p, b.box_top + 1, b.box_top + 1, b.box_left + 1, b.box_left + field_width, steady, magenta, yellow);
  b.at_row = static_cast<short>(b.box_top + 1);
  b.at_col = static_cast<short>(b.box_left + 1);
  b.column = 1;
  pg_page(p);
}

void change_topic(booth& b, const marks& vokar) {
  int last = topics() - 1;
  if (last < 0) b.topic = 0;
  else if (b.way == leaving::up) b.topic = static_cast<short>(b.topic - 1 < 0 ? last : b.topic - 1);
  else b.topic = static_cast<short>(b.topic + 1 > last ? 0 : b.topic + 1);
  b.drawing_page = static_cast<short>(b.drawing_page == 2 ? 3 : 2);
  paint_page(b, vokar);
}

// Each returns true when the move leaves the page.
bool move_up(booth& b) {
  if (--b.at_row >= b.box_top + 1) return false;
  b.at_row = static_cast<short>(b.box_bottom - 1);
  if (b.column == 1) {
    b.way = leaving::up;
    return true;
  }
  b.column = 1;
  b.at_col = static_cast<short>(b.box_left + 1);
  return false;
}

bool move_down(booth& b) {
  ++b.at_row;
  bool past_end = b.at_row > b.box_bottom - 1 || (b.column == 2 && on_empty_row(b));
  if (!past_end) return false;
  b.at_row = static_cast<short>(b.box_top + 1);
  if (two_columns(b) && b.column == 1) {
    b.column = 2;
    b.at_col = static_cast<short>(b.box_left + 36);
    return false;
  }
  b.way = leaving::down;
  return true;
}

// Left and Right both go to the other column, but never onto the empty place.
void switch_column(booth& b) {
  if (!two_columns(b) || on_empty_row(b)) return;
  b.column = static_cast<short>(b.column == 1 ? 2 : 1);
  b.at_col = static_cast<short>(b.column == 1 ? b.box_left + 1 : b.box_left + 36);
}

void next_mark(const booth& b, marks& vokar) {
  int i = b.at_row - b.box_top - 1 + (two_columns(b) && b.column == 2 ? b.rows : 0);
  if (i < 0 || i >= candidates(b.topic)) return;  // no candidate stands here
  short& mark = vokar[b.topic][i];
  if (++mark > 3) mark = 1;
  paint_mark(b.drawing_page, b.at_row, b.at_col, mark);
}

// Where the highlight stands, for speech.
booth_place place_of(const booth& b, const marks& vokar) {
  int i = b.at_row - b.box_top - 1 + (two_columns(b) && b.column == 2 ? b.rows : 0);
  return {b.topic, i, two_columns(b), vokar};
}

void walk(booth& b, marks& vokar) {
  for (;;) {
    pg_poscur(25, 0);
    int key = speech_key(pc::getch(), place_of(b, vokar));
    if (key < 0) continue;  // speech's own key
    signed char s = static_cast<signed char>(key);
    pg_kvdrta(b.drawing_page, b.at_row, b.at_row, b.at_col, b.at_col + field_width - 1, steady, blue, white);
    bool leave = false;
    // An extended key's 0 does nothing here and its scan code is read as a
    // key of its own: so capital H, P, K, M, I and Q act as the arrows,
    // PgUp and PgDn do.
    switch (s) {
      case pc::scan::pgup:
        b.way = leaving::up;
        leave = true;
        break;
      case pc::scan::pgdn:
        b.way = leaving::down;
        leave = true;
        break;
      case pc::scan::up: leave = move_up(b); break;
      case pc::scan::down: leave = move_down(b); break;
      case pc::scan::left:
      case pc::scan::right: switch_column(b); break;
      case pc::key::enter: next_mark(b, vokar); break;
      default: break;
    }
    if (leave) {
      change_topic(b, vokar);
      speech_after(s, place_of(b, vokar), true);
      continue;
    }
    pg_kvdrta(b.drawing_page, b.at_row, b.at_row, b.at_col, b.at_col + field_width - 1, steady, magenta, yellow);
    speech_after(s, place_of(b, vokar), false);
    if (s == pc::key::esc && (!speech_on() || speech_confirms_cast(place_of(b, vokar)))) return;
  }
}

void cast(const marks& vokar) {
  ++nvokar;
  for (int j = 0; j < topics(); ++j)
    for (int i = 0; i < candidates(j); ++i) switch (vokar[j][i]) {
        case 1: ++sumyes[j][i]; break;
        case 2: ++sumno[j][i]; break;
        case 3: ++sumvozd[j][i]; break;
        default: break;
      }
}

// After three wrong codes in a row each attempt may be typed only after a
// wait, doubling from 1 second to a minute: trying every code then takes
// days. Keys typed during a wait are dropped, so that queued attempts
// (a paste, a held Enter) cannot pile up waits of their own.
constexpr int free_attempts = 3;
constexpr unsigned longest_wait = 60;
constexpr int most_wrong_codes = 99999;

unsigned wait_before_attempt() {
  if (wrong_codes < free_attempts) return 0;
  int doublings = wrong_codes - free_attempts;
  return doublings >= 6 ? longest_wait : 1u << doublings;
}

// The countdown stands in the bottom corner in dim grey, far from the box,
// so that a voter does not take it for something to wait for.
constexpr short wait_row = 24, wait_col = 1, wait_last_col = 16;

void wait_out(unsigned seconds) {
  char line[24];
  pg_kvdrta(0, wait_row, wait_row, wait_col, wait_last_col, steady, black, dark_grey);
  for (unsigned left = seconds; left > 0; --left) {
    std::snprintf(line, sizeof line, "Подождите %u с"_866, left);
    pg_kvdrtc(0, wait_row, wait_row, wait_col, wait_last_col, ' ');
    pg_string(0, wait_row, wait_col, line);
    pg_poscur(25, 0);
    pc::wait_dropping_keys(1000);
  }
  pg_kvdrtc(0, wait_row, wait_row, wait_col, wait_last_col, ' ');
  pg_kvdrta(0, wait_row, wait_row, wait_col, wait_last_col, steady, black, light_grey);
}

// The wrong codes of this lock only: a lock opened at the first try leaves
// no note of an earlier one.
void show_wrong_codes(int count) {
  if (count == 0) {
    clear_note(note::wrong_codes_typed);
    return;
  }
  char line[note_width + 1];
  std::snprintf(line, sizeof line, "Неверных кодов: %d"_866, count);
  set_note(note::wrong_codes_typed, note_look::alarm, line);
}

// The two lines in the lock's box, each from its column.
struct lock_page {
  const char* first;
  short first_col;
  const char* second;
  short second_col;
};
constexpr lock_page voting_over{"   Г О Л О С О В А Н И Е "_866, 25, "      О К О Н Ч Е Н О !  "_866, 25};
// A voter was in the booth when the program ended: that ballot was never
// counted, and the voter must not walk away believing it was.
constexpr lock_page ballot_not_taken{"БЮЛЛЕТЕНЬ НЕ ПРИНЯТ"_866, 30, "ПОЗОВИТЕ ОРГАНИЗАТОРА"_866, 29};
static_assert(cp866::length("БЮЛЛЕТЕНЬ НЕ ПРИНЯТ"_866) == 19 && cp866::length("ПОЗОВИТЕ ОРГАНИЗАТОРА"_866) == 21);

// Only the unlock code, typed unseen on the hidden row 25 of page 0, opens it.
// The machine is locked on the disk before the lock screen is shown; a
// machine that came back with a voter in the booth stays so on the disk
// until it opens, so that the next start says so again.
void lock(const lock_page& page, machine_state while_locked) {
  state = while_locked;
  save_count();
  pc::erase_scrollback();
  pg_page(0);
  pc::clrscr();
  pg_kvdrta(0, 6, 14, 16, 62, blink, red, yellow);
  pg_ramka2(0, 7, 13, 18, 60);
  pg_string(0, 9, page.first_col, page.first);
  pg_string(0, 11, page.second_col, page.second);
  // Above and below the lock's box.
  paint_trial_mark(0, 3, 36);
  paint_trial_mark(0, 17, 36);
  for (;;) {
    pg_poscur(25, 0);
    std::fputc(7, pc::conout);
    pg_kvdrtc(0, 25, 25, 0, 4, ' ');
    if (unsigned wait = wait_before_attempt(); wait > 0) wait_out(wait);
    signed char ss;
    do ss = pg_chislo(0, 25, 0, 3, pg_text, pg_minus);
    while (ss != pc::key::enter);
    short p = pg_int(0, 25, 0);
    if (p == unlock_code) break;
    if (wrong_codes < most_wrong_codes) ++wrong_codes;
    log_begin("wrong_code");  // how many, never what was typed
    log_number("at_lock", wrong_codes);
    log_number("wait_s", wait_before_attempt());  // before the next attempt is taken
    log_end();
    save_count();  // pulling the plug must not forgive the wrong codes
  }
  // Keys typed after the code answer nothing that follows: an Esc queued
  // behind it must not end the count at the menu.
  pc::drop_typed_keys();
  // The code just typed must not linger in video memory.
  pg_kvdrtc(0, 25, 25, 0, 4, ' ');
  log_begin("unlock");
  log_number("wrong_codes", wrong_codes);
  log_end();
  show_wrong_codes(wrong_codes);
  wrong_codes = 0;
  state = machine_state::menu;
  save_count();
  pc::clrscr();
  pg_page(1);
}

}  // namespace

void lock_again() {
  bool in_booth = state == machine_state::booth;
  lock(in_booth ? ballot_not_taken : voting_over, state);
  if (in_booth) set_note(note::ballot_lost, note_look::alarm, "Последний бюллетень"_866, "НЕ ЗАСЧИТАН"_866);
}

void vokar() {
  // Past the bound the count could not be read back: no ballot more.
  if (nvokar >= most_count) {
    set_note(note::count_full, note_look::alarm, "ГОЛОСОВАНИЕ ЗАКРЫТО:"_866, "счет достиг предела"_866);
    return;
  }
  // A voter is let in only when a crash would bring the machine back at
  // the lock.
  state = machine_state::booth;
  log_begin("booth_opened");
  log_end();
  if (!save_count()) {
    state = machine_state::menu;
    log_begin("booth_refused");  // the save that lets the voter in failed
    log_end();
    set_note(note::booth_refused, note_look::alarm, "КАБИНА НЕ ОТКРЫТА:"_866, "запись на диск"_866,
             "не удалась"_866);
    return;
  }
  short vokar[max_topics][max_candidates] = {};
  pg_poscur(25, 0);
  for (int j = 0; j < topics(); ++j)
    for (int i = 0; i < candidates(j); ++i) vokar[j][i] = 1;
  // Keys typed ahead at the menu are not the voter's: one more Enter would
  // mark the first candidate before anyone saw the ballot.
  pc::drop_typed_keys();
  speech_for_new_voter();
  booth b{};
  b.drawing_page = 2;
  b.topic = 0;
  b.way = leaving::down;
  paint_page(b, vokar);
  walk(b, vokar);
  cast(vokar);
  // The voter count alone: the save that follows records this line as the
  // log's head, both on the disk before the end screen.
  log_begin("ballot_cast");
  log_number("voters", nvokar);
  if (speech_used()) log_flag("audio", true);  // that speech was used, never what it said
  log_end();
  speech_cast();
  // The count has changed: what was said of it before is no longer so.
  clear_note(note::count_at_start);
  clear_note(note::trial_closed);
  clear_note(note::log_break);
  clear_note(note::fingerprint);
  clear_note(note::no_key);
  clear_note(note::ballot_lost);
  clear_note(note::report);
  lock(voting_over, machine_state::locked);  // the ballot is on the disk before the end screen shows
}

}  // namespace app
