// The real terminal backend.
#pragma once

namespace pc {
// Runs the program on the terminal and ends the process with its status.
[[noreturn]] void terminal_main(int (*entry)());
}  // namespace pc
