#pragma once
// The probe run: a run's state and its rules, from its start to its summary. It reaches
// the window only through ProbeRunView, the platform through the echo service and the
// resolver, and reads each setting from the settings value at the moment it uses it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "probe/EchoService.h"
#include "probe/ProbeSettings.h"
#include "probe/Resolver.h"

namespace tessik {

// What the tray icon shows of a run.
enum class TrayPicture {
  Idle,         // no run: the program's own picture, and its title as the tooltip
  Answered,     // the last probe got its reply
  NotAnswered,  // the last probe got none
};

// The window as the probe run sees it.
class ProbeRunView {
 public:
  // A text as a new line at the end of the log (dropped while the window is hidden).
  virtual void AppendLog(const std::string& text) = 0;
  // The caption of the start/stop button.
  virtual void SetPingCaption(const std::string& caption) = 0;
  // The tooltip that the tray icon takes at its next change.
  virtual void SetTrayTip(const std::string& tip) = 0;
  // Changes the tray icon's picture; Idle also puts the tooltip back to the title.
  virtual void ShowTray(TrayPicture picture) = 0;
  // The default beep.
  virtual void Beep() = 0;
  // The probe timer: on with `interval` ms between ticks, or off.
  virtual void StartTimer(std::uint32_t interval) = 0;
  virtual void StopTimer() = 0;
  // The target box: its text, and the list of targets typed before.
  virtual std::string TargetText() const = 0;
  virtual std::vector<std::string> TargetHistory() const = 0;
  virtual void AddTargetToHistory(const std::string& text) = 0;

 protected:
  ~ProbeRunView() = default;
};

// How the outcomes of exchanges and lookups are applied to the run: the window runs each
// inside its own error display, so that what one throws is shown and the next still comes.
class OutcomeDispatcher {
 public:
  // Runs `apply` now, once; what it throws stops here.
  virtual void Deliver(const std::function<void()>& apply) noexcept = 0;

 protected:
  ~OutcomeDispatcher() = default;
};

// How long past its Timeout an exchange may stay outstanding before the run stops
// waiting for it and counts it as not answered.
inline constexpr std::uint64_t kExchangeGraceMs = 1000;

class ProbeRun {
 public:
  // `echoReport` is what the echo service's start reported; it names what is missing
  // when nothing can be sent.
  ProbeRun(ProbeRunView& view, OutcomeDispatcher& dispatcher, EchoService& echo, Resolver& names,
           const ProbeSettings& settings, const EchoStartReport& echoReport);
  ProbeRun(const ProbeRun&) = delete;
  ProbeRun& operator=(const ProbeRun&) = delete;
  ~ProbeRun();

  // The start/stop toggle: stops the run under way, else starts one.
  void Toggle();
  // The start of a run once the toggle has set it running: the target remembered and
  // parsed; an address is logged and the timer started at once, a host name is looked up
  // first, off the user-interface thread, and the run goes on when the answer comes.
  void StartRun();
  // Adds the target text to the history unless an item equals it byte for byte.
  void RememberTarget();
  // One tick of the probe timer: completes the run after its last probe, else probes.
  void Tick();
  // One probe: the tooltip, then an exchange whose outcome comes back later.
  void SendProbe();
  // "数据包：发送=%d个 接收=%d个 丢失=%d个", for the tooltip.
  std::string CountersText() const;

  std::int32_t SentCount() const { return sentCount_; }
  std::int32_t ReceivedCount() const { return receivedCount_; }
  bool Running() const { return running_; }
  EchoHandle IcmpHandle() const { return icmpHandle_; }
  // True while an exchange of this run awaits its outcome.
  bool ExchangeOutstanding() const { return outstanding_.has_value(); }
  // True while the run waits for the answer to its target's lookup.
  bool LookupOutstanding() const { return lookup_.has_value(); }

 private:
  struct Exchange {
    std::uint64_t Number;    // unique over the program's life: a late outcome finds no match
    std::uint64_t Deadline;  // Timeout plus the grace, in ms after the send
    std::uint64_t Waited;    // ms of ticks since the send
  };

  struct Lookup {
    std::uint64_t Number;  // unique over the program's life: a late answer finds no match
    LookupTicket Ticket;   // the resolver's, for cancelling
    std::string Text;      // the target text as typed, for the not-found line
  };

  void Stop();
  // True while `run` is the current run and no exchange but `exchange` (if any) is out.
  bool StillCurrent(std::uint64_t run, std::uint64_t exchange) const;
  void LookUp(const std::string& text);
  void ApplyLookup(std::uint64_t lookup, const HostRecordAddresses& addresses);
  // Opens the run's handle for the family's exchanges.
  void OpenHandle(IpFamily family);
  void StartProbing(const IpAddress& address);
  void NotFound(const std::string& text);
  void CancelLookup();
  void Complete();
  void ApplyOutcome(std::uint64_t exchange, const EchoOutcome& outcome);
  // Gives up on an exchange outstanding past its deadline: it counts as not answered.
  void DropOverdueExchange();

  ProbeRunView& view_;
  OutcomeDispatcher& dispatcher_;
  EchoService& echo_;
  Resolver& names_;
  const ProbeSettings& settings_;
  const EchoStartReport& echoReport_;

  std::int32_t sentCount_ = 0;
  std::int32_t receivedCount_ = 0;
  bool running_ = false;
  // Raised by every start and every stop: what was begun for one run and finds another
  // current after a call into the window ends there.
  std::uint64_t run_ = 0;
  EchoHandle icmpHandle_ = nullptr;
  IpFamily handleFamily_ = IpFamily::V4;  // what the handle was opened for
  IpAddress targetAddress_;
  std::uint32_t tickInterval_ = 0;  // the timer's interval in this run, as read at its start
  std::optional<Exchange> outstanding_;
  std::uint64_t lastExchange_ = 0;
  std::optional<Lookup> lookup_;
  std::uint64_t lastLookup_ = 0;
};

// "数据包：发送=%d个 接收=%d个 丢失=%d个": the counters as signed decimals, what was lost taken
// in 32 bits as the counters wrap.
std::string CountersText(std::int32_t sent, std::int32_t received);
// The summary of a completed run, from what it sent and got back (the count setting may
// have changed since the run started): figures as signed decimals, the rate truncated.
std::string SummaryText(std::int32_t sent, std::int32_t received);
// The names of what the echo service could not bind, joined for the texts that name them.
std::string JoinEchoMissing(const EchoStartReport& report);
// The line each run logs when nothing can be sent.
std::string EchoMissingLogLine(const EchoStartReport& report);
// The line a run to an IPv6 address logs, before it ends, where the system sends no IPv6 echo.
extern const std::string kNoIpv6EchoLogLine;

}  // namespace tessik
