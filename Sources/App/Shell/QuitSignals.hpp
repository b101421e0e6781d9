#pragma once

// A quit signal (SIGTERM, SIGINT, SIGHUP) always ends the application. The
// handler only writes a byte to a pipe that the main loop watches; the first
// signal starts the quit, later ones find it under way and start nothing. A
// deadline armed by the first signal, or when the main loop has ended, bounds the
// rest: a teardown that hangs is cut off, never waited for.

#include <chrono>

namespace quandrel::QuitSignals {

// The longest a quit may take once a signal came or the main loop ended.
constexpr std::chrono::seconds quitDeadline{15};

// Installs the handlers and starts the (idle) deadline thread; the pipe's read end,
// or -1 when no pipe could be made (the signals then keep their default action).
int install();

// Empties the pipe; true when a signal had come.
bool drain();

// True exactly once per process: the caller that gets true runs the quit.
bool beginQuit();

// Arms the deadline (once; a later call keeps the first). When it passes, the
// process ends with `status` whatever it is doing.
void armDeadline(std::chrono::milliseconds limit, int status);

} // namespace quandrel::QuitSignals
