// The booth spoken, in words: what is said for each key on each kind of
// page, help, the screen off, the review and the second Esc, the reset for
// the next voter, and what the log keeps. The voice is a recorder here; the
// samples through ALSA are tests/test_speech_alsa.cpp's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"
#include "pc.h"
#include "speech.h"
#include "vokar.h"

namespace {

using namespace harness;

struct utterance {
  std::string words;
  audio::tone how;
};
std::vector<utterance> said;
int hushes;
audio::fault open_gives = audio::fault::none;
bool device_gone = false;

const audio::voice recorder{
    [](const char*, char* detail, int size) {
      if (open_gives != audio::fault::none) std::snprintf(detail, size, "test: no such device");
      return open_gives;
    },
    [](const char*, audio::tone) {}, [] { ++hushes; }, [](int) { return true; }, [] {}, [] { return device_gone; }};

void record(const char* utf8, audio::tone how) { said.push_back({utf8, how}); }

std::string last() { return said.empty() ? "<nothing said>" : said.back().words; }

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

constexpr stroke star = typed('*');

void open_booth() {
  down();
  enter();
}

class Speech : public Program {
 protected:
  void SetUp() override {
    said.clear();
    hushes = 0;
    open_gives = audio::fault::none;
    device_gone = false;
    audio::speaker = recorder;
    audio::heard = record;
    Program::SetUp();
    setenv("VOKAR_AUDIO", "plughw:CARD=Headset", 1);
  }
  void TearDown() override {
    Program::TearDown();
    unsetenv("VOKAR_AUDIO");
    audio::heard = nullptr;
    audio::speaker = audio::espeak_alsa;
  }
};

// ---- what each key says on each kind of page --------------------------------------

struct spoken_case {
  std::string name;
  int count;  // candidates of topic 1; topic 2 has 3
  std::vector<stroke> keys;  // after the star that starts speech
  std::string last_words;    // the end of the last utterance
};

class SpokenKey : public Speech, public ::testing::WithParamInterface<spoken_case> {};

TEST_P(SpokenKey, SaysWhatIsThere) {
  const spoken_case& c = GetParam();
  define_ballot({c.count, 3}, {"Выборы", "Ревизия"});
  open_booth();
  std::vector<stroke> keys{star};
  keys.insert(keys.end(), c.keys.begin(), c.keys.end());
  press(keys);
  EXPECT_EQ(run().how, pcm::ending::keys_ran_out);
  EXPECT_TRUE(ends_with(last(), c.last_words)) << "said: " << last() << "\nexpected the end: " << c.last_words;
}

std::vector<stroke> times(int count, stroke k) { return std::vector<stroke>(count, k); }
std::vector<stroke> then(std::vector<stroke> a, const std::vector<stroke>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::string question =
    "Чтобы опустить бюллетень, нажмите один или Escape ещё раз. Любая другая клавиша вернёт к бюллетеню.";
const std::string finish_help = "Один или Escape: прослушать весь бюллетень; ещё раз один или Escape - опустить его.";
const std::string topic2 = "Тема 2 из 2: Ревизия, 3 кандидата. Последняя тема. Кандидат 1, B1: за.";

INSTANTIATE_TEST_SUITE_P(
    EachPage, SpokenKey,
    ::testing::Values(
        // The star: the keys first, then the page.
        spoken_case{"start, one candidate", 1, {}, "Тема 1 из 2: Выборы, 1 кандидат. Кандидат 1, A1: за."},
        spoken_case{"start, no candidates", 0, {}, "Тема 1 из 2: Выборы, нет кандидатов."},
        spoken_case{"start, 16", 16, {}, "Тема 1 из 2: Выборы, 16 кандидатов. Кандидат 1, A1: за."},
        spoken_case{"start, 17", 17, {}, "Тема 1 из 2: Выборы, 17 кандидатов. Кандидат 1, A1: за."},
        spoken_case{"start, 32", 32, {}, "Тема 1 из 2: Выборы, 32 кандидата. Кандидат 1, A1: за."},
        // Moves, with the keypad's digits (NumLock on) and its arrows (off).
        spoken_case{"Down", 16, {key::down}, "Кандидат 2, A2: за."},
        spoken_case{"keypad 2", 16, {typed('2')}, "Кандидат 2, A2: за."},
        spoken_case{"keypad 8 back", 16, {typed('2'), typed('8')}, "Кандидат 1, A1: за."},
        spoken_case{"to the last of 16", 16, times(15, key::down), "Кандидат 16, A16: за. Последний кандидат."},
        spoken_case{"past the last of 16", 16, times(16, key::down), topic2},
        spoken_case{"Up before the first: the last topic", 16, {key::up}, topic2},
        spoken_case{"keypad 9: the last topic", 1, {typed('9')}, topic2},
        spoken_case{"PgDn", 1, {key::pgdn}, topic2},
        spoken_case{"keypad 3", 1, {typed('3')}, topic2},
        spoken_case{"back to topic 1 past the last", 1, {key::pgdn, key::pgdn},
                    "Тема 1 из 2: Выборы, 1 кандидат. Кандидат 1, A1: за."},
        spoken_case{"Down on an empty topic", 0, {key::down}, topic2},
        spoken_case{"Left on one column", 16, {key::left}, "Одна колонка. Кандидат 1, A1: за."},
        spoken_case{"keypad 6 on one column", 1, {typed('6')}, "Одна колонка. Кандидат 1, A1: за."},
        spoken_case{"Right on 17", 17, {key::right}, "Кандидат 10, A10: за."},
        spoken_case{"keypad 4 on 17", 17, {typed('4')}, "Кандидат 10, A10: за."},
        spoken_case{"Down from 9 to 10 of 17", 17, times(9, key::down), "Кандидат 10, A10: за."},
        spoken_case{"the empty place of 17 is not entered", 17, then(times(8, key::down), {key::right}),
                    "Кандидат 9, A9: за."},
        spoken_case{"the last of 17", 17, times(16, key::down), "Кандидат 17, A17: за. Последний кандидат."},
        spoken_case{"the last of 32", 32, then({key::right}, times(15, key::down)),
                    "Кандидат 32, A32: за. Последний кандидат."},
        spoken_case{"Up from 17 (right column) to 16", 32, then({key::right}, {key::up}), "Кандидат 16, A16: за."},
        spoken_case{"PgUp on an empty topic: the last topic", 0, {key::pgup}, topic2},
        spoken_case{"Left on 32: the right column", 32, {key::left}, "Кандидат 17, A17: за."},
        spoken_case{"Right twice on 32: back", 32, {key::right, key::right}, "Кандидат 1, A1: за."},
        spoken_case{"where in the right column of 32", 32, {key::right, typed('5')},
                    "Тема 1 из 2: Выборы. Кандидат 17 из 32, A17: за."},
        spoken_case{"Up from the first of 17: the last topic", 17, {typed('8')}, topic2},
        spoken_case{"Left on one column, keypad 4", 0, {typed('4')}, "Одна колонка. Кандидатов нет."},
        // Marks.
        spoken_case{"Enter", 16, {key::enter}, "против"},
        spoken_case{"Enter twice", 16, {key::enter, key::enter}, "воздержался"},
        spoken_case{"Enter three times", 16, times(3, key::enter), "за"},
        spoken_case{"Enter in the right column of 32", 32, {key::right, key::enter}, "против"},
        spoken_case{"the mark kept when moving back", 16, {key::enter, key::down, key::up}, "Кандидат 1, A1: против."},
        spoken_case{"Enter on an empty topic", 0, {key::enter}, "Кандидатов нет."},
        // Where am I, repeat.
        spoken_case{"where (keypad .)", 17, {key::right, key::down, key::down, typed('.')},
                    "Тема 1 из 2: Выборы. Кандидат 12 из 17, A12: за."},
        spoken_case{"where (Del)", 1, {{pc::scan::del, true}}, "Тема 1 из 2: Выборы. Кандидат 1 из 1, A1: за."},
        spoken_case{"where (keypad 5)", 0, {typed('5')}, "Тема 1 из 2: Выборы. Кандидатов нет."},
        spoken_case{"repeat (keypad 0)", 16, {key::down, typed('0')}, "Кандидат 2, A2: за."},
        spoken_case{"repeat (Ins)", 16, {key::enter, key::ins}, "против"},
        // The rate goes round its steps on one key; the volume stops at its edges.
        spoken_case{"rate (keypad 7)", 1, {typed('7')}, "Скорость 5 из 7."},
        spoken_case{"rate (Home)", 1, {key::home}, "Скорость 5 из 7."},
        spoken_case{"fastest", 1, times(3, typed('7')), "Скорость 7 из 7. Самая быстрая."},
        spoken_case{"after the fastest the slowest", 1, times(4, typed('7')), "Скорость 1 из 7. Самая медленная."},
        spoken_case{"round to the normal rate", 1, times(7, key::home), "Скорость 4 из 7."},
        spoken_case{"louder", 1, {typed('+')}, "Громче: громкость 6 из 6."},
        spoken_case{"loudest", 1, times(2, typed('+')), "Громче нельзя."},
        spoken_case{"quieter", 1, {typed('-')}, "Тише: громкость 4 из 6."},
        spoken_case{"quietest", 1, times(5, typed('-')), "Тише нельзя."},
        // Finishing: Esc, or the keypad's 1 (End), reads the ballot and asks.
        spoken_case{"finish (Esc)", 1, {key::esc}, "Кандидат 3, B3: за. " + question},
        spoken_case{"finish (keypad 1)", 1, {typed('1')}, "Кандидат 3, B3: за. " + question},
        spoken_case{"finish (End)", 1, {key::end}, "Кандидат 3, B3: за. " + question},
        // Help: each key tells what it does.
        spoken_case{"help", 1, {star}, "Звёздочка - выйти из справки."},
        spoken_case{"help: 2", 1, {star, typed('2')}, "Два: следующий кандидат; после последнего - следующая тема."},
        spoken_case{"help: Esc", 1, {star, key::esc}, finish_help},
        spoken_case{"help: keypad 1", 1, {star, typed('1')}, finish_help},
        spoken_case{"help: End", 1, {star, key::end}, finish_help},
        spoken_case{"help: keypad 7", 1, {star, typed('7')},
                    "Семь: скорость речи, каждое нажатие на шаг быстрее, после самой быстрой - самая медленная."},
        spoken_case{"help: a key of nothing", 1, {star, typed('x')}, "Эта клавиша ничего не делает."},
        spoken_case{"help left", 1, {star, star}, "Справка закрыта."},
        spoken_case{"after help, keys act", 16, {star, star, key::down}, "Кандидат 2, A2: за."}),
    by_name{});

TEST_F(Speech, TheFirstWordsTeachTheKeys) {
  define_ballot({1}, {"Выборы"});
  open_booth();
  press({star});
  run();
  ASSERT_EQ(said.size(), 1u);
  for (const char* k : {"Восемь и два", "Девять и три", "Четыре и шесть", "Ввод", "Семь: скорость", "Плюс и минус",
                        "Ноль: повторить", "где я", "Звёздочка: справка", "Косая черта: экран",
                        "Один или Escape: прослушать бюллетень и проголосовать"})
    EXPECT_NE(said[0].words.find(k), std::string::npos) << k;
  EXPECT_LT(said[0].words.find("Ввод"), said[0].words.find("Тема 1 из 1"));
}

TEST_F(Speech, RateAndVolumeStepsReachTheVoice) {
  define_ballot({2}, {"Выборы"});
  open_booth();
  press({star, typed('7'), typed('7'), typed('7'), typed('-'), key::home, key::down});
  run();
  std::vector<int> rates, gains;
  for (const utterance& u : said) rates.push_back(u.how.words_per_minute), gains.push_back(u.how.gain_db);
  // Normal, then three steps faster (double at the third), a step quieter,
  // and from the fastest round to the slowest, half the normal.
  EXPECT_EQ(rates, (std::vector<int>{175, 220, 278, 350, 350, 88, 88}));
  EXPECT_EQ(gains, (std::vector<int>{-6, -6, -6, -6, -12, -12, -12}));
  for (std::size_t i = 1; i < gains.size(); ++i) EXPECT_GE(gains[i] - gains[i - 1], -10);
}

TEST_F(Speech, EveryKeyCutsInOnWhatIsSaid) {
  define_ballot({16}, {"Выборы"});
  open_booth();
  press({star, key::down, key::down, typed('x')});
  run();
  // The star starts speech; each key after it stops what is said first.
  EXPECT_GE(hushes, 3 + 1);  // the booth's opening hushes too
  EXPECT_EQ(said.size(), 3u);
}

// The machine as each key finds it: moments[k] after k keys of the script.
struct moment {
  int page;
  std::string screen;  // of the shown page
  std::size_t spoken;  // utterances so far
  int voters;
};
std::vector<moment> moments;
// Characters of a snapshot's row, in UTF-8.
std::string text_at(const std::string& screen, int r, int c, int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += screen[(r * 80 + c + i) * 2];
  return utf8(bytes);
}
void watch() {
  moments.clear();
  pcm::on_key([] {
    int p = pc::shown_page();
    moments.push_back({p, snapshot(p), said.size(), app::nvokar});
  });
}

// ---- the booth without speech -----------------------------------------------------------

// The keys speech takes do nothing in the booth until the star: the same
// pages, the keypad's 1 (End) casts nothing, and Esc casts at once.
TEST_F(Speech, UntilTheStarTheBoothIsTheBoothAlone) {
  auto screens = [&](bool audio) {
    fresh_program();
    if (!audio) unsetenv("VOKAR_AUDIO");
    define_ballot({17, 2}, {"Выборы", "Ревизия"});
    watch();
    open_booth();
    press({key::down, typed('2'), typed('+'), typed('/'), key::enter, typed('1'), key::end, typed('7'), key::home,
           typed('5'), key::right, typed('0'), key::esc});
    run();
    std::vector<moment> seen = moments;
    return seen;
  };
  std::vector<moment> without = screens(false), with = screens(true);
  EXPECT_TRUE(said.empty());
  ASSERT_EQ(without.size(), with.size());
  for (std::size_t k = 2; k < without.size(); ++k) {  // from the booth's opening: the menu has its note
    EXPECT_EQ(without[k].page, with[k].page) << "after key " << k;
    EXPECT_EQ(without[k].screen, with[k].screen) << "after key " << k;
  }
  // Only the Esc, the last key, cast: the lock read the next.
  ASSERT_GE(with.size(), 2u);
  for (std::size_t k = 0; k + 1 < with.size(); ++k) EXPECT_EQ(with[k].voters, 0) << "after key " << k;
  EXPECT_EQ(with.back().voters, 1);
  EXPECT_EQ(app::nvokar, 1);  // Esc cast at once
  EXPECT_TRUE(shows_screen(0, "lock"));
  EXPECT_EQ(file("vokar.log").find("\"audio\":"), std::string::npos);
}

// ---- help, the screen off, the review ------------------------------------------------

TEST_F(Speech, HelpModeDoesNothingButTell) {
  define_ballot({16}, {"Выборы"});
  watch();
  open_booth();
  press({star, star, key::down, key::enter, key::pgdn, key::esc, typed('1'), key::end, typed('/'), star, key::enter});
  run();
  ASSERT_EQ(moments.size(), 14u);
  for (int k = 5; k <= 11; ++k) EXPECT_EQ(moments[k].screen, moments[4].screen) << "after key " << k;
  EXPECT_EQ(moments[11].voters, 0);
  EXPECT_EQ(said[said.size() - 2].words, "Справка закрыта.");
  EXPECT_EQ(last(), "против");
  EXPECT_EQ(row(pc::shown_page(), 6, 49, 8), " ПРОТИВ ");
}

TEST_F(Speech, TheScreenGoesOffAndComesBackOnTheBallotAsItStands) {
  define_ballot({3, 2}, {"Выборы", "Ревизия"});
  watch();
  open_booth();
  press({star, typed('/')});
  std::size_t off = 4;
  press({key::pgdn, key::enter});  // walked and marked unseen
  press({typed('/')});
  std::size_t on = 7;
  press({typed('/'), key::esc, key::esc});  // off again, then the cast
  run();
  ASSERT_EQ(moments.size(), 11u);
  EXPECT_EQ(moments[off].page, 0);
  for (std::size_t k = off; k < on; ++k) {
    EXPECT_EQ(moments[k].page, 0) << "after key " << k;
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; ++c) ASSERT_EQ(moments[k].screen[(r * 80 + c) * 2], ' ') << "after key " << k;
  }
  EXPECT_EQ(said[1].words, "Экран выключен.");
  EXPECT_EQ(said[2].words, "Тема 2 из 2: Ревизия, 2 кандидата. Последняя тема. Кандидат 1, B1: за.");
  EXPECT_EQ(said[4].words, "Экран включён.");
  EXPECT_NE(moments[on].page, 0);
  EXPECT_EQ(text_at(moments[on].screen, 2, 13, 7), "Ревизия");
  EXPECT_EQ(text_at(moments[on].screen, 13, 49, 8), " ПРОТИВ ");
  // The lock screen shows as ever, though the screen was off.
  EXPECT_EQ(app::nvokar, 1);
  EXPECT_TRUE(shows_screen(0, "lock"));
}

TEST_F(Speech, EscReadsTheBallotAndOnlyASecondEscCasts) {
  define_ballot({2, 0, 1}, {"Выборы", "Пустая", "Ревизия"});
  watch();
  open_booth();
  press({star, key::down, key::enter, key::esc});
  // Any other key, an extended one too, goes back to the ballot as it was.
  press({key::up});
  press({key::down});  // the Up was taken by the review: the walk goes on from candidate 2
  press({key::esc, key::esc});
  std::size_t cast = 10;
  press({typed('*'), typed('2'), key::enter});  // at the lock
  run();
  ASSERT_EQ(said.size(), 8u);
  EXPECT_EQ(said[3].words,
            "Ваш бюллетень. Тема 1 из 3: Выборы. Кандидат 1, A1: за. Кандидат 2, A2: против. "
            "Тема 2 из 3: Пустая. Кандидатов нет. Тема 3 из 3: Ревизия. Кандидат 1, C1: за. " +
                question);
  EXPECT_EQ(said[4].words, "Возврат к бюллетеню. Тема 1 из 3: Выборы. Кандидат 2 из 2, A2: против.");
  EXPECT_TRUE(ends_with(said[5].words, "Тема 2 из 3: Пустая, нет кандидатов."));
  EXPECT_EQ(said[6].words.substr(0, 30), said[3].words.substr(0, 30));  // the ballot read again
  EXPECT_EQ(said[7].words, "Бюллетень принят. Голосование окончено.");
  for (std::size_t k = 0; k < cast; ++k) EXPECT_EQ(moments[k].voters, 0) << "after key " << k;
  EXPECT_EQ(moments[cast].voters, 1);
  EXPECT_EQ(app::sumno[0][1], 1);
  EXPECT_EQ(app::sumyes[0][0], 1);
  EXPECT_TRUE(shows_screen(0, "lock"));  // and at the lock nothing more is said, whatever is typed
}

// The keypad has no Esc: its 1 (End with NumLock off) finishes as Esc
// does, and either of them casts at the second press; any other key, the
// rate's 7 too, goes back to the ballot.
struct finish_case {
  std::string name;
  stroke first, second;
  bool casts;
};

class Finish : public Speech, public ::testing::WithParamInterface<finish_case> {};

TEST_P(Finish, TheSecondPressCastsAndAnyOtherKeyGoesBack) {
  const finish_case& c = GetParam();
  define_ballot({2}, {"Выборы"});
  watch();
  open_booth();
  press({star, key::enter, c.first});
  std::size_t asked = 5;  // the menu's two keys, the star, Enter, the first press
  press({c.second});
  run();
  ASSERT_EQ(moments.size(), asked + 2);  // and the lock's key, or the ballot's
  EXPECT_EQ(moments[asked].voters, 0);
  EXPECT_TRUE(ends_with(said[moments[asked].spoken - 1].words, question)) << said[moments[asked].spoken - 1].words;
  if (c.casts) {
    EXPECT_EQ(moments.back().voters, 1);
    EXPECT_EQ(app::sumno[0][0], 1);
    EXPECT_EQ(last(), "Бюллетень принят. Голосование окончено.");
    EXPECT_TRUE(shows_screen(0, "lock"));
  } else {
    EXPECT_EQ(app::nvokar, 0);
    // The ballot as the voter left it.
    EXPECT_EQ(said[moments[asked].spoken].words, "Возврат к бюллетеню. Тема 1 из 1: Выборы. Кандидат 1 из 2, A1: против.");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Presses, Finish,
    ::testing::Values(finish_case{"Esc, Esc", key::esc, key::esc, true},
                      finish_case{"keypad 1, keypad 1", typed('1'), typed('1'), true},
                      finish_case{"End, End", key::end, key::end, true},
                      finish_case{"keypad 1, Esc", typed('1'), key::esc, true},
                      finish_case{"Esc, End", key::esc, key::end, true},
                      finish_case{"keypad 1, keypad 2", typed('1'), typed('2'), false},
                      finish_case{"keypad 1, keypad 7", typed('1'), typed('7'), false},
                      finish_case{"End, Home", key::end, key::home, false},
                      finish_case{"End, Enter", key::end, key::enter, false},
                      finish_case{"Esc, keypad 0", key::esc, typed('0'), false}),
    by_name{});

// With speech on no key casts but by the review: every code, plain and as
// the scan code of an extended key, each followed by a key that goes back.
TEST_F(Speech, NoKeyCastsWithoutTheReview) {
  define_ballot({3, 2}, {"Выборы", "Ревизия"});
  watch();
  open_booth();
  press({star});
  const stroke back = typed('x');
  for (int code = 1; code < 256; ++code) {
    if (code == '*') press({star, star, {code, true}, star});  // help, and out of it again
    else press({typed(code), back, {code, true}, back});
  }
  press({typed('1'), typed('1')});  // and then the cast is there
  run();
  for (std::size_t k = 0; k + 1 < moments.size(); ++k) ASSERT_EQ(moments[k].voters, 0) << "after key " << k;
  EXPECT_EQ(app::nvokar, 1);
  // Esc, 1 and End's scan code (as the booth reads a capital O), plain and
  // after the 0 of an extended key, and the last 1: no other key asked.
  std::size_t reviews = 0;
  for (const utterance& u : said) reviews += ends_with(u.words, question);
  EXPECT_EQ(reviews, 7u);
}

// ---- the next voter, and the record -----------------------------------------------------

TEST_F(Speech, TheNextVoterFindsSpeechOffAndEverySettingAsNew) {
  define_ballot({3}, {"Выборы"});
  watch();
  open_booth();
  press({star, typed('7'), typed('7'), typed('+'), typed('/'), star, star, key::esc, key::esc});
  line("4082");
  enter();  // the booth again: its item stays chosen
  std::size_t opened = 17;
  press({typed('2'), typed('/')});  // speech off: these are nothing
  press({star, key::down});
  run();
  ASSERT_EQ(moments.size(), 22u);
  EXPECT_EQ(moments[opened].voters, 1);
  EXPECT_EQ(moments[opened].page, 2);  // the screen on, page 2 as for any voter
  EXPECT_EQ(moments[opened].screen, moments[2].screen);
  EXPECT_EQ(moments[opened + 2].screen, moments[2].screen);
  EXPECT_EQ(moments[opened + 2].spoken, moments[opened].spoken);
  EXPECT_EQ(last(), "Кандидат 2, A2: за.");  // help is off: the key acted
  EXPECT_EQ(said.back().how.words_per_minute, 175);
  EXPECT_EQ(said.back().how.gain_db, -6);
}

TEST_F(Speech, TheLogSaysSpeechWasUsedAndNothingOfWhatItSaid) {
  define_ballot({2}, {"Выборы"});
  open_booth();
  press({star, key::enter, typed('.'), key::esc, key::esc});
  line("4082");
  enter();
  press({key::esc});
  run();
  std::string log = file("vokar.log");
  std::vector<std::string> casts;
  for (std::size_t at = log.find("\"ballot_cast\""); at != std::string::npos; at = log.find("\"ballot_cast\"", at + 1))
    casts.push_back(log.substr(at, log.find('\n', at) - at));
  ASSERT_EQ(casts.size(), 2u);
  EXPECT_NE(casts[0].find("\"voters\":1,\"audio\":true"), std::string::npos) << casts[0];
  EXPECT_EQ(casts[1].find("audio"), std::string::npos) << casts[1];
  EXPECT_NE(log.find("\"event\":\"audio_ready\",\"device\":\"plughw:CARD=Headset\""), std::string::npos);
  // Names as the JSON would hold them (the key's fingerprint may hold A1 by chance), and the words.
  for (const char* never : {"\"A1", "\"A2", "Выборы", "против", "Кандидат", "\"за"})
    EXPECT_EQ(log.find(never), std::string::npos) << never;
  EXPECT_EQ(app::sumno[0][0], 1);
}

// ---- when speech cannot be had --------------------------------------------------------

struct failure_case {
  std::string name;
  audio::fault fault;
  std::string note, why;
};

class SpeechFails : public Speech, public ::testing::WithParamInterface<failure_case> {};

TEST_P(SpeechFails, ANoteBesideTheMenuAndTheBoothOnTheScreen) {
  const failure_case& c = GetParam();
  open_gives = c.fault;
  define_ballot({2}, {"Выборы"});
  run();
  EXPECT_NE(notes().find(c.note), std::string::npos) << notes();
  std::string log = file("vokar.log");
  EXPECT_NE(log.find("\"event\":\"audio_failed\",\"why\":\"" + c.why + "\",\"detail\":\"test: no such device\""),
            std::string::npos)
      << log;
  open_booth();
  press({star, key::enter, key::esc});
  run();
  EXPECT_TRUE(said.empty());
  EXPECT_EQ(app::nvokar, 1);
  EXPECT_EQ(app::sumno[0][0], 1);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SpeechFails,
    ::testing::Values(failure_case{"no device", audio::fault::no_device, "ЗВУКА НЕТ:|устройство не открыто|", "device"},
                      failure_case{"no espeak-ng", audio::fault::no_engine, "ЗВУКА НЕТ:|нет espeak-ng|", "engine"},
                      failure_case{"no Russian voice", audio::fault::no_voice, "ЗВУКА НЕТ:|нет русского голоса|", "voice"}),
    by_name{});

// A headset pulled out during the day: the next voter is not offered
// speech, and the operator is told.
TEST_F(Speech, ADeviceLostIsNotedAtTheNextBooth) {
  define_ballot({2}, {"Выборы"});
  open_booth();
  press({star, key::esc, key::esc});
  line("4082");
  pcm::on_key([] {
    if (app::nvokar == 1) device_gone = true;
  });
  enter();  // the next voter
  press({star, key::esc});
  line("4082");
  run();
  EXPECT_EQ(app::nvokar, 2);  // Esc cast at once: speech was not started
  EXPECT_NE(file("vokar.log").find("\"event\":\"audio_failed\",\"why\":\"lost\""), std::string::npos);
  EXPECT_NE(notes().find("ЗВУКА НЕТ:|устройство отключено|"), std::string::npos) << notes();
}

TEST_F(Speech, ReadyIsNotedBesideTheMenu) {
  run();
  EXPECT_NE(notes().find("Звук готов: клавиша *|"), std::string::npos) << notes();
}

TEST_F(Speech, ABadDeviceNameDoesNotStart) {
  setenv("VOKAR_AUDIO", "hw:0\nrm -rf", 1);
  EXPECT_EQ(run().status, 2);
}

// ---- vokar.say --------------------------------------------------------------------------

struct say_case {
  std::string name;
  std::string file;     // its bytes
  std::string spoken;   // how candidate 1 is said, or "" when the file is refused
  std::string note;     // beside the menu when refused
};

class SayFile : public Speech, public ::testing::WithParamInterface<say_case> {};

TEST_P(SayFile, NamesAreSaidAsItSaysOrItIsRefusedWhole) {
  const say_case& c = GetParam();
  write_file("vokar.say", c.file);
  define_ballot({2}, {"Выборы"});
  std::snprintf(app::kand[0][0], app::name_size, "%s", cp("Петров_П.П.").c_str());
  open_booth();
  press({star, key::down, key::up});
  run();
  if (c.spoken.empty()) {
    EXPECT_NE(notes().find(c.note), std::string::npos) << notes();
    EXPECT_EQ(last(), "Кандидат 1, Петров П.П.: за.");
    EXPECT_NE(file("vokar.log").find("\"event\":\"say_refused\""), std::string::npos);
  } else {
    EXPECT_EQ(last(), "Кандидат 1, " + c.spoken + ": за.");
    EXPECT_EQ(notes().find("vokar.say"), std::string::npos) << notes();
  }
  EXPECT_EQ(said.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SayFile,
    ::testing::Values(
        say_case{"UTF-8", "A2 = А два\nПетров_П.П. = [[p%etr'of]] Пётр Петрович\n", "[[p%etr'of]] Пётр Петрович", ""},
        say_case{"code page 866", cp("Петров_П.П.=Петров Павел\r\n"), "Петров Павел", ""},
        say_case{"a name not on the ballot", "Сидоров = Сидоров\n", "Петров П.П.", ""},
        say_case{"the underscore of a name said as a blank", "", "Петров П.П.", ""},
        say_case{"blank lines", "\n   \nПетров_П.П. = Петр\n\n", "Петр", ""},
        say_case{"a control byte", "Петров_П.П. = Пет\x07ров\n", "", "vokar.say отвергнут|строка 1:|недопустимый символ|"},
        say_case{"a line without =", "A2 = А два\nПетров\n", "", "vokar.say отвергнут|строка 2:|нет знака =|"},
        say_case{"a long line", "Петров_П.П. = " + std::string(300, 'a') + "\n", "",
                 "vokar.say отвергнут|строка 1:|слишком длинная|"},
        say_case{"a letter not in 866", "Петров_П.П. = Pétrov ☃\n", "", "vokar.say отвергнут|строка 1:|знак не из 866|"}),
    by_name{});

}  // namespace
