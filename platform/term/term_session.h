// The terminal session: the terminal's modes while the program runs, the
// signals that resize, continue or end it, and giving the terminal back as
// it was found, however the program ends.
#pragma once

#include "term_render.h"

namespace term {

// Before anything is drawn: what restoring the terminal will send, and a
// handler that restores it should the program fail. on_ending is called
// before the terminal is given back when a signal or a failure ends the
// program (the program's files closed, say), with the signal, or 0 for a
// failure; nullptr: nothing to do.
void prepare(const caps& tc, void (*on_ending)(int signal));
// On the first call: raw mode, the full-screen mode and the signal
// handlers; the screen is attached to standard output.
void begin(screen& s);
// Whether the terminal is in the program's hands.
bool active();
// Readable when a signal has come: waits include it so as to wake up.
int signal_fd();
// Acts on the signals that came: a new size, a continue after a stop, or
// an end (on_ending called and the terminal restored first).
void handle_signals(screen& s);
// What handle_signals does to the screen after a continue (the full-screen
// mode asked for again, whatever the terminal shows unknown) and after a
// resize (the new size, the scrollback to erase with the next drawing).
void taken_back(screen& s);
void resize_to(screen& s, int rows, int cols);
// The terminal has gone away: ends the program as a hang-up does.
[[noreturn]] void hang_up();
// Gives the terminal back as it was found.
void finish();

// Asks for the terminal's scrollback to be erased once the next present has
// drawn (at a lock; after a resize it is asked for here), so that no screen
// of the booth can be scrolled back to.
void erase_scrollback_soon();
// Brings the terminal up to f and then, when it is due, erases the
// scrollback: after the drawing, so that it also takes what a clear there
// pushed. Where the erase blanks the screen too (the Linux console), f is
// drawn whole, the erase sent right after its clear, for what a first screen
// costs. False when the terminal could not be written.
bool show(screen& s, const frame& f);

}  // namespace term
