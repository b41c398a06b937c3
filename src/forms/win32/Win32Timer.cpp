#include "forms/win32/Win32Timer.h"

#include "forms/win32/Win32Backend.h"

namespace forms::win32 {

Win32TimerPeer::Win32TimerPeer(Win32Backend& backend, TTimer& timer)
    : backend_(backend), timer_(timer), id_(backend.AddTimer(*this)) {}

Win32TimerPeer::~Win32TimerPeer() {
  if (running_) ::KillTimer(backend_.TimerWindow(), id_);
  backend_.RemoveTimer(id_);
}

void Win32TimerPeer::Changed() {
  // Any change starts the period again, as a new interval should.
  if (running_) ::KillTimer(backend_.TimerWindow(), id_);
  running_ = timer_.Enabled() && timer_.Interval() > 0 &&
             ::SetTimer(backend_.TimerWindow(), id_, timer_.Interval(), nullptr) != 0;
}

}  // namespace forms::win32
