// The scan codes of the PC keyboard's extended keys: what getch gives after
// the 0 that announces one. The terminal's key decoder produces them too.
#pragma once

namespace pc::scan {
constexpr int up = 72, down = 80, left = 75, right = 77, pgup = 73, pgdn = 81;
constexpr int home = 71, end = 79, ins = 82, del = 83;
constexpr int ctrl_left = 115, ctrl_right = 116;
constexpr int f1 = 59, f10 = 68, f11 = 133, f12 = 134;
}  // namespace pc::scan
