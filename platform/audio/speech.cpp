// espeak-ng's samples played through ALSA, from a speaker thread of its own
// so that the key loops never wait for speech; loaded with dlopen.
#include "speech.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <espeak-ng/speak_lib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace audio {
namespace {

// ---- The libraries, as dlsym finds them ---------------------------------------

struct espeak_calls {
  decltype(&espeak_Initialize) initialize;
  decltype(&espeak_SetSynthCallback) set_callback;
  decltype(&espeak_SetVoiceByName) set_voice;
  decltype(&espeak_SetParameter) set_parameter;
  decltype(&espeak_Synth) synth;
  decltype(&espeak_Cancel) cancel;
};

struct alsa_calls {
  decltype(&snd_pcm_open) open;
  decltype(&snd_pcm_nonblock) nonblock;
  decltype(&snd_pcm_set_params) set_params;
  decltype(&snd_pcm_writei) writei;
  decltype(&snd_pcm_recover) recover;
  decltype(&snd_pcm_drop) drop;
  decltype(&snd_pcm_drain) drain;
  decltype(&snd_pcm_prepare) prepare;
  decltype(&snd_pcm_close) close;
  decltype(&snd_strerror) strerror;
  decltype(&snd_lib_error_set_handler) set_error_handler;
};

void* espeak_library = nullptr;
void* alsa_library = nullptr;
espeak_calls es{};
alsa_calls al{};

template <typename F>
bool find(void* library, const char* name, F& into) {
  into = reinterpret_cast<F>(dlsym(library, name));
  return into != nullptr;
}

// A library once loaded stays loaded for the run: a second opening finds it,
// and nothing it keeps (ALSA's configuration, espeak-ng's dictionary) is
// ever left pointing into code that is gone.
bool load_espeak(char* detail, int size) {
  if (espeak_library != nullptr) return true;
  espeak_library = dlopen("libespeak-ng.so.1", RTLD_NOW | RTLD_LOCAL);
  if (espeak_library == nullptr) {
    std::snprintf(detail, size, "%s", dlerror());
    return false;
  }
  bool all = find(espeak_library, "espeak_Initialize", es.initialize) &&
             find(espeak_library, "espeak_SetSynthCallback", es.set_callback) &&
             find(espeak_library, "espeak_SetVoiceByName", es.set_voice) &&
             find(espeak_library, "espeak_SetParameter", es.set_parameter) &&
             find(espeak_library, "espeak_Synth", es.synth) &&
             find(espeak_library, "espeak_Cancel", es.cancel);
  if (!all) {
    std::snprintf(detail, size, "libespeak-ng.so.1 lacks a function of speak_lib.h");
    dlclose(espeak_library);
    espeak_library = nullptr;
  }
  return all;
}

bool load_alsa(char* detail, int size) {
  if (alsa_library != nullptr) return true;
  alsa_library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (alsa_library == nullptr) {
    std::snprintf(detail, size, "%s", dlerror());
    return false;
  }
  bool all = find(alsa_library, "snd_pcm_open", al.open) && find(alsa_library, "snd_pcm_nonblock", al.nonblock) &&
             find(alsa_library, "snd_pcm_set_params", al.set_params) &&
             find(alsa_library, "snd_pcm_writei", al.writei) && find(alsa_library, "snd_pcm_recover", al.recover) &&
             find(alsa_library, "snd_pcm_drop", al.drop) && find(alsa_library, "snd_pcm_drain", al.drain) &&
             find(alsa_library, "snd_pcm_prepare", al.prepare) && find(alsa_library, "snd_pcm_close", al.close) &&
             find(alsa_library, "snd_strerror", al.strerror) &&
             find(alsa_library, "snd_lib_error_set_handler", al.set_error_handler);
  if (!all) {
    std::snprintf(detail, size, "libasound.so.2 lacks a function of the PCM interface");
    dlclose(alsa_library);
    alsa_library = nullptr;
  }
  return all;
}


// ---- The speaker thread -----------------------------------------------------------

// Enough for the review of a whole ballot: 4 topics of 32 candidates.
constexpr int most_text = 24 * 1024;
// The device is kept at most this far ahead of the clock: what a cut-in
// can still let through, and no more, whatever the device buffers.
constexpr int lead_ms = 80;
constexpr unsigned device_latency_us = 50000;

snd_pcm_t* pcm = nullptr;
int sample_rate = 0;
std::thread worker;
std::mutex lock;
std::condition_variable wake;

// Shared with the thread, under `lock`.
char pending[most_text];
bool has_pending = false;
tone pending_tone{};
// The thread is in an utterance: only it sets this, so that a hush before
// it took the text leaves nothing that looks like speech.
bool speaking = false;
bool quitting = false;
// Raised by every say and hush: the utterance being spoken sees it change
// and stops.
std::atomic<unsigned> generation{0};
std::atomic<long long> first_sample{0};
std::atomic<bool> lost{false};

// The thread's own.
char text[most_text];
unsigned spoken_generation = 0;
int gain_q15 = 32768;
long long written = 0;  // samples of this utterance written
std::chrono::steady_clock::time_point started;
bool cut = false;

long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool cut_in() { return generation.load() != spoken_generation; }

long long ahead_ms() {
  long long played_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  return written * 1000 / sample_rate - played_ms;
}

// Waits until the device is at most `lead` ahead; false on a cut-in.
bool keep_pace(long long lead) {
  while (ahead_ms() > lead) {
    if (cut_in()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  return !cut_in();
}

bool write_samples(const short* samples, int count) {
  while (count > 0) {
    snd_pcm_sframes_t n = al.writei(pcm, samples, static_cast<snd_pcm_uframes_t>(count));
    if (n < 0) {
      if (al.recover(pcm, static_cast<int>(n), 1) < 0) return false;
      continue;
    }
    samples += n;
    count -= static_cast<int>(n);
  }
  return true;
}

int on_samples(short* wav, int count, espeak_EVENT*) {
  if (cut_in()) {
    cut = true;
    return 1;
  }
  if (wav == nullptr || count <= 0) return 0;
  short scaled[1024];
  while (count > 0) {
    int piece = count < 1024 ? count : 1024;
    for (int i = 0; i < piece; ++i) scaled[i] = static_cast<short>((wav[i] * gain_q15) >> 15);
    if (written == 0) {
      started = std::chrono::steady_clock::now();
      first_sample.store(now_ns());
    }
    if (!keep_pace(lead_ms)) {
      cut = true;
      return 1;
    }
    if (!write_samples(scaled, piece)) {
      lost.store(true);
      return 1;
    }
    written += piece;
    wav += piece;
    count -= piece;
  }
  return 0;
}

void speak_one(tone how) {
  es.set_parameter(espeakRATE, how.words_per_minute, 0);
  // 10^(dB/20) a decibel at a time: the program links no libm.
  double gain = 1.0;
  for (int db = how.gain_db; db < 0; ++db) gain *= 0.8912509381337456;
  gain_q15 = static_cast<int>(32768.0 * gain + 0.5);
  written = 0;
  cut = false;
  es.synth(text, std::strlen(text) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
  if (!cut && written > 0) cut = !keep_pace(0);  // played to its end unless cut in on
  if (cut) {
    es.cancel();  // nothing of the text cut in on is left for the next one
    al.drop(pcm);
  } else {
    al.drain(pcm);
  }
  al.prepare(pcm);
}

void speaker_loop() {
  std::unique_lock<std::mutex> held(lock);
  for (;;) {
    wake.wait(held, [] { return has_pending || quitting; });
    if (quitting) return;
    std::memcpy(text, pending, sizeof text);
    tone how = pending_tone;
    has_pending = false;
    speaking = true;
    spoken_generation = generation.load();
    held.unlock();
    speak_one(how);
    held.lock();
    speaking = false;
    wake.notify_all();
  }
}

void real_close();
void real_close_at_exit() { real_close(); }

// ---- The real voice -------------------------------------------------------------

// The libraries write their complaints to standard error, which is the
// voter's screen: ALSA's go to this instead (the fault's detail says why),
// and espeak-ng's start, which prints its own, has standard error on
// /dev/null meanwhile.
void alsa_quiet(const char*, int, const char*, int, const char*, ...) {}

struct stderr_silenced {
  int kept = ::dup(2);
  stderr_silenced() {
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0 && kept >= 0) ::dup2(null, 2);
    if (null >= 0) ::close(null);
  }
  ~stderr_silenced() {
    if (kept < 0) return;
    ::dup2(kept, 2);
    ::close(kept);
  }
};

fault real_open(const char* device, char* detail, int size) {
  if (!load_espeak(detail, size)) return fault::no_engine;
  // espeak-ng is started once a run and never terminated: started again
  // after espeak_Terminate, it waits forever on its own thread.
  if (sample_rate <= 0) {
    stderr_silenced quiet;
    sample_rate = es.initialize(AUDIO_OUTPUT_SYNCHRONOUS, 20, nullptr, espeakINITIALIZE_DONT_EXIT);
  }
  if (sample_rate <= 0) {
    std::snprintf(detail, size, "espeak-ng could not start: its data (espeak-ng-data) is missing");
    return fault::no_engine;
  }
  bool russian = false;
  {
    stderr_silenced quiet;
    russian = es.set_voice("ru") == EE_OK;
  }
  if (!russian) {
    std::snprintf(detail, size, "espeak-ng has no Russian voice \"ru\"");
    return fault::no_voice;
  }
  es.set_callback(on_samples);
  es.set_parameter(espeakVOLUME, 100, 0);
  if (!load_alsa(detail, size)) return fault::no_device;
  al.set_error_handler(alsa_quiet);
  // Opening never waits for a device another program holds. What ALSA's
  // plugins load (a sound server's client) prints its own complaints.
  int e = 0;
  {
    stderr_silenced quiet;
    e = al.open(&pcm, device, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (e >= 0) e = al.nonblock(pcm, 0);
    if (e >= 0)
      e = al.set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                        static_cast<unsigned>(sample_rate), 1, device_latency_us);
  }
  if (e < 0) {
    std::snprintf(detail, size, "%s: %s", device, al.strerror(e));
    if (pcm != nullptr) al.close(pcm);
    pcm = nullptr;
    return fault::no_device;
  }
  quitting = false;
  has_pending = speaking = false;
  lost.store(false);
  worker = std::thread(speaker_loop);
  // The thread is joined before the process's statics go, however it ends.
  static bool joined_at_exit = std::atexit(real_close_at_exit) == 0;
  (void)joined_at_exit;
  return fault::none;
}

void real_say(const char* utf8, tone how) {
  std::lock_guard<std::mutex> held(lock);
  std::snprintf(pending, sizeof pending, "%s", utf8);
  pending_tone = how;
  has_pending = true;
  first_sample.store(0);
  ++generation;
  wake.notify_all();
}

void real_hush() {
  std::lock_guard<std::mutex> held(lock);
  has_pending = false;
  ++generation;
  wake.notify_all();
}

bool real_wait_said(int ms) {
  std::unique_lock<std::mutex> held(lock);
  return wake.wait_for(held, std::chrono::milliseconds(ms), [] { return !speaking && !has_pending; });
}

void real_close() {
  if (!worker.joinable()) return;
  {
    std::lock_guard<std::mutex> held(lock);
    quitting = true;
    has_pending = false;
    ++generation;
    wake.notify_all();
  }
  if (worker.joinable()) worker.join();
  if (pcm != nullptr) al.close(pcm);
  pcm = nullptr;
}

bool real_lost() { return lost.load(); }

bool opened = false;

}  // namespace

const voice espeak_alsa{real_open, real_say, real_hush, real_wait_said, real_close, real_lost};
voice speaker = espeak_alsa;
void (*heard)(const char* utf8, tone how) = nullptr;

fault open(const char* device, char* detail, int detail_size) {
  if (opened) return fault::none;
  if (detail_size > 0) detail[0] = 0;
  fault f = speaker.open(device, detail, detail_size);
  opened = f == fault::none;
  return f;
}

bool is_open() { return opened; }

void say(const char* utf8, tone how) {
  if (heard != nullptr) heard(utf8, how);
  if (opened) speaker.say(utf8, how);
}

void hush() {
  if (opened) speaker.hush();
}

bool wait_said(int ms) { return !opened || speaker.wait_said(ms); }

void close() {
  if (!opened) return;
  speaker.close();
  opened = false;
}

bool device_lost() { return opened && speaker.lost(); }

long long first_sample_ns() { return first_sample.load(); }

}  // namespace audio
