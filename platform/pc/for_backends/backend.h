// What each backend supplies to the PC model: the device behind the screen,
// the keyboard, the speaker, the passing of time and the end of the process.
// What the model offers a backend in return is in model.h.
#pragma once

namespace pc::backend {

struct key {
  int code;       // a character 0 to 255, or the scan code of an extended key
  bool extended;  // getch gives 0 first, then the scan code
  bool ctrl;      // a Ctrl key was held
};

// Waits for one key; the screen is presented first, so that what the program
// painted is seen while it waits.
key read_key();
// Waits at most ms milliseconds for a key (0: takes only one already typed);
// true with the key in k. The screen is presented first and signals are
// acted on meanwhile, as in read_key.
bool read_key_within(int ms, key& k);
// The same while work runs beside the keys (pc::beside_keys): the in-memory
// PC's clock does not move, and it gives only keys typed with a time limit
// already passed, as keys typed ahead of that work.
bool read_key_beside(int ms, key& k);
void pause(unsigned seconds);
// Waits ms milliseconds, the screen presented first; every key typed before
// the wait or during it is read and dropped.
void drop_keys_for(int ms);
void beep();
// The screen presented now, without waiting for anything.
void present();
// The terminal's scrollback erased, where it keeps one, once the screen is drawn.
void erase_scrollback();
// Called once the streams are flushed and closed.
[[noreturn]] void end(int status);

}  // namespace pc::backend

namespace pc {
// Thrown by read_key of a backend whose keys can run out (the in-memory
// PC's script). The model's line input takes it as the end of the input
// rather than let it through the C library's stream calls.
struct keys_exhausted {};
}  // namespace pc
