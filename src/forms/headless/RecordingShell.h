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
  void Beep(unsigned type) override { Beeps.push_back(type); }
  void Execute(const ShellExecuteRequest& request) override { Executed.push_back(request); }

  std::vector<TrayCall> TrayCalls;
  std::vector<unsigned> Beeps;
  std::vector<ShellExecuteRequest> Executed;
  bool NotifyResult = true;
  unsigned TaskbarCreated = 0xC0DE;
};

}  // namespace forms::headless
