// Program entry: the title screen and the main menu on page 1.
#include "cp866.h"
#include "pc.h"
#include "tty.h"
#include "vokar.h"

#include <cstdio>
#include <cstring>

namespace app {

using namespace colour;

namespace {

constexpr const char* banner[4] = {
    "╔═════════════════════════════════════════════════════╗"_866,
    "║ С И С Т Е М А  Т А Й Н О Г О  Г О Л О С О В А Н И Я ║"_866,
    "║      ВОКАР 1.0: голосование на одном компьютере     ║"_866,
    "╚═════════════════════════════════════════════════════╝"_866,
};

static_assert(cp866::length(banner[0]) == 55 && cp866::length(banner[1]) == 55 &&
              cp866::length(banner[2]) == 55 && cp866::length(banner[3]) == 55);

constexpr const char* menu_box[6] = {
    "╔═══════════════════════╗"_866,
    "║      ВВОД ДАННЫХ      ║"_866,
    "║      ГОЛОСОВАНИЕ      ║"_866,
    "║       О Т Ч Е Т       ║"_866,
    "║       В Ы Х О Д       ║"_866,
    "╚═══════════════════════╝"_866,
};

constexpr const char* help_line = "  СТРЕЛКИ - меню; <ENTER> - выбоp пункта; <ESC> - выход  "_866;

void clear_totals() {
  for (int t = 0; t < max_topics; ++t)
    for (int k = 0; k < max_candidates; ++k) sumyes[t][k] = sumno[t][k] = sumvozd[t][k] = 0;
}

void paint_title_screen() {
  pg_kvdrtc(1, 0, 24, 0, 79, ' ');
  pg_kvdrta(1, 0, 24, 0, 79, steady, green, white);
  pg_ramka2(1, 0, 24, 0, 79);
  pg_kvdrta(1, 3, 6, 11, 67, steady, red, yellow);
  pg_kvdrta(1, 5, 5, 13, 65, steady, red, light_grey);
  for (int i = 0; i < 4; ++i) pg_string(1, static_cast<short>(3 + i), 12, banner[i]);
  pg_kvdrta(1, y, y + 5, x - 1, x + 25, steady, blue, white);
  for (int i = 0; i < 6; ++i) pg_string(1, static_cast<short>(y + i), x, menu_box[i]);
  pg_kvdrta(1, 20, 20, 3, 77, steady, green, black);
  pg_string(1, 20, 12, help_line);
}

// ---- Notes beside the main menu, where the report's messages stand --------
// Rows y+1 to y+6, columns x+29 to x+48: the report's sub-menu blanks them.

constexpr int note_col = 30;   // from x
constexpr int note_width = 19;
constexpr int notes_first_col = 29, notes_last_col = 48;  // from x
constexpr const char* restored_note = "Итоги восстановлены"_866;
constexpr const char* voters_note = "Голосовавших: %d"_866;
constexpr const char* damaged_note[3] = {"vokar.sav испорчен,"_866, "сохранён как"_866, "Итоги - с нуля."_866};
constexpr const char* stuck_note = "и НЕ убран!"_866;
constexpr const char* wrong_codes_note = "Неверных кодов: %d"_866;
constexpr const char* wrong_codes_long_note = "Неверных кодов:%d"_866;
constexpr const char* not_saved_note = "ИТОГИ НЕ СОХРАНЯЮТСЯ"_866;
static_assert(cp866::length(restored_note) <= note_width && cp866::length(damaged_note[0]) <= note_width &&
              cp866::length(damaged_note[2]) <= note_width && cp866::length(not_saved_note) == note_width + 1);

bool not_saved_shown = false;

// A note blinks red from its column to the notes' last.
void note_line(int row, const char* text, int col = note_col) {
  short r = static_cast<short>(y + row);
  pg_string(1, r, static_cast<short>(x + col), text);
  pg_kvdrta(1, r, r, x + col, x + notes_last_col, blink, green, red);
}

void blank_notes(int first_row, int last_row) {
  pg_kvdrtc(1, y + first_row, y + last_row, x + notes_first_col, x + notes_last_col, ' ');
  pg_kvdrta(1, y + first_row, y + last_row, x + notes_first_col, x + notes_last_col, steady, green, white);
}

// Each note is shown once, and stays until the report's sub-menu blanks it;
// that the results are not being saved is shown until a save succeeds.
void show_notes() {
  char line[40];
  bool start_note = restored_voters >= 0 || damaged_kept_as[0] != 0;
  if (start_note || wrong_codes_seen > 0) blank_notes(1, 5);
  if (restored_voters >= 0) {
    note_line(1, restored_note);
    std::snprintf(line, sizeof line, voters_note, restored_voters);
    note_line(2, line);
  } else if (damaged_kept_as[0] != 0) {
    bool stuck = std::strcmp(damaged_kept_as, "vokar.sav") == 0;
    note_line(1, damaged_note[0]);
    note_line(2, stuck ? stuck_note : damaged_note[1]);
    note_line(3, stuck ? "" : damaged_kept_as);
    note_line(4, damaged_note[2]);
  }
  if (wrong_codes_seen > 0) {
    std::snprintf(line, sizeof line, wrong_codes_seen < 1000 ? wrong_codes_note : wrong_codes_long_note,
                  wrong_codes_seen);
    note_line(5, line, notes_first_col);
  }
  restored_voters = -1;
  damaged_kept_as[0] = 0;
  wrong_codes_seen = 0;
  if (save_failed) {
    note_line(6, not_saved_note, notes_first_col);
  } else if (not_saved_shown) {
    blank_notes(6, 6);
  }
  not_saved_shown = save_failed;
}

[[noreturn]] void leave_through_exit_item() {
  if (C != nullptr) pc::fclose(C);
  end_count();
  pg_page(0);
  pc::clrscr();
  pc::exit(0);
}

void run_item(int punkt) {
  switch (punkt) {
    case 1: vvod_id(); break;
    case 2: vokar(); break;
    case 3: otchet(); break;
    default: leave_through_exit_item();
  }
}

}  // namespace

int main() {
  if (!read_unlock_setting() || !read_printer_setting() || !hold_count()) pc::exit(2);
  clear_totals();
  restore_outcome restored = restore_count();
  if (restored == restore_outcome::unreadable) pc::exit(2);
  paint_title_screen();
  short punkt = 1;
  l = static_cast<short>(y + 1);
  if (restored == restore_outcome::taken && state != machine_state::menu) lock_again();
  show_notes();
  pg_page(1);
  for (;;) {
    pg_kvdrta(1, l, l, x + 1, x + 23, steady, blue, white);
    pg_kvdrta(1, y + punkt, y + punkt, x + 1, x + 23, steady, magenta, yellow);
    pg_poscur(25, 0);
    signed char s = static_cast<signed char>(pc::getch());
    // An extended key's 0 does nothing here and its scan code is read as
    // a key of its own: so capital H moves up as Up does, P down as Down.
    switch (s) {
      case pc::key::enter:
        run_item(punkt);
        show_notes();
        break;
      case pc::scan::up:
        l = static_cast<short>(y + punkt);
        if (--punkt < 1) punkt = 4;
        break;
      case pc::scan::down:
        l = static_cast<short>(y + punkt);
        if (++punkt > 4) punkt = 1;
        break;
      default: break;
    }
    if (s == pc::key::esc) {
      end_count();
      pg_page(0);
      pc::clrscr();
      return 0;
    }
  }
}

}  // namespace app
