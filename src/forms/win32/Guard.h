#pragma once
// The one rule of every window procedure and subclass procedure here: no exception
// leaves it. Whatever escapes is shown in the application's error box.

#include "forms/win32/WinApi.h"

#include <exception>

#include "forms/Application.h"

namespace forms::win32 {

inline void ReportEscaped(const std::exception* error) noexcept {
  try {
    if (!forms::Application) return;  // no error box without an application; nothing to show it in
    if (error) forms::Application->ShowException(*error);
    else forms::Application->ShowUnknownException();
  } catch (...) {
    // Showing the error failed as well (out of memory); the window procedure still returns.
  }
}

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

}  // namespace forms::win32
