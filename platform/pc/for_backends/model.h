// What the PC model offers a backend: powering it on, the settings a backend
// takes from its surroundings, and closing the streams at the end.
#pragma once

#include <cstddef>

namespace pc {
// Powers the PC on: blank video memory in light grey on black, every cursor
// home, page 0 shown, the console streams opened.
void boot();
// Flushes and closes every stream the program left open.
void close_all_streams();
// A signal (or a failure: 0) ends the program: what it asked to do then
// (at_signal_end), before close_all_streams.
void signal_end(int signal);
// Display service: where the backend keeps page k (4096·k unless moved).
void set_display_base(int page, int base);
// Sets up the printer stream from its setting: a path, "|command",
// "cups:NAME", or nullptr for the CUPS default destination.
void printer_setup(const char* setting);
void printer_close();
// For a backend that keeps the printout itself (the in-memory PC): the
// printer's bytes go to this routine instead of a device; nullptr: to the
// device of the setting.
void printer_capture_to(void (*sink)(const char*, std::size_t));
}  // namespace pc
