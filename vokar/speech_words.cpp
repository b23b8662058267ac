// The booth spoken: what is said for each key on each page, the voter's
// own settings of speech, the review before the cast, and vokar.say, the
// operator's pronunciations of names. Speech is there only when the
// operator names a device (VOKAR_AUDIO) and only once the voter starts it
// with its key; until then every key is the booth's alone.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cp866.h"
#include "language.h"
#include "pc.h"
#include "record.h"
#include "speech.h"
#include "tty.h"
#include "vokar.h"

namespace app {

namespace {

// ---- The setting and the device ----------------------------------------------

constexpr int device_size = 128;
char device[device_size];  // VOKAR_AUDIO; "" when speech is not configured
bool ready = false;        // the device and the voice are open

// ---- The voter's speech: all of it starts afresh for every voter ----------

constexpr int rate_steps = 7, normal_rate = 3;
// Half to double speed, each step about a quarter faster than the one before.
constexpr int words_per_minute[rate_steps] = {88, 110, 139, 175, 220, 278, 350};
constexpr int volume_steps = 6, normal_volume = 4;
constexpr int gain_db[volume_steps] = {-30, -24, -18, -12, -6, 0};

struct voter_speech {
  bool on;           // started with its key
  bool used;         // on at some time during this ballot
  bool help;         // each key says what it does instead of doing it
  bool blanked;      // the screen is off; the ballot's page is ballot_page
  short ballot_page;
  short rate, volume;  // steps
};
voter_speech v;

constexpr int most_words = 24 * 1024;
char words[most_words];  // the utterance being made
int used_words;
char last_said[most_words];  // what Repeat says again

// ---- Composing an utterance -----------------------------------------------------

void begin_words() {
  used_words = 0;
  words[0] = 0;
}

void add(const char* utf8) {
  int room = most_words - 1 - used_words;
  int length = static_cast<int>(std::strlen(utf8));
  if (length > room) length = room;
  std::memcpy(words + used_words, utf8, length);
  used_words += length;
  words[used_words] = 0;
}

void add_number(int value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", value);
  add(digits);
}

// A text of the store (code page 866) in UTF-8, its trailing blanks left
// out; in a name the underscore that stands for a blank is said as one.
void add_866(const char* text, int size, bool name = false) {
  int length = 0;
  while (length < size && text[length] != 0) ++length;
  while (length > 0 && text[length - 1] == ' ') --length;
  for (int i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    const auto& g = cp866::utf8_glyph.of[name && c == '_' ? ' ' : c];
    char bytes[5] = {};
    std::memcpy(bytes, g.bytes, g.length);
    add(bytes);
  }
}

void say_words() {
  std::memcpy(last_said, words, used_words + 1);
  audio::say(words, {words_per_minute[v.rate], gain_db[v.volume]});
}

// "5 кандидатов", "1 кандидат", "3 кандидата".
void add_candidate_count(int count) {
  add_number(count);
  int last2 = count % 100, last = count % 10;
  if (last2 >= 11 && last2 <= 14) add(" кандидатов");
  else if (last == 1) add(" кандидат");
  else if (last >= 2 && last <= 4) add(" кандидата");
  else add(" кандидатов");
}

constexpr const char* mark_word[4] = {"без отметки", "за", "против", "воздержался"};
const char* mark_of(int mark) { return mark >= 1 && mark <= 3 ? mark_word[mark] : mark_word[0]; }

// ---- vokar.say: how to say the names espeak-ng says wrongly -----------------------

constexpr const char* say_file = "vokar.say";
constexpr int say_file_limit = 64 * 1024;
constexpr int most_sayings = max_topics * max_candidates;
constexpr int saying_size = 128;  // characters of what is said, and the NUL
constexpr int say_line_limit = name_size - 1 + 3 + saying_size - 1;

struct saying {
  char name[name_size];        // code page 866, as the ballot holds it
  char spoken[saying_size];  // code page 866
};
saying sayings[most_sayings];
int saying_count;
unsigned char say_bytes[say_file_limit + 1];

const char* spoken_name(const char* name) {
  int length = static_cast<int>(std::strlen(name));
  while (length > 0 && name[length - 1] == ' ') --length;
  for (int i = 0; i < saying_count; ++i)
    if (static_cast<int>(std::strlen(sayings[i].name)) == length && std::memcmp(sayings[i].name, name, length) == 0)
      return sayings[i].spoken;
  return name;
}

void add_name(int topic, int candidate) {
  const char* name = spoken_name(kand[topic][candidate]);
  if (name == kand[topic][candidate]) add_866(name, name_size, true);
  else add_866(name, saying_size);
}

enum class say_fault { none, unreadable, too_big, bad_utf8, not_in_code_page, control, too_long, no_equals, too_many };
constexpr const char* say_fault_word[] = {"",        "unreadable", "too_big", "bad_utf8", "not_in_code_page",
                                          "control", "too_long",   "no_equals", "too_many"};
constexpr const char* say_fault_866[] = {
    "",
    "не читается"_866,
    "больше 64 КБ"_866,
    "ошибка в UTF-8"_866,
    "знак не из 866"_866,
    "недопустимый символ"_866,
    "слишком длинная"_866,
    "нет знака ="_866,
    "больше 128 имён"_866,
};

void trim_into(char* into, int size, const unsigned char* from, int length) {
  while (length > 0 && (from[0] == ' ' || from[0] == '\t')) ++from, --length;
  while (length > 0 && (from[length - 1] == ' ' || from[length - 1] == '\t')) --length;
  if (length > size - 1) length = size - 1;
  std::memcpy(into, from, length);
  into[length] = 0;
}

// One line: the name as the ballot has it, '=', and how to say it.
say_fault take_saying_line(const unsigned char* line, int length) {
  while (length > 0 && (line[length - 1] == '\r')) --length;
  if (length > say_line_limit) return say_fault::too_long;
  int equals = -1;
  bool blank = true;
  for (int i = 0; i < length; ++i) {
    if (line[i] != '\t' && is_control_byte(line[i])) return say_fault::control;
    if (line[i] == '=' && equals < 0) equals = i;
    blank = blank && (line[i] == ' ' || line[i] == '\t');
  }
  if (blank) return say_fault::none;
  if (equals < 0) return say_fault::no_equals;
  if (equals > name_size - 1 + 1 || length - equals - 1 > saying_size - 1 + 1) return say_fault::too_long;
  if (saying_count >= most_sayings) return say_fault::too_many;
  saying& s = sayings[saying_count++];
  trim_into(s.name, sizeof s.name, line, equals);
  trim_into(s.spoken, sizeof s.spoken, line + equals + 1, length - equals - 1);
  return say_fault::none;
}

// UTF-8 is recognised and taken into code page 866 as in vokar.dat.
say_fault to_code_page(unsigned char*& bytes, int& length, int& at) {
  bool marked = length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
  if (marked) bytes += 3, length -= 3;
  bool beyond_ascii = false;
  int bad = cp866::first_bad_utf8(bytes, length, beyond_ascii);
  if (bad >= 0) {
    at = bad;
    return marked ? say_fault::bad_utf8 : say_fault::none;
  }
  if (!marked && !beyond_ascii) return say_fault::none;
  char32_t missing = 0;
  int converted = cp866::utf8_to_866(bytes, length, missing, at);
  if (converted < 0) return say_fault::not_in_code_page;
  length = converted;
  return say_fault::none;
}

int line_of(const unsigned char* bytes, int at) {
  int line = 1;
  for (int i = 0; i < at; ++i) line += bytes[i] == '\n';
  return line;
}

// A file refused whole: no name is said otherwise than espeak-ng says it.
void refuse_sayings(say_fault why, int line) {
  saying_count = 0;
  log_begin("say_refused");
  log_text("why", say_fault_word[static_cast<int>(why)]);
  log_number("line", line);
  log_end();
  char where[note_width + 1];
  if (line > 0) std::snprintf(where, sizeof where, "строка %d:"_866, line);
  else where[0] = 0;
  set_note(note::sayings, note_look::warning, "vokar.say отвергнут"_866, line > 0 ? where : nullptr,
           say_fault_866[static_cast<int>(why)]);
}

void read_sayings() {
  saying_count = 0;
  clear_note(note::sayings);
  if (!pc::exists(say_file)) return;
  FILE* f = pc::fopen(say_file, "r");
  if (f == nullptr) return refuse_sayings(say_fault::unreadable, 0);
  int length = static_cast<int>(std::fread(say_bytes, 1, sizeof say_bytes, f));
  bool failed = std::ferror(f) != 0;
  pc::fclose(f);
  if (failed) return refuse_sayings(say_fault::unreadable, 0);
  if (length > say_file_limit) return refuse_sayings(say_fault::too_big, 0);
  unsigned char* bytes = say_bytes;
  int at = 0;
  if (say_fault e = to_code_page(bytes, length, at); e != say_fault::none)
    return refuse_sayings(e, line_of(bytes, at));
  int start = 0;
  for (int i = 0, line = 1; i <= length; ++i) {
    if (i < length && bytes[i] != '\n') continue;
    if (say_fault e = take_saying_line(bytes + start, i - start); e != say_fault::none)
      return refuse_sayings(e, line);
    start = i + 1;
    ++line;
  }
}

// ---- What is said ------------------------------------------------------------------

void add_candidate(const booth_place& at, bool with_count) {
  int count = candidates(at.topic);
  if (at.candidate < 0 || at.candidate >= count) {
    add(count == 0 ? "Кандидатов нет." : "Здесь нет кандидата.");
    return;
  }
  add("Кандидат ");
  add_number(at.candidate + 1);
  if (with_count) {
    add(" из ");
    add_number(count);
  }
  add(", ");
  add_name(at.topic, at.candidate);
  add(": ");
  add(mark_of(at.marks[at.topic][at.candidate]));
  add(".");
  if (!with_count && at.candidate == count - 1 && count > 1) add(" Последний кандидат.");
}

void add_topic_title(int topic) {
  add("Тема ");
  add_number(topic + 1);
  add(" из ");
  add_number(topics());
  add(": ");
  add_866(zag_spiska[topic], title_size);
}

// The page just shown: the topic, then the candidate under the highlight.
void add_page(const booth_place& at) {
  if (topics() == 0) {
    add("Бюллетень пуст: темы не заданы.");
    return;
  }
  add_topic_title(at.topic);
  add(", ");
  int count = candidates(at.topic);
  if (count == 0) add("нет кандидатов");
  else add_candidate_count(count);
  add(".");
  if (at.topic == topics() - 1 && topics() > 1) add(" Последняя тема.");
  if (count > 0) {
    add(" ");
    add_candidate(at, false);
  }
}

void add_where(const booth_place& at) {
  if (topics() == 0) {
    add("Бюллетень пуст: темы не заданы.");
    return;
  }
  add_topic_title(at.topic);
  add(". ");
  add_candidate(at, true);
}

// The keys, as the voter is told them first and as help mode tells each.
enum class act : short {
  none, up, down, left, right, pgup, pgdn, mark, cast,
  rate, louder, quieter, repeat, where, help, screen,
};

struct key_act {
  int key;
  act what;
  int booth_key;  // the booth's own code for it, 0 for speech's own
};
namespace scan = pc::scan;
// The keypad serves with NumLock on (its digits) and off (the keys they then are).
// It has no Esc: its 1 (End) finishes the ballot as Esc does, through the
// same review and the same second press.
constexpr key_act keys[] = {
    {scan::up, act::up, scan::up},       {'8', act::up, scan::up},
    {scan::down, act::down, scan::down}, {'2', act::down, scan::down},
    {scan::left, act::left, scan::left}, {'4', act::left, scan::left},
    {scan::right, act::right, scan::right}, {'6', act::right, scan::right},
    {scan::pgup, act::pgup, scan::pgup}, {'9', act::pgup, scan::pgup},
    {scan::pgdn, act::pgdn, scan::pgdn}, {'3', act::pgdn, scan::pgdn},
    {pc::key::enter, act::mark, pc::key::enter}, {pc::key::esc, act::cast, pc::key::esc},
    {scan::end, act::cast, pc::key::esc}, {'1', act::cast, pc::key::esc},
    {scan::home, act::rate, 0},          {'7', act::rate, 0},
    {'+', act::louder, 0},               {'-', act::quieter, 0},
    {scan::ins, act::repeat, 0},         {'0', act::repeat, 0},
    {scan::del, act::where, 0},          {'.', act::where, 0},
    {',', act::where, 0},                {'5', act::where, 0},
    {'*', act::help, 0},                 {'/', act::screen, 0},
};
constexpr int start_key = '*';

const key_act* act_of(int key) {
  for (const key_act& k : keys)
    if (k.key == key) return &k;
  return nullptr;
}

constexpr const char* what_it_does[] = {
    "Эта клавиша ничего не делает.",
    "Восемь: предыдущий кандидат; перед первым - предыдущая тема.",
    "Два: следующий кандидат; после последнего - следующая тема.",
    "Четыре: другая колонка, когда кандидатов больше шестнадцати.",
    "Шесть: другая колонка, когда кандидатов больше шестнадцати.",
    "Девять: предыдущая тема.",
    "Три: следующая тема.",
    "Ввод: сменить отметку кандидата: за, против, воздержался, и снова за.",
    "Один или Escape: прослушать весь бюллетень; ещё раз один или Escape - опустить его.",
    "Семь: скорость речи, каждое нажатие на шаг быстрее, после самой быстрой - самая медленная.",
    "Плюс: громче.",
    "Минус: тише.",
    "Ноль: повторить сказанное.",
    "Точка или пять: где я.",
    "Звёздочка: выйти из справки.",
    "Косая черта: выключить или включить экран.",
};
static_assert(sizeof what_it_does / sizeof what_it_does[0] == static_cast<int>(act::screen) + 1);

constexpr const char* first_words =
    "Звуковой бюллетень. Клавиши цифрового блока. "
    "Восемь и два: предыдущий и следующий кандидат. "
    "Девять и три: предыдущая и следующая тема. "
    "Четыре и шесть: другая колонка. "
    "Ввод: сменить отметку: за, против, воздержался. "
    "Семь: скорость, по кругу. "
    "Плюс и минус: громче и тише. "
    "Ноль: повторить. Точка или пять: где я. "
    "Звёздочка: справка. Косая черта: экран. "
    "Один или Escape: прослушать бюллетень и проголосовать. ";

void reset_voter() {
  v = voter_speech{};
  v.rate = normal_rate;
  v.volume = normal_volume;
  last_said[0] = 0;
}

void blank_screen() {
  pg_kvdrtc(0, 0, 24, 0, 79, ' ');
  pg_kvdrta(0, 0, 24, 0, 79, colour::steady, colour::black, colour::light_grey);
  pg_page(0);
}

// Volume stops at its ends: a voter pressing on is told so, never deafened.
void step_volume(int by) {
  int wanted = v.volume + by;
  begin_words();
  if (wanted < 0 || wanted >= volume_steps) {
    add(by > 0 ? "Громче нельзя." : "Тише нельзя.");
  } else {
    v.volume = static_cast<short>(wanted);
    add(by > 0 ? "Громче: громкость " : "Тише: громкость ");
    add_number(v.volume + 1);
    add(" из ");
    add_number(volume_steps);
    add(".");
  }
  say_words();
}

// Round the steps, one key for all of them: the keypad has no other to spare.
void next_rate() {
  v.rate = static_cast<short>((v.rate + 1) % rate_steps);
  begin_words();
  add("Скорость ");
  add_number(v.rate + 1);
  add(" из ");
  add_number(rate_steps);
  add(".");
  if (v.rate == rate_steps - 1) add(" Самая быстрая.");
  if (v.rate == 0) add(" Самая медленная.");
  say_words();
}

void speech_own_key(act what, const booth_place& at) {
  switch (what) {
    case act::rate: return next_rate();
    case act::louder: return step_volume(1);
    case act::quieter: return step_volume(-1);
    case act::repeat:
      audio::say(last_said, {words_per_minute[v.rate], gain_db[v.volume]});
      return;
    case act::where:
      begin_words();
      add_where(at);
      return say_words();
    case act::help:
      v.help = true;
      begin_words();
      add("Справка: каждая клавиша скажет, что она делает, и ничего не сделает. Звёздочка - выйти из справки.");
      return say_words();
    case act::screen:
      begin_words();
      if (!v.blanked) {
        v.blanked = true;
        v.ballot_page = static_cast<short>(pc::shown_page());
        blank_screen();
        add("Экран выключен.");
      } else {
        v.blanked = false;
        pg_page(v.ballot_page);
        add("Экран включён.");
      }
      return say_words();
    default: return;
  }
}

}  // namespace

// ---- The booth's side ----------------------------------------------------------------

bool read_audio_setting() {
  device[0] = 0;
  const char* value = std::getenv("VOKAR_AUDIO");
  if (value == nullptr || *value == 0) return true;
  bool good = std::strlen(value) < device_size;
  for (const char* p = value; *p != 0 && good; ++p) good = *p > ' ' && *p < 127;
  if (!good) {
    std::fputs(lang::tr("vokar: VOKAR_AUDIO must be an ALSA device name (e.g. plughw:CARD=Headset); not starting.\n"), stderr);
    return false;
  }
  std::snprintf(device, sizeof device, "%s", value);
  return true;
}

bool audio_configured() { return device[0] != 0; }

void note_failure(const char* why, const char* detail, const char* why_866) {
  log_begin("audio_failed");
  log_text("why", why);
  log_text("detail", detail);
  log_end();
  set_note(note::audio, note_look::alarm, "ЗВУКА НЕТ:"_866, why_866);
}

void open_audio() {
  if (!audio_configured() || ready) return;
  char detail[200];
  audio::fault f = audio::open(device, detail, sizeof detail);
  ready = f == audio::fault::none;
  if (ready) {
    log_begin("audio_ready");
    log_text("device", device);
    log_end();
    set_note(note::audio, note_look::plain, "Звук готов: клавиша *"_866);
    read_sayings();
    return;
  }
  constexpr const char* why[] = {"", "engine", "voice", "device"};
  constexpr const char* why_866[] = {"", "нет espeak-ng"_866, "нет русского голоса"_866, "устройство не открыто"_866};
  note_failure(why[static_cast<int>(f)], detail, why_866[static_cast<int>(f)]);
}

void speech_for_new_voter() {
  // A headset pulled out since: no voter is offered speech nobody hears.
  if (ready && audio::device_lost()) {
    ready = false;
    audio::close();
    note_failure("lost", "the device stopped taking samples", "устройство отключено"_866);
  }
  audio::hush();
  reset_voter();
}

void forget_speech() {
  audio::close();
  ready = false;
  device[0] = 0;
  saying_count = 0;
  reset_voter();
}

bool speech_used() { return v.used; }
bool speech_on() { return v.on; }

int speech_key(int key, const booth_place& at) {
  if (!ready) return key;
  if (!v.on) {
    if (key != start_key) return key;
    v.on = v.used = true;
    begin_words();
    add(first_words);
    add_page(at);
    say_words();
    return -1;
  }
  if (key == 0) return key;  // an extended key's 0: its scan code follows
  audio::hush();
  const key_act* k = act_of(key);
  act what = k != nullptr ? k->what : act::none;
  if (v.help) {
    begin_words();
    if (what == act::help) {
      v.help = false;
      add("Справка закрыта.");
    } else {
      add(what_it_does[static_cast<int>(what)]);
    }
    say_words();
    return -1;
  }
  if (k == nullptr) return key;
  if (k->booth_key != 0) return k->booth_key;
  speech_own_key(what, at);
  return -1;
}

void speech_after(int key, const booth_place& at, bool new_page) {
  if (!v.on) return;
  if (new_page) {
    if (v.blanked) {
      v.ballot_page = static_cast<short>(pc::shown_page());
      blank_screen();
    }
    begin_words();
    add_page(at);
    return say_words();
  }
  begin_words();
  switch (key) {
    case scan::up:
    case scan::down: add_candidate(at, false); break;
    case scan::left:
    case scan::right:
      if (!at.two_columns) add("Одна колонка. ");
      add_candidate(at, false);
      break;
    case pc::key::enter:
      if (at.candidate < 0 || at.candidate >= candidates(at.topic)) add_candidate(at, false);
      else add(mark_of(at.marks[at.topic][at.candidate]));
      break;
    default: return;
  }
  say_words();
}

bool speech_confirms_cast(const booth_place& at) {
  begin_words();
  add("Ваш бюллетень. ");
  if (topics() == 0) add("Темы не заданы. ");
  for (int j = 0; j < topics(); ++j) {
    add_topic_title(j);
    add(". ");
    if (candidates(j) == 0) add("Кандидатов нет. ");
    for (int i = 0; i < candidates(j); ++i) {
      add("Кандидат ");
      add_number(i + 1);
      add(", ");
      add_name(j, i);
      add(": ");
      add(mark_of(at.marks[j][i]));
      add(". ");
    }
  }
  add("Чтобы опустить бюллетень, нажмите один или Escape ещё раз. Любая другая клавиша вернёт к бюллетеню.");
  say_words();
  int key = pc::getch();
  if (key == 0) key = pc::getch();  // an extended key: its scan code tells which, as in the walk
  const key_act* k = act_of(key);
  if (k != nullptr && k->what == act::cast) return true;
  audio::hush();
  begin_words();
  add("Возврат к бюллетеню. ");
  add_where(at);
  say_words();
  return false;
}

void speech_cast() {
  if (v.on) {
    begin_words();
    add("Бюллетень принят. Голосование окончено.");
    say_words();
  }
  reset_voter();  // nothing of this voter's speech is left for the next
}

}  // namespace app
