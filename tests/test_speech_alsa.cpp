// Speech through the real libraries: espeak-ng's Russian voice into ALSA,
// routed by an asoundrc of this test's own to a file (the file plugin over
// null), whose samples are read back: speech where it is due, silence after
// a cut-in, the rate in the duration and the volume in the RMS.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "speech.h"
#include "vokar.h"

namespace {

constexpr int sample_rate = 22050;  // espeak-ng's
const std::string alsa_dir = "/tmp/vokar-alsa-" + std::to_string(::getpid());
const std::string samples_file = alsa_dir + "/headset.raw";
constexpr const char* device = "headset";

// ALSA reads its configuration once a process: the file is set up before
// any test opens a device, and removed when all are done.
class AlsaToFile : public ::testing::Environment {
 public:
  void SetUp() override {
    ::mkdir(alsa_dir.c_str(), 0700);
    std::ofstream(alsa_dir + "/asoundrc") << "pcm." << device << " {\n  type file\n  slave.pcm { type null }\n  file \""
                                          << samples_file << "\"\n  format \"raw\"\n}\n";
    setenv("ALSA_CONFIG_PATH", (alsa_dir + "/asoundrc").c_str(), 1);
  }
  void TearDown() override {
    std::remove(samples_file.c_str());
    std::remove((alsa_dir + "/asoundrc").c_str());
    ::rmdir(alsa_dir.c_str());
  }
};
const auto* environment = ::testing::AddGlobalTestEnvironment(new AlsaToFile);

std::vector<short> samples() {
  std::ifstream in(samples_file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<short> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<short>(static_cast<unsigned char>(bytes[2 * i]) | (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return out;
}

double ms_of(std::size_t count) { return count * 1000.0 / sample_rate; }

double rms(const std::vector<short>& s, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  if (to > s.size()) to = s.size();
  if (from >= to) return 0;
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

void open_voice() {
  char detail[200];
  ASSERT_EQ(audio::open(device, detail, sizeof detail), audio::fault::none) << detail;
}

// The samples of one utterance spoken to its end.
std::vector<short> spoken(const char* text, audio::tone how) {
  open_voice();
  audio::say(text, how);
  EXPECT_TRUE(audio::wait_said(30000));
  audio::close();
  return samples();
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

constexpr audio::tone normal{175, 0};
constexpr const char* short_text = "Кандидат 3, Петров: против.";
constexpr const char* long_text =
    "Ваш бюллетень. Тема 1 из 3: Ревизионная комиссия. Кандидат 1, Иванов: за. Кандидат 2, Петров: против. "
    "Кандидат 3, Сидоров: воздержался. Тема 2 из 3: Совет. Кандидат 1, Кузнецов: за.";

TEST(SpeechSamples, SpeechWhereItIsDue) {
  std::vector<short> s = spoken(short_text, normal);
  EXPECT_GT(ms_of(s.size()), 700);
  EXPECT_LT(ms_of(s.size()), 5000);
  EXPECT_GT(rms(s), 500);
}

TEST(SpeechSamples, SevenRatesFromHalfToDoubleSpeed) {
  const int steps[7] = {88, 110, 139, 175, 220, 278, 350};
  double duration[7];
  for (int i = 0; i < 7; ++i) duration[i] = ms_of(spoken(short_text, {steps[i], 0}).size());
  for (int i = 1; i < 7; ++i) EXPECT_LT(duration[i], duration[i - 1]) << "step " << i;
  EXPECT_GT(duration[0] / duration[3], 1.5);
  EXPECT_LT(duration[0] / duration[3], 2.5);
  EXPECT_GT(duration[6] / duration[3], 0.35);
  EXPECT_LT(duration[6] / duration[3], 0.75);
}

TEST(SpeechSamples, VolumeStepsOfSixDecibels) {
  const int gains[] = {0, -6, -12, -30};
  double level[4];
  for (int i = 0; i < 4; ++i) level[i] = rms(spoken(short_text, {175, gains[i]}));
  EXPECT_NEAR(level[1] / level[0], 0.501, 0.02);
  EXPECT_NEAR(level[2] / level[0], 0.251, 0.02);
  EXPECT_NEAR(level[3] / level[0], 0.0316, 0.005);
}

// A cut-in stops the samples at once: what reached the device is no more
// than what was due by then, and nothing follows.
TEST(SpeechSamples, SilenceAfterACutIn) {
  double whole = ms_of(spoken(long_text, normal).size());
  ASSERT_GT(whole, 4000);
  open_voice();
  audio::say(long_text, normal);
  sleep_ms(400);
  audio::hush();
  EXPECT_TRUE(audio::wait_said(1000));
  std::size_t at_cut = samples().size();
  sleep_ms(500);
  EXPECT_EQ(samples().size(), at_cut);
  EXPECT_GT(ms_of(at_cut), 100);
  EXPECT_LT(ms_of(at_cut), 400 + 80 + 200);  // the lead kept ahead of the clock, and slack
  // The next utterance is spoken whole after it.
  audio::say(short_text, normal);
  EXPECT_TRUE(audio::wait_said(10000));
  audio::close();
  EXPECT_GT(ms_of(samples().size() - at_cut), 700);
  EXPECT_GT(rms(samples(), at_cut), 500);
}

// Keys held down: each utterance takes the place of the one before, and
// only the last is heard to its end. Of each one cut in on, no more reaches
// the device than was due by the next key and the lead the device is kept
// ahead of the clock (a device drops that lead at the cut; this file keeps
// it). Queued, the 30 would take more than a minute.
TEST(SpeechSamples, NothingQueuesBehindAHeldKey) {
  std::vector<short> alone = spoken("Кандидат 30, Петров: за.", normal);
  open_voice();
  char text[64];
  constexpr int keys = 30, repeat_ms = 30, lead_ms = 80, chunk_ms = 50;
  for (int k = 1; k <= keys; ++k) {
    std::snprintf(text, sizeof text, "Кандидат %d, Петров: за.", k);
    audio::say(text, normal);
    sleep_ms(repeat_ms);
  }
  EXPECT_TRUE(audio::wait_said(10000));
  audio::close();
  std::vector<short> s = samples();
  ASSERT_GE(s.size(), alone.size());
  EXPECT_LT(ms_of(s.size() - alone.size()), (keys - 1) * (repeat_ms + lead_ms + chunk_ms));
  // The end is the last utterance whole: as long and as loud as alone (the
  // voice's phase runs on from the cut, so the samples themselves differ).
  EXPECT_NEAR(rms(s, s.size() - alone.size()) / rms(alone), 1.0, 0.15);
}

// Standard error is the voter's screen: the fault is told in the detail,
// and nothing is written there.
TEST(SpeechSamples, ADeviceThatCannotBeOpened) {
  char detail[200];
  const std::string errors = alsa_dir + "/stderr";
  int kept = ::dup(2);
  std::FILE* to = std::fopen(errors.c_str(), "w");
  ::dup2(::fileno(to), 2);
  audio::fault f = audio::open("nosuchdevice", detail, sizeof detail);
  ::dup2(kept, 2);
  ::close(kept);
  std::fclose(to);
  std::ifstream written(errors);
  std::string said((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  std::remove(errors.c_str());
  EXPECT_EQ(said, "");
  EXPECT_EQ(f, audio::fault::no_device);
  EXPECT_NE(std::string(detail).find("nosuchdevice"), std::string::npos) << detail;
  EXPECT_FALSE(audio::is_open());
}

// ---- the whole program, speaking through ALSA -----------------------------------------

std::vector<std::string> heard;
void hear(const char* utf8, audio::tone) { heard.push_back(utf8); }

class SpokenBooth : public harness::Program {
 protected:
  void SetUp() override {
    heard.clear();
    audio::heard = hear;
    Program::SetUp();
    setenv("VOKAR_AUDIO", device, 1);
  }
  void TearDown() override {
    Program::TearDown();
    audio::heard = nullptr;
    unsetenv("VOKAR_AUDIO");
  }
};

TEST_F(SpokenBooth, TheStarThenAMoveIsHeardInTheHeadphones) {
  using namespace harness;
  double alone = ms_of(spoken("Кандидат 2, A2: за.", normal).size());
  std::remove(samples_file.c_str());
  heard.clear();
  define_ballot({3}, {"Выборы"});
  down();
  enter();
  press({typed('*')});
  pcm::key('2');
  run();
  ASSERT_TRUE(audio::is_open());
  EXPECT_TRUE(audio::wait_said(10000));
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[1], "Кандидат 2, A2: за.");
  std::vector<short> s = samples();
  // The first words were cut in on at once; the move is heard whole.
  EXPECT_GT(ms_of(s.size()), alone - 50);
  EXPECT_LT(ms_of(s.size()), alone + 300);
  EXPECT_GT(rms(s, s.size() / 2), 300);
}

// The rate from the keypad's 7 alone, as the voter hears it: "where am I"
// said at each step the key goes round, from the normal one through double
// speed to half and back, each played whole before the next key (the words
// before it, the first ones and the rate's, are cut short to save the time).
TEST_F(SpokenBooth, TheKeypadSevenGoesRoundTheRatesInTheSamples) {
  using namespace harness;
  define_ballot({1}, {"Выборы"});
  down();
  enter();
  std::vector<std::size_t> at_key;  // the samples written before each key is read
  pcm::on_key([&] {
    if (at_key.size() >= 3 && at_key.size() % 2 == 1) audio::hush();  // a "where" is next
    EXPECT_TRUE(audio::wait_said(30000)) << "before key " << at_key.size();
    at_key.push_back(samples().size());
  });
  press({typed('*'), typed('5')});
  for (int i = 0; i < 7; ++i) press({typed('7'), typed('5')});
  run();
  pcm::on_key(nullptr);
  ASSERT_TRUE(audio::wait_said(30000));
  at_key.push_back(samples().size());
  ASSERT_GE(at_key.size(), 18u);
  ASSERT_EQ(heard.size(), 16u);
  const std::string where = "Тема 1 из 1: Выборы. Кандидат 1 из 1, A1: за.";
  const int step_of[8] = {4, 5, 6, 7, 1, 2, 3, 4};
  double duration[8];
  for (int k = 0; k < 8; ++k) {
    std::size_t key = 3 + 2 * k;  // the menu's two, the star, then 5 after each 7
    duration[k] = ms_of(at_key[key + 1] - at_key[key]);
    ASSERT_EQ(heard[1 + 2 * k], where) << "step " << step_of[k];
    if (k > 0) {
      EXPECT_EQ(heard[2 * k].rfind("Скорость " + std::to_string(step_of[k]) + " из 7.", 0), 0u) << heard[2 * k];
    }
  }
  for (int k : {1, 2, 3}) EXPECT_LT(duration[k], duration[k - 1]) << "step " << step_of[k];
  for (int k : {5, 6, 7}) EXPECT_LT(duration[k], duration[k - 1]) << "step " << step_of[k];
  EXPECT_GT(duration[4] / duration[0], 1.5);  // half speed
  EXPECT_LT(duration[4] / duration[0], 2.5);
  EXPECT_GT(duration[3] / duration[0], 0.35);  // double
  EXPECT_LT(duration[3] / duration[0], 0.75);
  EXPECT_NEAR(duration[7] / duration[0], 1.0, 0.1);  // round to the normal rate again
}

}  // namespace
