// The PC keyboard's codes, as getch gives them: what the program, the PC
// model and the terminal's key decoder all speak.
#pragma once

namespace pc {

// The scan codes of the extended keys, the second code getch gives for them.
namespace scan {
constexpr int up = 72, down = 80, left = 75, right = 77, pgup = 73, pgdn = 81;
constexpr int home = 71, end = 79, ins = 82, del = 83;
constexpr int ctrl_left = 115, ctrl_right = 116, ctrl_home = 119, ctrl_end = 117;
constexpr int ctrl_pgup = 132, ctrl_pgdn = 118;
constexpr int f1 = 59, f2 = 60, f3 = 61, f4 = 62, f5 = 63, f6 = 64, f7 = 65, f8 = 66, f9 = 67, f10 = 68;
constexpr int f11 = 133, f12 = 134;
// With Shift and with Ctrl, F1 to F10 run on from F1's code as they do alone.
constexpr int shift_f1 = 84, shift_f11 = 135, shift_f12 = 136;
constexpr int ctrl_f1 = 94, ctrl_f11 = 137, ctrl_f12 = 138;
constexpr int shift_tab = 15, ctrl_2 = 3;
}  // namespace scan

// The plain keys the program acts on, as getch gives them. The menus read
// the scan code after an extended key's 0 as a key of its own, so that the
// character of the same number acts as that key: capital H (72) as Up.
namespace key {
constexpr int backspace = 8, enter = 13, esc = 27;
}  // namespace key

}  // namespace pc
