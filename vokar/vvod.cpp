// Defining the ballot: typed in on page 0 and saved to vokar.dat at once, or
// loaded from vokar.dat.
#include "cp866.h"
#include "pc.h"
#include "record.h"
#include "tty.h"
#include "vokar.h"

#include <cstring>

namespace app {

using namespace colour;

namespace {

constexpr const char* file_name = "vokar.dat";

// ---- Reading values as the formats "%d" and "%s" read them ----------------

// Where values are read from: the console input (keyboard entry), or the
// bytes of vokar.dat, read whole and in code page 866 before any is parsed.
struct source {
  FILE* stream;  // the console input, or null for the bytes
  const unsigned char* bytes;
  int length, at;
  int line;        // the line being read, from 1
  int value_line;  // the line where the last value read began
  bool given_up;   // Esc at the console: the input ends there
};

source from_stream(FILE* f) { return {f, nullptr, 0, 0, 1, 1, false}; }
source from_bytes(const unsigned char* bytes, int length) { return {nullptr, bytes, length, 0, 1, 1, false}; }

int next(source& s) {
  int c = EOF;
  if (s.stream != nullptr) {
    c = std::fgetc(s.stream);
    if (c == EOF && std::ferror(s.stream)) {
      s.given_up = true;
      std::clearerr(s.stream);
    }
  } else if (s.at < s.length) {
    c = s.bytes[s.at++];
  }
  if (c == '\n') ++s.line;
  return c;
}

void back(source& s, int c) {
  if (c == EOF) return;
  if (c == '\n') --s.line;
  if (s.stream != nullptr) std::ungetc(c, s.stream);
  else --s.at;
}

enum class got { value, not_a_number, bad_character, frame_character, end };

// Byte 255, the code page's no-break space, is a blank as any other: a name
// cannot hide one at its end or in its middle.
bool is_white(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 255;
}

// A control character in a title or a name would shift the report's
// columns, ring the bell or drive the printer.
// White space ends a word before it could be one.
bool is_control(int c) { return !is_white(c) && is_control_byte(c); }

// The code page's frame and shading characters (176 to 223) in a name would
// draw lines and totals of their own inside the report's frame. They are
// also what a file's Cyrillic capitals in Windows-1251 become.
bool is_frame(int c) { return c >= 176 && c <= 223; }

// The first character of the next value, white space skipped; EOF at the end.
int start_value(source& s) {
  int c = next(s);
  while (c != EOF && is_white(c)) c = next(s);
  s.value_line = s.line;
  return c;
}

// The last word read where a number was expected, cut to a name's size:
// a refusal names it.
char word_for_number[name_size];

// A count is a whole word of decimal digits, with an optional sign: "2abc"
// is not 2. A number too long for any count stops growing past every limit
// instead of wrapping round into a count that looks valid.
got read_number(source& s, int& value) {
  int c = start_value(s);
  if (c == EOF) return got::end;
  bool negative = c == '-', digits = false, other = false, control = false;
  int length = 0, v = 0;
  for (bool sign = c == '-' || c == '+'; c != EOF && !is_white(c); c = next(s), sign = false) {
    if (length < name_size - 1) word_for_number[length++] = static_cast<char>(c);
    if (sign) continue;
    if (c >= '0' && c <= '9') {
      digits = true;
      if (v < 100000) v = v * 10 + (c - '0');
    } else {
      other = true;
      control |= is_control(c);
    }
  }
  word_for_number[length] = 0;
  back(s, c);
  if (control) return got::bad_character;
  if (other || !digits) return got::not_a_number;
  value = negative ? -v : v;
  return got::value;
}

// As "%s" reads, cut to the buffer: the rest of an over-long word goes with
// it, so that it cannot answer the next question.
got read_word(source& s, char* word, int size) {
  int c = start_value(s);
  int length = 0;
  bool control = false, frame = false;
  for (; c != EOF && !is_white(c); c = next(s)) {
    control |= is_control(c);
    frame |= is_frame(c);
    if (length < size - 1) word[length++] = static_cast<char>(c);
  }
  back(s, c);
  word[length] = 0;
  if (length == 0) return got::end;
  return control ? got::bad_character : frame ? got::frame_character : got::value;
}

void drop_rest_of_line(source& s) {
  int c = next(s);
  while (c != EOF && c != '\n') c = next(s);
}

// Whether anything but blanks follows on the line: after a name, the rest
// of a name with a blank in it.
bool more_on_line(source& s) {
  int c = next(s);
  while (c != EOF && c != '\n' && is_white(c)) c = next(s);
  back(s, c);
  return c != EOF && c != '\n';
}

// ---- Messages beside the main menu, until the common ending blanks them ---

// Rows y+1 to y+7; a message of fewer rows, put together as it is shown,
// leaves the rest null.
constexpr int message_rows = 7;
constexpr int message_width = 20;

template <int lines_count>
constexpr bool fits(const char* const (&lines)[lines_count]) {
  for (const char* line : lines)
    if (cp866::length(line) > message_width) return false;
  return true;
}

// Row 0 is the menu's first item row, y+1.
void show_line(int row, const char* text) {
  short r = static_cast<short>(y + 1 + row);
  pg_string(1, r, static_cast<short>(x - 24), text);
  pg_kvdrta(1, r, r, x - 24, x - 5, blink, green, red);
}

// An empty line keeps its colours.
void show_message(const char* const (&lines)[message_rows]) {
  for (int i = 0; i < message_rows; ++i)
    if (lines[i] != nullptr && lines[i][0] != 0) show_line(i, lines[i]);
}

// Each line fits columns x-24 to x-5, the part that the common ending gives
// back its colours.
constexpr const char* cannot_read[message_rows] = {
    ""_866, " Файл vokar.dat"_866, " не читается."_866, " Данные не изменены"_866, ""_866, ""_866, ""_866};
constexpr const char* cannot_create[message_rows] = {
    ""_866, " Файл vokar.dat"_866, " создать нельзя."_866, " Данные не изменены"_866, ""_866, ""_866, ""_866};
constexpr const char* not_saved[message_rows] = {
    " ОШИБКА ЗАПИСИ!"_866, " Файл vokar.dat"_866, " не сохранён;"_866, " данные - в памяти."_866, ""_866, ""_866,
    ""_866};

static_assert(fits(cannot_read) && fits(cannot_create) && fits(not_saved));

// Set by a job that replaced the definition, and by a keyboard entry whose
// file could not be written.
bool replaced, dat_write_failed;

// The totals of the voters so far now stand against the new names: said
// during the pause, in the rows that the job's own message leaves free.
constexpr const char* voted_format = " Голосовало: %d"_866;
constexpr const char* carried_over = " итоги у новых имён"_866;
constexpr int most_shown = 9999999;  // more voters than one machine can take in years
static_assert(cp866::length(voted_format) - 2 + 7 <= message_width && cp866::length(carried_over) <= message_width);

void show_carry_over() {
  static char text[message_width + 8];
  std::snprintf(text, sizeof text, voted_format, nvokar < most_shown ? nvokar : most_shown);
  if (dat_write_failed) {  // the failure's message, "данные - в памяти", takes the first four rows
    show_line(4, text);
    return;
  }
  show_line(0, text);
  show_line(1, carried_over);
}

// ---- The sub-menu ----------------------------------------------------------

constexpr const char* submenu_box[4] = {
    "╔═ ВВОД ═╗"_866,
    "║ Экpан  ║"_866,
    "║  Файл  ║"_866,
    "╚════════╝"_866,
};

menu source_menu() {
  return {.box = submenu_box, .lines = 4, .top = y + 1, .text_col = x - 19, .left = x - 20, .right = x - 9,
          .first_item_row = y + 2, .items = 2, .plain_left = x - 20, .plain_right = x - 9,
          .chosen_left = x - 18, .chosen_right = x - 11,
          .plain = {steady, black, yellow}, .chosen = {steady, magenta, yellow}};
}

// 1 for "Экpан", 2 for "Файл", 0 for Esc; the sub-menu is taken away.
int choose_source() {
  const menu m = source_menu();
  int punkt = choose(m, 1);
  take_away(m);
  return punkt;
}

// The definition in the log: where it came from, its shape and its
// fingerprint (shown beside the menu once the job ends).
digest_hex defined_fingerprint;

void log_definition(const char* from) {
  ballot_fingerprint(defined_fingerprint);
  log_begin("ballot_defined");
  log_text("source", from);
  log_number("topics", topics());
  short counts[max_topics];
  for (int t = 0; t < topics(); ++t) counts[t] = static_cast<short>(candidates(t));
  log_numbers("candidates", counts, topics());
  log_text("fingerprint", defined_fingerprint);
  log_end();
  show_fingerprint(defined_fingerprint);
}

// ---- The definition, read whole before the store takes it -------------------

// The definition as read, taken into the store only when the whole file is good.
ballot_definition loaded;

// ---- Keyboard entry ("Экpан") ----------------------------------------------

source console;

// A trial's mark in the top row's right corner: the console scrolls the
// whole page, which carries the mark off the top, never into a row below;
// it is painted again at every question and every scroll, where the
// console left it room.
void mark_questions() { paint_trial_mark_where_free(0, 73); }

// A count from 0 to limit. Anything else is asked for again, without the rest
// of its line. The end of the console input answers 0, and so does Esc,
// which also gives the whole entry up (console.given_up).
short ask_count(const char* prompt, int t, int limit) {
  for (;;) {
    std::fprintf(pc::conout, prompt, t);
    mark_questions();
    int value = 0;
    got g = read_number(console, value);
    if (g == got::end) return 0;
    if (g == got::value && value >= 0 && value <= limit) return static_cast<short>(value);
    drop_rest_of_line(console);
    std::fprintf(pc::conout, "\n Нужно число от 0 до %d."_866, limit);
  }
}

// The line editor lets no control character into a word; a frame or
// shading character is asked for again, without the rest of its line.
got ask_word(const char* prompt, int t, int k, char* word, int size) {
  for (;;) {
    std::fprintf(pc::conout, prompt, t, k);
    mark_questions();
    got g = read_word(console, word, size);
    if (g != got::frame_character) return g;
    drop_rest_of_line(console);
    std::fputs("\n Знаки рамок и теней в тексте недопустимы."_866, pc::conout);
  }
}

// Each answer goes into the new file at once, before the next question.
bool put_number(int value) { return std::fprintf(C1, "%d\n", value) >= 0 && std::fflush(C1) == 0; }
bool put_word(const char* word) { return std::fprintf(C1, "%s\n", word) >= 0 && std::fflush(C1) == 0; }

// The definition being typed, taken into the store only once it is whole.
ballot_definition typed;

// A name the ballot's field shows as it shows an earlier one of the topic,
// or -1.
int look_alike(const ballot_definition& d, int t, int k) {
  for (int j = 0; j < k; ++j)
    if (looks_alike(d.kand[t][j], d.kand[t][k])) return j;
  return -1;
}

// Candidate k of topic t, asked again while it has a blank in it (vokar.dat
// holds a name a line, one word) or looks like an earlier one.
void ask_name(int t, int k) {
  char* name = typed.kand[t][k];
  for (;;) {
    got g = ask_word("\n Список %d КАНДИДАТ %d-й : ФИО: "_866, t + 1, k + 1, name, name_size);
    if (g != got::value) return;  // the input's end answers as it stands
    if (more_on_line(console)) {
      drop_rest_of_line(console);
      std::fputs("\n Имя - одно слово, без пробелов."_866, pc::conout);
      continue;
    }
    int same = look_alike(typed, t, k);
    if (same < 0) return;
    drop_rest_of_line(console);
    std::fprintf(pc::conout, "\n \"%s\" и \"%s\" в бюллетене не различить: видны %d знаков."_866, name,
                 typed.kand[t][same], name_field);
  }
}

// Esc at a question gives the entry up: nothing of it is kept.
bool given_up() {
  if (!console.given_up) return false;
  pc::fabandon(C1);
  C1 = nullptr;
  pg_page(1);
  return true;
}

// False when Esc gave the entry up: the store and vokar.dat as they were.
bool questions_and_answers();

bool keyboard_entry() {
  C1 = pc::fopen(file_name, "w");
  if (C1 == nullptr) {
    show_message(cannot_create);
    return true;
  }
  pg_page(0);
  pc::clrscr();
  console = from_stream(pc::conin);
  if (trial_election) pc::when_scrolled(mark_questions);
  bool kept = questions_and_answers();
  pc::when_scrolled(nullptr);
  return kept;
}

bool questions_and_answers() {
  typed = store.definition;
  bool saved = true;
  typed.nspiska = ask_count("\n Введите количество тем голосования:"_866, 0, max_topics);
  if (given_up()) return false;
  saved &= put_number(typed.nspiska);
  for (int t = 1; t <= typed.nspiska; ++t) {
    ask_word("\n Название %d-й темы голосования: "_866, t, 0, typed.zag_spiska[t - 1], title_size);
    if (given_up()) return false;
    saved &= put_word(typed.zag_spiska[t - 1]);
  }
  for (int t = 1; t <= typed.nspiska; ++t) {
    typed.n[t - 1] = ask_count("\n Введите количество кандидатов в %d списке: "_866, t, max_candidates);
    if (given_up()) return false;
    saved &= put_number(typed.n[t - 1]);
    for (int k = 1; k <= typed.n[t - 1]; ++k) {
      ask_name(t - 1, k - 1);
      if (given_up()) return false;
      saved &= put_word(typed.kand[t - 1][k - 1]);
    }
  }
  // Words left over on the last line would otherwise answer the first
  // question of the next entry.
  drop_rest_of_line(console);
  // vokar.dat is replaced only now, whole; a failure leaves it as it was.
  if (saved) saved = pc::fclose(C1) == 0;
  else pc::fabandon(C1);
  C1 = nullptr;
  store.definition = typed;
  replaced = true;
  clear_note(note::report);  // the report holds the ballot before
  log_definition("keyboard");
  save_count();
  pg_page(1);
  if (!saved) {
    show_message(not_saved);
    dat_write_failed = true;
  }
  return true;
}

// ---- File loading ("Файл") -------------------------------------------------

enum class fault {
  none, unreadable, too_big, bad_utf8, not_in_code_page, too_many_topics, too_many_candidates, negative,
  not_a_number, bad_character, frame_character, ends_early, left_over, look_alike,
};

// What is wrong with a refused file, and where.
struct verdict {
  fault what;
  int line;          // 0 where no line can be named
  char32_t letter;   // the character the code page lacks
  bool windows_1251;  // frame characters, and the file reads as Windows-1251
};

// The names of the faults in the log, in the order of the enum.
constexpr const char* fault_names[] = {
    "none", "unreadable", "too_big", "bad_utf8", "not_in_code_page", "too_many_topics", "too_many_candidates",
    "negative", "not_a_number", "bad_character", "frame_character", "ends_early", "left_over", "look_alike"};
static_assert(sizeof fault_names / sizeof fault_names[0] == static_cast<int>(fault::look_alike) + 1);

fault count_fault(got g, int value, int limit, fault too_many) {
  if (g == got::end) return fault::ends_early;
  if (g == got::bad_character) return fault::bad_character;
  if (g == got::not_a_number) return fault::not_a_number;
  if (value < 0) return fault::negative;
  if (value > limit) return too_many;
  return fault::none;
}

fault word_fault(got g) {
  if (g == got::end) return fault::ends_early;
  if (g == got::bad_character) return fault::bad_character;
  if (g == got::frame_character) return fault::frame_character;
  return fault::none;
}

// The line each name was read from, and the two names that look alike.
int name_line[max_topics][max_candidates];
const char* alike[2];

// Two candidates of one topic that the ballot shows alike; the line of the
// later one in `line`.
bool alike_names(const ballot_definition& d, int& line) {
  for (int t = 0; t < d.nspiska; ++t)
    for (int k = 1; k < d.n[t]; ++k)
      if (int j = look_alike(d, t, k); j >= 0) {
        alike[0] = d.kand[t][j];
        alike[1] = d.kand[t][k];
        line = name_line[t][k];
        return true;
      }
  return false;
}

// After the definition only white space may follow: a word there is most
// likely the rest of a name with a blank in it.
fault left_over(source& s) {
  int c = start_value(s);
  if (c == EOF) return fault::none;
  back(s, c);
  int ignored = 0;
  return read_number(s, ignored) == got::bad_character ? fault::bad_character : fault::left_over;
}

fault parse_values(source& s, ballot_definition& d) {
  int value = 0;
  got g = read_number(s, value);
  if (fault e = count_fault(g, value, max_topics, fault::too_many_topics); e != fault::none) return e;
  d.nspiska = static_cast<short>(value);
  for (int t = 0; t < d.nspiska; ++t)
    if (fault e = word_fault(read_word(s, d.zag_spiska[t], title_size)); e != fault::none) return e;
  for (int t = 0; t < d.nspiska; ++t) {
    g = read_number(s, value);
    if (fault e = count_fault(g, value, max_candidates, fault::too_many_candidates); e != fault::none)
      return e;
    d.n[t] = static_cast<short>(value);
    for (int k = 0; k < d.n[t]; ++k) {
      if (fault e = word_fault(read_word(s, d.kand[t][k], name_size)); e != fault::none) return e;
      name_line[t][k] = s.value_line;
    }
  }
  if (fault e = left_over(s); e != fault::none) return e;
  if (alike_names(d, s.value_line)) return fault::look_alike;
  return fault::none;
}

// The file's bytes, as the text file gives them (line ends as one byte, up
// to a byte 26). A real definition takes a few kilobytes, in UTF-8 twice that.
constexpr int file_limit = 64 * 1024;
unsigned char file_bytes[file_limit + 1];

int line_at(const unsigned char* bytes, int at) {
  int line = 1;
  for (int i = 0; i < at; ++i) line += bytes[i] == '\n';
  return line;
}

// A file in UTF-8 (what editors write today) is taken as the same letters
// in code page 866. It is recognised by its byte-order mark, or by being
// well-formed UTF-8 with letters beyond ASCII: text in code page 866 is
// practically never that, since its capital letters are continuation bytes.
verdict to_code_page(unsigned char*& bytes, int& length) {
  bool marked = length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
  if (marked) {
    bytes += 3;
    length -= 3;
  }
  bool beyond_ascii = false;
  int bad = cp866::first_bad_utf8(bytes, length, beyond_ascii);
  if (bad >= 0) {
    if (marked) return {fault::bad_utf8, line_at(bytes, bad), 0, false};
    return {fault::none, 0, 0, false};  // code page 866, as it stands
  }
  if (!marked && !beyond_ascii) return {fault::none, 0, 0, false};
  char32_t missing = 0;
  int missing_at = 0;
  int converted = cp866::utf8_to_866(bytes, length, missing, missing_at);
  if (converted < 0) return {fault::not_in_code_page, line_at(bytes, missing_at), missing, false};
  length = converted;
  return {fault::none, 0, 0, false};
}

// Cyrillic text in Windows-1251 read as code page 866: its capitals fall
// among the frame characters (192 to 223), and none of its letters on the
// code page's own А to п (128 to 175), which Russian in code page 866 is
// full of.
bool reads_as_windows_1251(const unsigned char* bytes, int length) {
  bool capitals = false;
  for (int i = 0; i < length; ++i) {
    if (bytes[i] >= 128 && bytes[i] <= 175) return false;
    capitals |= bytes[i] >= 192 && bytes[i] <= 223;
  }
  return capitals;
}

verdict parse(FILE* f, ballot_definition& d) {
  int length = static_cast<int>(std::fread(file_bytes, 1, sizeof file_bytes, f));
  if (std::ferror(f)) return {fault::unreadable, 0, 0, false};
  if (length > file_limit) return {fault::too_big, 0, 0, false};
  unsigned char* bytes = file_bytes;
  const int read_length = length;
  if (verdict v = to_code_page(bytes, length); v.what != fault::none) return v;
  const bool as_it_stands = bytes == file_bytes && length == read_length;  // not from UTF-8
  source s = from_bytes(bytes, length);
  fault e = parse_values(s, d);
  return {e, e == fault::ends_early ? 0 : s.value_line, 0,
          e == fault::frame_character && as_it_stands && reads_as_windows_1251(bytes, length)};
}

constexpr const char* refused_head = " Файл vokar.dat"_866;
constexpr const char* refused_verdict = " отвергнут:"_866;
constexpr const char* refused_tail = " Данные не изменены"_866;
constexpr const char* reasons[] = {
    " тем больше 4"_866,        " свыше 32 кандидатов"_866, " число меньше 0"_866, " ожидалось число"_866,
    " файл неполный"_866,       " недопустимый символ"_866, " файл больше 64 КБ"_866, " ошибка в UTF-8"_866,
    " лишние слова"_866,        " имена неразличимы"_866,  " символ рамки/тени"_866,
};
// Below the line of a frame character, when the file reads as Windows-1251.
constexpr const char* windows_1251[2] = {" файл в кодировке"_866, " Windows-1251?"_866};
// Below the line of a word where a number was expected, or left over.
constexpr const char* one_word[2] = {" Имя - одно слово,"_866, " без пробелов."_866};
// Below the two names that the ballot shows alike.
constexpr const char* field_shown = " (видны 25 знаков)"_866;
static_assert(fits(one_word) && cp866::length(field_shown) <= message_width && name_field == 25);
// A word shown in quotes on a row of its own: its start, or for a name that
// looks like another, its end, where the two differ.
constexpr int quoted_most = message_width - 3;
constexpr const char* missing_format = " нет в 866: U+%04X"_866;  // at most six hex digits
constexpr const char* line_format = " в строке %d"_866;          // at most five digits
static_assert(cp866::length(missing_format) - 4 + 6 <= message_width && cp866::length(line_format) - 2 + 5 <= message_width);
static_assert(file_limit < 100000, "a line number has at most five digits");

static_assert(fits(reasons) && fits(windows_1251));

const char* reason_of(fault e) {
  switch (e) {
    case fault::too_many_topics: return reasons[0];
    case fault::too_many_candidates: return reasons[1];
    case fault::negative: return reasons[2];
    case fault::not_a_number: return reasons[3];
    case fault::bad_character: return reasons[5];
    case fault::too_big: return reasons[6];
    case fault::bad_utf8: return reasons[7];
    case fault::left_over: return reasons[8];
    case fault::look_alike: return reasons[9];
    case fault::frame_character: return reasons[10];
    default: return reasons[4];
  }
}

void quote(char (&into)[message_width + 1], const char* word, bool its_end) {
  int length = static_cast<int>(std::strlen(word));
  if (length <= quoted_most) std::snprintf(into, sizeof into, " \"%s\"", word);
  else if (its_end) std::snprintf(into, sizeof into, " \"..%s\"", word + length - (quoted_most - 2));
  else std::snprintf(into, sizeof into, " \"%.*s..\"", quoted_most - 2, word);
}

void show_refusal(const verdict& v) {
  static char missing[message_width + 8], where[message_width + 8];
  const char* reason = reason_of(v.what);
  if (v.what == fault::not_in_code_page) {
    std::snprintf(missing, sizeof missing, missing_format, static_cast<unsigned>(v.letter));
    reason = missing;
  }
  std::snprintf(where, sizeof where, line_format, v.line);
  static char first[message_width + 1], second[message_width + 1];
  if (v.what == fault::not_a_number || v.what == fault::left_over) {
    quote(first, word_for_number, false);
    const char* refused[message_rows] = {refused_head, refused_verdict, reason, where, first, one_word[0], one_word[1]};
    show_message(refused);
  } else if (v.what == fault::look_alike) {
    quote(first, alike[0], true);
    quote(second, alike[1], true);
    const char* refused[message_rows] = {refused_head, refused_verdict, reason, where, first, second, field_shown};
    show_message(refused);
  } else if (v.windows_1251) {
    const char* refused[message_rows] = {refused_head,     refused_verdict,  reason,      where,
                                         windows_1251[0], windows_1251[1], refused_tail};
    show_message(refused);
  } else if (v.line > 0) {
    const char* refused[message_rows] = {refused_head, refused_verdict, reason, where, refused_tail};
    show_message(refused);
  } else {
    const char* refused[message_rows] = {refused_head, refused_verdict, reason, refused_tail, ""};
    show_message(refused);
  }
}

void load_from_file() {
  C = pc::fopen(file_name, "r");
  if (C == nullptr) {
    show_message(cannot_read);
    return;
  }
  loaded = store.definition;
  verdict v = parse(C, loaded);
  pc::fclose(C);
  C = nullptr;
  if (v.what != fault::none) {
    // Why and where, never the words: a name is the file's, not the log's.
    log_begin("ballot_refused");
    log_text("why", fault_names[static_cast<int>(v.what)]);
    if (v.line > 0) log_number("line", v.line);
    else log_null("line");
    log_end();
    log_sync();  // no save follows it
  }
  if (v.what == fault::unreadable) {
    show_message(cannot_read);
    return;
  }
  if (v.what != fault::none) {
    show_refusal(v);
    return;
  }
  store.definition = loaded;
  replaced = true;
  clear_note(note::report);  // the report holds the ballot before
  log_definition("file");
  save_count();
  // Shown only once the whole file has been taken in.
  pg_string(1, y + 3, x - 22, " Исходные данные"_866);
  pg_string(1, y + 4, x - 22, "считанны из файла"_866);
  pg_string(1, y + 5, x - 22, "   vokar.dat"_866);
  pg_kvdrta(1, y + 5, y + 5, x - 22, x - 6, blink, green, red);
}

void common_ending() {
  pc::sleep(3);
  pg_kvdrtc(1, y + 1, y + message_rows, x - 24, x - 2, ' ');
  pg_kvdrta(1, y + 1, y + message_rows, x - 24, x - 5, steady, green, white);
}

}  // namespace

void vvod_id() {
  replaced = dat_write_failed = false;
  int punkt = choose_source();
  if (punkt == 0) return;
  if (punkt == 1) {
    if (!keyboard_entry()) return;  // given up: back to the menu at once
  } else {
    load_from_file();
  }
  if (replaced && nvokar > 0) show_carry_over();
  common_ending();
}

void drop_unfinished_entry() {
  char unfinished[32];
  std::snprintf(unfinished, sizeof unfinished, "%s.tmp", file_name);
  if (pc::exists(unfinished, false)) pc::remove(unfinished);
}

}  // namespace app
