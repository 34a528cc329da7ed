// The host terminal as signal handlers see it: its own modes saved at
// start, raw mode, the bytes that give it back, and the child it is lent
// to. A handler can reach nothing else, so this one record lives outside
// the console, and everything here is async-signal-safe unless it says not.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <string_view>

namespace console::host {

// What the signal handlers report to the painter thread.
enum Event : uint8_t {
  kResized = 1,    // SIGWINCH
  kStop = 2,       // SIGTSTP: give the terminal back and stop
  kContinued = 4,  // SIGCONT: take the terminal again and repaint
};

// Saves the terminal's own modes; false when the input is no terminal.
// Not signal-safe: called once at start.
bool save_modes();
// Raw mode for key-by-key input; true when it is in force.
bool enter_raw();
// The terminal's own modes back.
void restore_modes();
bool raw();

// The bytes written to give the terminal back (colours off, cursor shown,
// the shell's screen back). Not signal-safe: set while no handler runs.
void set_give_back(std::string_view bytes);
// Text for standard error once the terminal is given back (the start-up
// warnings, which the full screen hid from view); said once. Not
// signal-safe.
void set_farewell(std::string_view text);
// Writes the give-back bytes and restores the modes, then the farewell. Waits
// briefly for a paint that another thread is writing, so that the bytes do not
// land inside one of its sequences.
void give_back();

// A painter thread writes through this, so that a handler's bytes wait for
// the end of its paint and no paint starts once the program is ending.
// False when nothing may be written any more.
bool begin_paint_write();
void end_paint_write();

// The monotonic clock in milliseconds, as the key decoder and the paint
// schedule are told the time.
uint64_t now_ms();
// Writes all bytes to standard output, as far as it takes them.
void write_out(const char* bytes, size_t size);
// Ends the program as the signal does by its default action.
[[noreturn]] void end_as(int sig);

// The child that has the terminal now (0: none); an ending signal is
// passed on to it and it is waited for before the program ends.
void lend_to(pid_t child);
pid_t child();

// Where SIGTSTP, SIGCONT and SIGWINCH are told (the painter's wake), and
// the telling itself, from their handler, with the process that sent the
// signal (0: the terminal or the kernel).
void set_event_wake(int fd);
void note_event(int sig, pid_t sender);
// Whether the last SIGTSTP is to be passed on to the child: sent to this
// program alone, by its parent (passed on) or from outside the family.
// The family's own stop (a descendant's Ctrl-Z, the terminal's) has
// reached the child already, and a second one could come to it after the
// continue and stop it again. Not signal-safe.
bool stop_for_child();
// The events since the last call, a mask of Event.
uint8_t take_events();
// SIGCONTs seen so far, and their number when the last SIGTSTP came.
int continues();
int stop_asked();
// Stops the process as SIGTSTP does by default, and returns once it is
// continued; at once when a SIGCONT came since continues_before was taken,
// or when the kernel refuses the stop. Not for a signal handler.
void stop_process(int continues_before);

}  // namespace console::host
