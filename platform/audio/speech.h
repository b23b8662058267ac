// Speech through headphones: text in UTF-8 spoken by espeak-ng's Russian
// voice, its samples played by the program itself through ALSA on the
// device the operator names. Both libraries are loaded with dlopen when
// speech is opened, never before: a machine without it keeps its memory and
// its first screen. One utterance at a time: a new one, or hush, stops the
// one being spoken at once, and nothing queues behind it.
#pragma once

namespace audio {

enum class fault : short {
  none,
  no_engine,  // libespeak-ng could not be loaded, or would not start
  no_voice,   // it has no Russian voice (espeak-ng-data)
  no_device,  // libasound could not be loaded, or the device not opened
};

// How one utterance is spoken.
struct tone {
  int words_per_minute;  // 80 to 450; the speed changes, the pitch does not
  int gain_db;           // 0 as the engine speaks, below 0 quieter
};

// What speaks. The real one is espeak-ng into ALSA; a test puts its own in
// `speaker` before opening.
struct voice {
  fault (*open)(const char* device, char* detail, int detail_size);
  void (*say)(const char* utf8, tone how);
  void (*hush)();
  bool (*wait_said)(int ms);
  void (*close)();
  bool (*lost)();  // the device stopped taking samples (unplugged)
};
extern const voice espeak_alsa;
extern voice speaker;

// Loads the libraries, the Russian voice and opens the ALSA device; on a
// fault, detail says why in the libraries' own words (UTF-8).
fault open(const char* device, char* detail, int detail_size);
bool is_open();
// Speaks the text in place of whatever is being spoken.
void say(const char* utf8, tone how);
// Stops what is being spoken, at once.
void hush();
// True once everything said has been played; false when ms passed first.
bool wait_said(int ms);
void close();
// True once the device has stopped taking samples, as a headset pulled out
// does: nothing is heard from then on.
bool device_lost();

// Every text given to say, as given, before it is spoken: for tests.
extern void (*heard)(const char* utf8, tone how);

// The steady clock's time (ns) when the first sample of the latest
// utterance was written to the device; 0 until one is. For the benchmarks.
long long first_sample_ns();

}  // namespace audio
