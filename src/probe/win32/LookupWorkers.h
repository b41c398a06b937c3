#pragma once
// Host-name lookups off the user-interface thread: each runs a blocking lookup on a worker
// thread of its own, and its answer comes back to the user-interface thread as a message
// to a message-only window. Lookups of a name already in flight wait for that worker's
// answer instead of starting another, so a user who starts and stops again and again
// against a resolver that does not answer leaves one thread per name, not one per start.
// Nobody ever waits for a worker: a cancelled or abandoned lookup ends on its own, and the
// process may end while one still waits for the resolver.

#include "win32/WinApi.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "probe/Resolver.h"
#include "win32/Handles.h"

namespace tessik::win32 {

namespace lookup_win32 {
struct Answer;
}  // namespace lookup_win32

class LookupWorkers {
 public:
  // Runs on a worker thread: it may touch nothing that the user-interface thread owns,
  // and must not throw.
  using BlockingLookup = HostRecordAddresses (*)(const std::string& name);

  explicit LookupWorkers(BlockingLookup lookUp) : lookUp_(lookUp) {}
  // Drops every lookup still waiting; their workers end unseen.
  ~LookupWorkers();
  LookupWorkers(const LookupWorkers&) = delete;
  LookupWorkers& operator=(const LookupWorkers&) = delete;

  // As Resolver::StartLookup; must run on the user-interface thread, which the answers
  // are delivered to.
  std::optional<LookupTicket> Start(const std::string& name, Resolver::LookupDone done);
  // As Resolver::CancelLookup.
  void Cancel(LookupTicket ticket);

  // The answer window's messages.
  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  // One worker's lookup of one name, and the lookups waiting for its answer.
  struct Flight {
    std::string Name;
    std::shared_ptr<lookup_win32::Answer> Result;
    std::vector<LookupTicket> Waiting;
  };

  bool EnsureSink();
  std::optional<WPARAM> StartWorker(const std::string& name, const std::shared_ptr<lookup_win32::Answer>& result);
  void Deliver(WPARAM flight);

  BlockingLookup lookUp_;
  UniqueHwnd sink_;
  std::map<WPARAM, Flight> flights_;
  std::map<LookupTicket, Resolver::LookupDone> waiting_;
  LookupTicket lastTicket_ = 0;
};

}  // namespace tessik::win32
