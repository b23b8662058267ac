// What each backend supplies to the PC model: the device behind the screen,
// the keyboard, the speaker, the passing of time and the end of the process.
#pragma once

#include <cstddef>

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
void present();
void pause(unsigned seconds);
void beep();
// The terminal's scrollback erased, where it keeps one, once the screen is drawn.
void erase_scrollback();
// Called once the streams are flushed and closed.
[[noreturn]] void end(int status);

}  // namespace pc::backend

namespace pc {
// Powers the PC on: blank video memory in light grey on black, every cursor
// home, page 0 shown, the console streams opened.
void boot();
// Flushes and closes every stream the program left open.
void close_all_streams();
// Display service: where the backend keeps page k (4096·k unless moved).
void set_display_base(int page, int base);
// Sets up the printer stream from its setting: a path, "|command",
// "cups:NAME", or nullptr for the CUPS default destination.
void printer_setup(const char* setting);
void printer_close();
}  // namespace pc

namespace pc {
// Thrown by the in-memory backend when its script of keys has run out.
struct keys_exhausted {};
}  // namespace pc

namespace pc {
// Tests: the printer's bytes go to this routine instead of a device.
void printer_capture_to(void (*sink)(const char*, std::size_t));
}  // namespace pc
