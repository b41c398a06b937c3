#pragma once
// COM on the calling thread, as the shell asks of a thread that calls ShellExecute: a
// single-threaded apartment with OLE1 DDE off. ole32 is not among the executable's imports:
// it comes from the system folder, bound when the apartment is first needed.

#include "win32/WinApi.h"

#include "win32/SystemLibrary.h"

namespace tessik::win32 {

class ComApartment {
 public:
  // Enters the apartment; a failure (no ole32, or the thread in another kind of apartment)
  // leaves the thread as it was, and the shell calls go on without it.
  ComApartment() noexcept;
  // Leaves it again, on the thread that entered it.
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

  bool Entered() const noexcept { return entered_; }

 private:
  SystemLibrary ole32_;
  void(WINAPI* uninitialize_)() = nullptr;
  bool entered_ = false;
};

}  // namespace tessik::win32
