#pragma once
// The one rule of every window procedure and subclass procedure: no exception leaves it.
// What escapes a handler goes to the reporter the layer above installs (the form layer
// shows it in its error box); without one, to the debugger output.

#include "win32/WinApi.h"

#include <exception>
#include <string_view>

namespace tessik::win32 {

// Receives an exception that reached a window procedure; `error` is null for one that is
// not a std::exception. Runs inside the procedure, so it must not throw.
using EscapeReporter = void (*)(const std::exception* error) noexcept;

// Installs `reporter` (null: ReportToDebugger) and returns the one installed before.
EscapeReporter SetEscapeReporter(EscapeReporter reporter) noexcept;
void ReportEscaped(const std::exception* error) noexcept;
// The reporter while none is installed: the message to the debugger output.
void ReportToDebugger(const std::exception* error) noexcept;

// The debugger output (OutputDebugString), for what has nowhere else to go.
void WriteDebugOutput(std::string_view text) noexcept;

// Runs `handler` and returns its result; after an exception, reports it and returns `fallback`.
template <class F>
LRESULT Guarded(F&& handler, LRESULT fallback = 0) noexcept {
  try {
    return handler();
  } catch (const std::exception& error) {
    ReportEscaped(&error);
  } catch (...) {
    ReportEscaped(nullptr);
  }
  return fallback;
}

}  // namespace tessik::win32
