// Program entry: the title screen and the main menu on page 1.
#include "../platform/cp866.h"
#include "../platform/pc.h"
#include "../tty/tty.h"
#include "vokar.h"

namespace app {

namespace {

constexpr const char* banner[4] = {
    "╔═════════════════════════════════════════════════════╗"_866,
    "║ С И С Т Е М А  Т А Й Н О Г О  Г О Л О С О В А Н И Я ║"_866,
    "║      ВОКАР 1.0: голосование на одном компьютере     ║"_866,
    "╚═════════════════════════════════════════════════════╝"_866,
};

constexpr int length(const char* s) {
  int i = 0;
  while (s[i] != 0) ++i;
  return i;
}
static_assert(length(banner[0]) == 55 && length(banner[1]) == 55 && length(banner[2]) == 55 &&
              length(banner[3]) == 55);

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
  pg_kvdrta(1, 0, 24, 0, 79, 0, 2, 15);
  pg_ramka2(1, 0, 24, 0, 79);
  pg_kvdrta(1, 3, 6, 11, 67, 0, 4, 14);
  pg_kvdrta(1, 5, 5, 13, 65, 0, 4, 7);
  for (int i = 0; i < 4; ++i) pg_string(1, static_cast<short>(3 + i), 12, banner[i]);
  pg_kvdrta(1, y, y + 5, x - 1, x + 25, 0, 1, 15);
  for (int i = 0; i < 6; ++i) pg_string(1, static_cast<short>(y + i), x, menu_box[i]);
  pg_kvdrta(1, 20, 20, 3, 77, 0, 2, 0);
  pg_string(1, 20, 12, help_line);
}

[[noreturn]] void leave_through_exit_item() {
  if (C != nullptr) pc::fclose(C);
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
  if (!read_unlock_setting() || !read_printer_setting()) pc::exit(2);
  clear_totals();
  paint_title_screen();
  short punkt = 1;
  l = static_cast<short>(y + 1);
  pg_page(1);
  for (;;) {
    pg_kvdrta(1, l, l, x + 1, x + 23, 0, 1, 15);
    pg_kvdrta(1, y + punkt, y + punkt, x + 1, x + 23, 0, 5, 14);
    pg_poscur(25, 0);
    signed char s = static_cast<signed char>(pc::getch());
    switch (s) {
      case 13: run_item(punkt); break;
      case 72:
        l = static_cast<short>(y + punkt);
        if (--punkt < 1) punkt = 4;
        break;
      case 80:
        l = static_cast<short>(y + punkt);
        if (++punkt > 4) punkt = 1;
        break;
      default: break;
    }
    if (s == 27) {
      pg_page(0);
      pc::clrscr();
      return 0;
    }
  }
}

}  // namespace app
