#pragma once
// TTimer on SetTimer: ticks arrive as WM_TIMER on the backend's message-only window.

#include "win32/WinApi.h"

#include "forms/Backend.h"
#include "forms/Controls.h"

namespace forms::win32 {

class Win32Backend;

class Win32TimerPeer final : public TimerPeer {
 public:
  Win32TimerPeer(Win32Backend& backend, TTimer& timer);
  ~Win32TimerPeer() override;
  Win32TimerPeer(const Win32TimerPeer&) = delete;
  Win32TimerPeer& operator=(const Win32TimerPeer&) = delete;

  void Changed() override;
  void Tick() { timer_.DoTimer(); }

 private:
  Win32Backend& backend_;
  TTimer& timer_;
  UINT_PTR id_;
  bool running_ = false;
};

}  // namespace forms::win32
