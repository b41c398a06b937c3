#pragma once
// A shell that records what the program asks of it.

#include <string>
#include <vector>

#include "forms/Shell.h"

namespace forms::headless {

class RecordingShell : public Shell {
 public:
  struct TrayCall {
    TrayAction Action;
    TrayRecord Record;
  };

  bool NotifyIcon(TrayAction action, const TrayRecord& record) override {
    TrayCalls.push_back({action, record});
    return NotifyResult;
  }
  unsigned TaskbarCreatedMessage() const override { return TaskbarCreated; }
  bool TrayHostPresent() override { return TrayHost; }
  unsigned TrayHostLostMessage() const override { return TrayHostLost; }
  void SetTrayMenu(TPopupMenu& menu) override { TrayMenu = &menu; }
  void Beep(unsigned type) override { Beeps.push_back(type); }
  void Execute(const ShellExecuteRequest& request) override { Executed.push_back(request); }

  std::vector<TrayCall> TrayCalls;
  std::vector<unsigned> Beeps;
  std::vector<ShellExecuteRequest> Executed;
  bool NotifyResult = true;
  unsigned TaskbarCreated = 0xC0DE;
  // A desktop without a tray host: set it false, and send TrayHostLost when one goes away.
  bool TrayHost = true;
  unsigned TrayHostLost = 0xC0DF;
  TPopupMenu* TrayMenu = nullptr;
};

}  // namespace forms::headless
