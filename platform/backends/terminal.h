// The real terminal backend.
#pragma once

namespace term {
struct frame;
}

namespace pc {
// Runs the program on the terminal and ends the process with its status.
[[noreturn]] void terminal_main(int (*entry)());
// The shown page as it stands in video memory, for the renderer.
void take_frame(term::frame& f);
}  // namespace pc
