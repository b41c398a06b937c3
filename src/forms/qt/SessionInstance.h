#pragma once
// One program per user session. The first start owns a name of its own on the session bus; a
// later start finds it taken, asks the program that holds it to show its window and ends.
// Where the desktop cannot bring a minimised window back (no tray, no taskbar), starting the
// program again from the menu is how its user reaches it.

#include <QString>
#include <functional>
#include <memory>

namespace forms::qt {

class SessionInstance {
 public:
  enum class Claim {
    First,  // the name is ours now: this program serves the session
    Other,  // another program holds it
    NoBus,  // no session bus to ask: this program runs alone, unchecked
  };

  // `busName`: a well-known name of the program's own, its object's interface as well.
  explicit SessionInstance(QString busName);
  ~SessionInstance();
  SessionInstance(const SessionInstance&) = delete;
  SessionInstance& operator=(const SessionInstance&) = delete;

  // Takes the name if it is free, never queued behind its holder nor replacing it.
  Claim TakeName();
  // After Other: asks the holder to show its window and waits for its answer; false, with
  // the bus's reason in `why`, when none came.
  bool AskToShow(QString& why);
  // After First: what another start's request runs, on the event loop.
  void OnShowRequest(std::function<void()> show);

 private:
  class Endpoint;

  QString busName_;
  std::unique_ptr<Endpoint> endpoint_;
  bool registered_ = false;
};

}  // namespace forms::qt
