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

// An exit that could not end the count says so before the end: the next
// start would resume it, and the unit would start it at once.
constexpr int count_not_ended_status = 1;

bool count_ended() {
  if (end_count()) return true;
  pg_page(0);
  pc::clrscr();
  pg_string(0, 11, 5, "ОШИБКА: vokar.sav НЕ ПЕРЕИМЕНОВАН, ИТОГИ НЕ ЗАКРЫТЫ."_866);
  pg_string(0, 12, 5, "Следующий запуск продолжит эти итоги."_866);
  pg_string(0, 14, 5, "Нажмите любую клавишу."_866);
  pg_poscur(25, 0);
  pc::getch();
  return false;
}

[[noreturn]] void leave_through_exit_item() {
  if (C != nullptr) pc::fclose(C);
  record_exit("menu");
  bool ended = count_ended();
  pg_page(0);
  pc::clrscr();
  pc::exit(ended ? 0 : count_not_ended_status);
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
  if (!read_unlock_setting() || !read_printer_setting() || !read_key_setting() || !hold_count()) pc::exit(2);
  clear_totals();
  restore_outcome restored = restore_count();
  if (restored == restore_outcome::unreadable) pc::exit(2);
  record_start(restored);
  paint_title_screen();
  short punkt = 1;
  l = static_cast<short>(y + 1);
  if (restored == restore_outcome::taken && state != machine_state::menu) lock_again();
  paint_notes();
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
        paint_notes();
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
      record_exit("esc");
      bool ended = count_ended();
      pg_page(0);
      pc::clrscr();
      return ended ? 0 : count_not_ended_status;
    }
  }
}

}  // namespace app
