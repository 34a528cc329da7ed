// The program's signals, in one place. A handler only records what came
// and wakes the main thread, which ends the program in order at its next
// safe point: the child ended and waited for, every unfinished file
// removed (those inside images too), the terminal given back, then the
// signal's own end. Should the main thread not come to it in time, or a
// second ending signal come, the end is made from the handler with only
// what a handler may do (host files unlinked, the terminal given back).
#pragma once

namespace platform::signals {

// Installs the handlers; once per program, after the console is open. A
// signal that is ignored (nohup) stays ignored.
void install();

// SIGTSTP, SIGCONT and SIGWINCH are told to the console's painter through
// the host terminal's record; without this they keep their default
// actions.
void tell_terminal_events();
// SIGTSTP's default action for a stop the program makes itself, and the
// handler again once it is continued.
void default_stop();
void catch_stop();

// Readable once an ending signal has come, for a main-thread wait to
// watch beside its input.
int wake_fd();
// The ending signal that came and is not yet acted on; 0 for none.
int pending();
// At a safe point of the main thread: ends the program when an ending
// signal came.
void end_if_pending();
// The same for a wait that saw wake_fd readable: what woke it is taken,
// so that a wake with nothing pending (a forked copy's) does not wake it
// again.
void woken();
// While held, SIGINT (Ctrl-C typed while no key is read raw) ends nothing:
// it is kept for take_interrupt, as a Ctrl-C key is kept for a break check.
void hold_interrupts(bool held);
// Whether a SIGINT came while held, since the last call.
bool take_interrupt();
// Ends the program in order as sig would; the main thread only.
[[noreturn]] void end_program(int sig);
// The console's shutdown (last paint, terminal given back), run by an
// orderly end before the signal's own.
void on_end(void (*shutdown)());

}  // namespace platform::signals
