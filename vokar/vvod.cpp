// Defining the ballot: typed in on page 0 and saved to vokar.dat at once, or
// loaded from vokar.dat.
#include "../platform/cp866.h"
#include "../platform/pc.h"
#include "../tty/tty.h"
#include "vokar.h"

#include <cstring>

namespace app {

namespace {

constexpr const char* file_name = "vokar.dat";

// ---- Reading values as the formats "%d" and "%s" read them ----------------

enum class got { value, not_a_number, end };

bool is_white(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// As "%d" reads: white space skipped, an optional sign, decimal digits. A
// number too long for any count stops growing past every limit instead of
// wrapping round into a count that looks valid.
got read_number(FILE* f, int& value) {
  if (std::fscanf(f, " ") == EOF) return got::end;
  int c = std::fgetc(f);
  if (c == EOF) return got::end;
  bool negative = c == '-';
  if (c == '-' || c == '+') c = std::fgetc(f);
  if (c < '0' || c > '9') {
    if (c != EOF) std::ungetc(c, f);
    return got::not_a_number;
  }
  int v = 0;
  for (; c >= '0' && c <= '9'; c = std::fgetc(f))
    if (v < 100000) v = v * 10 + (c - '0');
  if (c != EOF) std::ungetc(c, f);
  value = negative ? -v : v;
  return got::value;
}

// As "%s" reads, cut to the buffer: the rest of an over-long word goes with
// it, so that it cannot answer the next question.
constexpr const char* title_format = "%43s";
constexpr const char* name_format = "%91s";
static_assert(title_size == 44 && name_size == 92, "the word formats hold one less than the buffers");

got read_word(FILE* f, char* word, const char* format) {
  if (std::fscanf(f, format, word) != 1) {
    word[0] = 0;
    return got::end;
  }
  int c = std::fgetc(f);
  while (c != EOF && !is_white(c)) c = std::fgetc(f);
  if (c != EOF) std::ungetc(c, f);
  return got::value;
}

void drop_rest_of_line(FILE* f) {
  int c = std::fgetc(f);
  while (c != EOF && c != '\n') c = std::fgetc(f);
}

// ---- Messages beside the main menu, until the common ending blanks them ---

constexpr int message_rows = 5;
constexpr int message_width = 20;

constexpr int length(const char* s) {
  int i = 0;
  while (s[i] != 0) ++i;
  return i;
}
constexpr bool fits(const char* const (&lines)[message_rows]) {
  for (const char* line : lines)
    if (length(line) > message_width) return false;
  return true;
}

void show_message(const char* const (&lines)[message_rows]) {
  for (int i = 0; i < message_rows; ++i) {
    short r = static_cast<short>(y + 1 + i);
    pg_string(1, r, static_cast<short>(x - 24), lines[i]);
    if (lines[i][0] != 0) pg_kvdrta(1, r, r, x - 24, x - 5, 1, 2, 4);
  }
}

// Each line fits columns x-24 to x-5, the part that the common ending gives
// back its colours.
constexpr const char* cannot_read[message_rows] = {
    ""_866, " Файл vokar.dat"_866, " не читается."_866, " Данные не изменены"_866, ""_866};
constexpr const char* cannot_create[message_rows] = {
    ""_866, " Файл vokar.dat"_866, " создать нельзя."_866, " Данные не изменены"_866, ""_866};
constexpr const char* not_saved[message_rows] = {
    " ОШИБКА ЗАПИСИ!"_866, " Файл vokar.dat"_866, " не сохранён;"_866, " данные - в памяти."_866, ""_866};

static_assert(fits(cannot_read) && fits(cannot_create) && fits(not_saved));

// ---- The sub-menu ----------------------------------------------------------

constexpr const char* submenu_box[4] = {
    "╔═ ВВОД ═╗"_866,
    "║ Экpан  ║"_866,
    "║  Файл  ║"_866,
    "╚════════╝"_866,
};

void paint_submenu() {
  pg_kvdrtc(1, y + 1, y + 4, x - 20, x - 9, ' ');
  pg_kvdrta(1, y + 1, y + 4, x - 20, x - 9, 0, 0, 14);
  pg_kvdrta(1, y + 2, y + 2, x - 18, x - 11, 0, 5, 14);
  for (int i = 0; i < 4; ++i) pg_string(1, static_cast<short>(y + 1 + i), x - 19, submenu_box[i]);
}

// 1 for "Экpан", 2 for "Файл", 0 for Esc.
int choose_source() {
  short l = static_cast<short>(y + 1);
  int punkt = 1;
  paint_submenu();
  for (;;) {
    pg_kvdrta(1, l, l, x - 20, x - 9, 0, 0, 14);
    pg_kvdrta(1, y + punkt + 1, y + punkt + 1, x - 18, x - 11, 0, 5, 14);
    pg_poscur(25, 0);
    signed char s = static_cast<signed char>(pc::getch());
    switch (s) {
      case 27:
        pg_kvdrtc(1, y + 1, y + 4, x - 20, x - 9, ' ');
        pg_kvdrta(1, y + 1, y + 4, x - 20, x - 9, 0, 2, 15);
        return 0;
      case 72:
        l = static_cast<short>(y + punkt + 1);
        if (--punkt < 1) punkt = 2;
        break;
      case 80:
        l = static_cast<short>(y + punkt + 1);
        if (++punkt > 2) punkt = 1;
        break;
      case 13: return punkt;
      default: break;
    }
  }
}

// ---- Keyboard entry ("Экpан") ----------------------------------------------

// A count from 0 to limit. Anything else is asked for again, without the rest
// of its line. The end of the console input answers 0.
short ask_count(const char* prompt, int t, int limit) {
  for (;;) {
    std::fprintf(pc::conout, prompt, t);
    int value = 0;
    got g = read_number(pc::conin, value);
    if (g == got::end) return 0;
    if (g == got::value && value >= 0 && value <= limit) return static_cast<short>(value);
    drop_rest_of_line(pc::conin);
    std::fprintf(pc::conout, "\n Нужно число от 0 до %d."_866, limit);
  }
}

void ask_word(const char* prompt, int t, int k, char* word, const char* format) {
  std::fprintf(pc::conout, prompt, t, k);
  read_word(pc::conin, word, format);
}

bool put_number(int value) { return std::fprintf(C1, "%d\n", value) >= 0; }
bool put_word(const char* word) { return std::fprintf(C1, "%s\n", word) >= 0; }

void keyboard_entry() {
  C1 = pc::fopen(file_name, "w");
  if (C1 == nullptr) {
    show_message(cannot_create);
    return;
  }
  pg_page(0);
  pc::clrscr();
  bool saved = true;
  nspiska = ask_count("\n Введите количество тем голосования:"_866, 0, max_topics);
  saved &= put_number(nspiska);
  for (int t = 1; t <= nspiska; ++t) {
    ask_word("\n Название %d-й темы голосования: "_866, t, 0, zag_spiska[t - 1], title_format);
    saved &= put_word(zag_spiska[t - 1]);
  }
  for (int t = 1; t <= nspiska; ++t) {
    n[t - 1] = ask_count("\n Введите количество кандидатов в %d списке: "_866, t, max_candidates);
    saved &= put_number(n[t - 1]);
    for (int k = 1; k <= n[t - 1]; ++k) {
      ask_word("\n Список %d КАНДИДАТ %d-й : ФИО: "_866, t, k, kand[t - 1][k - 1], name_format);
      saved &= put_word(kand[t - 1][k - 1]);
    }
  }
  // Words left over on the last line would otherwise answer the first
  // question of the next entry.
  drop_rest_of_line(pc::conin);
  // vokar.dat is replaced only now, whole; a failure leaves it as it was.
  if (saved) saved = pc::fclose(C1) == 0;
  else pc::fabandon(C1);
  C1 = nullptr;
  save_count();
  pg_page(1);
  if (!saved) show_message(not_saved);
}

// ---- File loading ("Файл") -------------------------------------------------

// The definition as read, taken into the store only when the whole file is good.
struct definition {
  short nspiska;
  char titles[max_topics][title_size];
  short n[max_topics];
  char kand[max_topics][max_candidates][name_size];
};
definition loaded;

void copy_store_to(definition& d) {
  d.nspiska = nspiska;
  for (int t = 0; t < max_topics; ++t) std::memcpy(d.titles[t], zag_spiska[t], title_size);
  std::memcpy(d.n, n, sizeof d.n);
  std::memcpy(d.kand, kand, sizeof d.kand);
}

void take_into_store(const definition& d) {
  nspiska = d.nspiska;
  for (int t = 0; t < max_topics; ++t) std::memcpy(zag_spiska[t], d.titles[t], title_size);
  std::memcpy(n, d.n, sizeof n);
  std::memcpy(kand, d.kand, sizeof kand);
}

enum class fault { none, unreadable, too_many_topics, too_many_candidates, negative, not_a_number, ends_early };

fault count_fault(got g, int value, int limit, fault too_many) {
  if (g == got::end) return fault::ends_early;
  if (g == got::not_a_number) return fault::not_a_number;
  if (value < 0) return fault::negative;
  if (value > limit) return too_many;
  return fault::none;
}

fault parse(FILE* f, definition& d) {
  int value = 0;
  got g = read_number(f, value);
  if (fault e = count_fault(g, value, max_topics, fault::too_many_topics); e != fault::none) return e;
  d.nspiska = static_cast<short>(value);
  for (int t = 0; t < d.nspiska; ++t)
    if (read_word(f, d.titles[t], title_format) == got::end) return fault::ends_early;
  for (int t = 0; t < d.nspiska; ++t) {
    g = read_number(f, value);
    if (fault e = count_fault(g, value, max_candidates, fault::too_many_candidates); e != fault::none)
      return e;
    d.n[t] = static_cast<short>(value);
    for (int k = 0; k < d.n[t]; ++k)
      if (read_word(f, d.kand[t][k], name_format) == got::end) return fault::ends_early;
  }
  return fault::none;
}

constexpr const char* refused_head = " Файл vokar.dat"_866;
constexpr const char* refused_verdict = " отвергнут:"_866;
constexpr const char* refused_tail = " Данные не изменены"_866;
constexpr const char* reasons[message_rows] = {
    " тем больше 4"_866, " свыше 32 кандидатов"_866, " число меньше 0"_866, " ожидалось число"_866,
    " файл неполный"_866,
};
static_assert(fits(reasons));

const char* reason_of(fault e) {
  switch (e) {
    case fault::too_many_topics: return reasons[0];
    case fault::too_many_candidates: return reasons[1];
    case fault::negative: return reasons[2];
    case fault::not_a_number: return reasons[3];
    default: return reasons[4];
  }
}

void load_from_file() {
  C = pc::fopen(file_name, "r");
  if (C == nullptr) {
    show_message(cannot_read);
    return;
  }
  copy_store_to(loaded);
  fault e = parse(C, loaded);
  if (std::ferror(C)) e = fault::unreadable;
  pc::fclose(C);
  C = nullptr;
  if (e == fault::unreadable) {
    show_message(cannot_read);
    return;
  }
  if (e != fault::none) {
    const char* refused[message_rows] = {refused_head, refused_verdict, reason_of(e), refused_tail, ""};
    show_message(refused);
    return;
  }
  take_into_store(loaded);
  save_count();
  // Shown only once the whole file has been taken in.
  pg_string(1, y + 3, x - 22, " Исходные данные"_866);
  pg_string(1, y + 4, x - 22, "считанны из файла"_866);
  pg_string(1, y + 5, x - 22, "   vokar.dat"_866);
  pg_kvdrta(1, y + 5, y + 5, x - 22, x - 6, 1, 2, 4);
}

void common_ending() {
  pc::sleep(3);
  pg_kvdrtc(1, y + 1, y + 5, x - 24, x - 2, ' ');
  pg_kvdrta(1, y + 1, y + 5, x - 24, x - 5, 0, 2, 15);
}

}  // namespace

void vvod_id() {
  int punkt = choose_source();
  if (punkt == 0) return;
  pg_kvdrtc(1, y + 1, y + 5, x - 20, x - 9, ' ');
  pg_kvdrta(1, y + 1, y + 5, x - 20, x - 9, 0, 2, 15);
  if (punkt == 1) keyboard_entry();
  else load_from_file();
  common_ending();
}

}  // namespace app
