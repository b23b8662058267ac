// The in-memory PC: a script of keys in, and everything the program did
// readable back. Tests run the whole program over it.
#pragma once

#include <functional>
#include <string>

namespace pcm {

// A new machine: no keys, no beeps, no pauses, no printout, the default
// page bases, the printer captured in memory.
void reset();

// The keyboard script.
void key(int code);                     // a plain key, 0 to 255
void ext(int scan, bool ctrl = false);  // an extended key: 0, then the scan code
void keys(const std::string& bytes);    // each byte a plain key
// A plain key typed while the program waits with a time limit (the printer
// at work), once ms milliseconds of such waiting have passed. The keys
// above are typed only when the program asks for one with getch; a wait
// with a time limit never sees them.
void key_after(int ms, int code);
void ext_after(int ms, int scan);
// Keys typed with key_after(0, ...) or ext_after(0, ...) are also typed
// ahead of work beside the keys (pc::beside_keys): taken before it ends.

// Before the run: where the display services keep a page.
void move_page(int page, int base);
// Powers the machine on as a run does, pages moved, without running a
// program: for the screen library's own tests.
void power_on();
// Before the run: a real printer setting instead of the in-memory capture.
void printer_setting(const std::string& setting);
// Before the run: the printer setting left unset (the CUPS default).
void printer_unset();
// Called before every key is read, to look at the screen at that moment.
void on_key(std::function<void()> observer);
// Called at the end of every pause, to look at what the pause showed.
void on_pause(std::function<void()> observer);
// Called whenever the machine's clock moves on in a wait with a time limit,
// with the milliseconds it moved: to look at the screen meanwhile, or to let
// real time pass for a real printer. The clock takes no real time itself.
void on_wait(std::function<void(int ms)> observer);

enum class ending { returned, exited, keys_ran_out };
struct outcome {
  ending how;
  int status;  // main's result, or the exit status
};
// Powers the machine on and runs the program until it returns, exits or
// has read every key of the script.
outcome run(int (*entry)());

// What the program left behind, through the display's own page bases.
unsigned char ch(int page, int row, int col);
unsigned char attr(int page, int row, int col);
std::string text(int page, int row, int col = 0, int count = 80);  // code page 866 bytes
int beeps();
// How often the program asked for the scrollback to be erased.
int scrollback_erasures_asked();
unsigned paused_seconds();
std::string printed();
std::size_t keys_left();
// Milliseconds the program spent in waits with a time limit.
long waited_ms();

}  // namespace pcm
