// Program entry: the title screen and the main menu on page 1.
#include "cp866.h"
#include "pc.h"
#include "record.h"
#include "tty.h"
#include "vokar.h"

#include <cstdio>

namespace app {

using namespace colour;

namespace {

// Starts the program and runs its main loop: settings are read and the count is restored before
// anything is painted, then the menu stands on page 1 and a chosen item runs to its end before the
// menu returns. Both ways out, Esc and the last item, record the exit first and then try to end
// the count; whether that worked decides the exit status.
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
  pg_kvdrta(1, 20, 20, 3, 77, steady, green, black);
  pg_string(1, 20, 12, help_line);
  // Above the banner and below the help line: no menu, sub-menu or note stands there.
  paint_trial_mark(1, 1, 36);
  paint_trial_mark(1, 22, 36);
}

// An exit that could not end the count says so before the end: the next
// start resumes what the disk holds, and the unit would start it at once.
constexpr int count_not_ended_status = 1;

bool count_ended() {
  if (end_count()) return true;
  pg_page(0);
  pc::clrscr();
  char line[80];
  std::snprintf(line, sizeof line, "Следующий запуск продолжит итоги с диска: голосовавших %d."_866,
                voters_on_disk);
  char not_renamed[80];
  std::snprintf(not_renamed, sizeof not_renamed, "ОШИБКА: %s НЕ ПЕРЕИМЕНОВАН, ИТОГИ НЕ ЗАКРЫТЫ."_866, count_file_name());
  pg_string(0, 11, 5, not_renamed);
  pg_string(0, 12, 5, line);
  pg_string(0, 14, 5, "Нажмите любую клавишу."_866);
  paint_trial_marks_of_message();
  pg_poscur(25, 0);
  pc::getch();
  return false;
}

constexpr const char* unsaved_texts[] = {
    "ИТОГИ НЕ СОХРАНЕНЫ: ДИСК НЕ ПРИНИМАЕТ ЗАПИСЬ."_866,
    "Бюллетеней, которых нет на диске: %d (в памяти %d, на диске %d)."_866,
    "Они будут ПОТЕРЯНЫ при выходе. Можно сначала вывести отчет"_866,
    "или освободить место на диске: итоги запишутся снова."_866,
    "F10 - выйти, потеряв их.   Любая другая клавиша - вернуться в меню."_866,
};

// Whether the program may end: at once when the count in memory is on the
// disk (or a save now puts it there); otherwise only after F10, pressed on
// purpose on the screen that says how many ballots would be lost.
bool may_leave() {
  if (!save_failed || save_count()) return true;
  pg_page(0);
  pc::clrscr();
  char line[96];
  pg_string(0, 9, 5, unsaved_texts[0]);
  std::snprintf(line, sizeof line, unsaved_texts[1], nvokar - voters_on_disk, nvokar, voters_on_disk);
  pg_string(0, 11, 5, line);
  pg_string(0, 12, 5, unsaved_texts[2]);
  pg_string(0, 13, 5, unsaved_texts[3]);
  pg_string(0, 15, 5, unsaved_texts[4]);
  paint_trial_marks_of_message();
  pg_poscur(25, 0);
  pc::drop_typed_keys();  // an Esc typed twice is no answer
  bool leave = pc::getch() == 0 && pc::getch() == pc::scan::f10;
  pc::drop_typed_keys();
  log_begin(leave ? "exit_unsaved" : "exit_withdrawn");
  log_number("voters", nvokar);
  log_number("voters_on_disk", voters_on_disk);
  log_end();
  pc::clrscr();
  pg_page(1);
  return leave;
}

void leave_through_exit_item() {
  if (!may_leave()) return;
  if (C != nullptr) pc::fclose(C);
  record_exit("menu");
  bool ended = count_ended();
  pg_page(0);
  pc::clrscr();
  pc::exit(ended ? 0 : count_not_ended_status);
}

menu main_menu() {
  // The box text is 25 columns wide, x to x+24, and the band around it adds one column on each
  // side. The bar stays on x+1 to x+23, so it leaves the frame's own colours alone.
  return {.box = menu_box, .lines = 6, .top = y, .text_col = x, .left = x - 1, .right = x + 25,
          .first_item_row = y + 1, .items = 4, .plain_left = x + 1, .plain_right = x + 23,
          .chosen_left = x + 1, .chosen_right = x + 23,
          .plain = {steady, blue, white}, .chosen = {steady, magenta, yellow}};
}

void check_rest_of_log() {
  bool repaint = record_whole_log();
  if (audio_configured()) {
    open_audio();
    repaint = true;
  }
  if (repaint) paint_notes();
}

void run_item(int punkt) {
  switch (punkt) {
    case 1: vvod_id(); break;
    case 2: vokar(); break;
    case 3: otchet(); break;
    // main handles 0 itself, so with four items only item 4 gets here.
    default: leave_through_exit_item();
  }
}

}  // namespace

int main() {
  if (!read_unlock_setting() || !read_printer_setting() || !read_key_setting() || !read_audio_setting() ||
      !hold_count())
    pc::exit(2);
  drop_unfinished_entry();
  clear_totals();
  char trial_ended_as[24];
  if (!end_left_trial(trial_ended_as)) pc::exit(2);
  restore_outcome restored = restore_count();
  if (restored == restore_outcome::unreadable || restored == restore_outcome::earlier) pc::exit(2);
  record_start(restored, trial_ended_as);
  paint_title_screen();
  if (restored == restore_outcome::taken && state != machine_state::menu) {
    record_whole_log();  // before the lock waits for its code
    lock_again();
  }
  paint_notes();
  pg_page(1);
  pc::beside_keys(check_log_beside_keys, check_rest_of_log);  // the menu answers keys meanwhile
  // The item of the last job stays chosen when the menu comes back.
  for (int punkt = 1;;) {
    int chosen = choose(main_menu(), punkt);
    // Nothing is done before the log is checked; a break found only now is
    // shown beside the menu, and the key that chose waits for the next one.
    if (record_whole_log()) {
      paint_notes();
      punkt = chosen == 0 ? punkt : chosen;
      continue;
    }
    if (chosen == 0 && !may_leave()) continue;
    if (chosen == 0) {
      record_exit("esc");
      bool ended = count_ended();
      pg_page(0);
      pc::clrscr();
      return ended ? 0 : count_not_ended_status;
    }
    punkt = chosen;
    run_item(punkt);
    paint_notes();
  }
}

}  // namespace app
