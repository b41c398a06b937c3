#include "win32/WindowGuard.h"

#include <atomic>
#include <string>

#include "win32/Utf16.h"

namespace tessik::win32 {

namespace {

std::atomic<EscapeReporter> installed{nullptr};

}  // namespace

EscapeReporter SetEscapeReporter(EscapeReporter reporter) noexcept { return installed.exchange(reporter); }

void ReportEscaped(const std::exception* error) noexcept {
  const EscapeReporter reporter = installed.load();
  (reporter ? reporter : &ReportToDebugger)(error);
}

void ReportToDebugger(const std::exception* error) noexcept {
  try {
    WriteDebugOutput(std::string("Tessik: ") + (error ? error->what() : "Unknown exception"));
  } catch (...) {
    WriteDebugOutput("Tessik: an exception reached a window procedure");
  }
}

void WriteDebugOutput(std::string_view text) noexcept {
  try {
    std::wstring wide = Widen(text);
    wide += L"\n";
    ::OutputDebugStringW(wide.c_str());
  } catch (...) {
    // No memory for the conversion: a fixed line still says something went wrong.
    ::OutputDebugStringW(L"Tessik: a message was lost for want of memory\n");
  }
}

}  // namespace tessik::win32
