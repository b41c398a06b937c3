#pragma once
// COM on the calling thread, as the shell asks of a thread that calls ShellExecute: a
// single-threaded apartment with OLE1 DDE off. ole32 is not among the executable's imports:
// it comes from the system folder when the object is made, and the apartment is entered at
// the first Enter.

#include "win32/WinApi.h"

#include "win32/SystemLibrary.h"

namespace tessik::win32 {

class ComApartment {
 public:
  // Loads ole32 and binds its two calls; enters nothing yet.
  ComApartment() noexcept;
  // Leaves the apartment if it was entered, on the thread that entered it.
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

  // Enters the apartment once; later calls do nothing. A failure (no ole32, or the thread in
  // another kind of apartment) leaves the thread as it was, and the caller goes on without.
  void Enter() noexcept;
  bool Entered() const noexcept { return entered_; }

 private:
  using InitializeFn = HRESULT(WINAPI*)(LPVOID, DWORD);
  using UninitializeFn = void(WINAPI*)();

  SystemLibrary ole32_;
  InitializeFn initialize_ = nullptr;
  UninitializeFn uninitialize_ = nullptr;
  bool tried_ = false;
  bool entered_ = false;
};

}  // namespace tessik::win32
