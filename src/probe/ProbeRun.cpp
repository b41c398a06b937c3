#include "probe/ProbeRun.h"

#include <utility>

namespace tessik {

namespace {

std::string Decimal(std::int32_t value) { return std::to_string(value); }

std::string ReplyLine(const EchoOutcome& outcome) {
  std::string line = "返回字节=" + std::to_string(outcome.DataSize) + "字节 消耗时间=" +
                     std::to_string(outcome.RoundTripTime) + "毫秒";
  // Where the platform reports no TTL the line says none rather than a number of its own.
  if (outcome.Ttl) line += " TTL=" + std::to_string(*outcome.Ttl);
  return line;
}

}  // namespace

std::string CountersText(std::int32_t sent, std::int32_t received) {
  const auto lost = static_cast<std::int32_t>(static_cast<std::uint32_t>(sent) - static_cast<std::uint32_t>(received));
  return "数据包：发送=" + Decimal(sent) + "个 接收=" + Decimal(received) + "个 丢失=" + Decimal(lost) + "个";
}

std::string SummaryText(std::int32_t sent, std::int32_t received) {
  // The product is taken in 64 bits: in 32 it wraps past 42,949,672 replies, which a long
  // run at a short interval reaches, and the rate would come out wrong.
  const auto rate = static_cast<std::uint32_t>(std::uint64_t{static_cast<std::uint32_t>(received)} * 100u /
                                               static_cast<std::uint32_t>(sent));
  return "\r\n" + CountersText(sent, received) + " (成功率=" + Decimal(static_cast<std::int32_t>(rate)) + "%)";
}

std::string JoinEchoMissing(const EchoStartReport& report) {
  std::string joined;
  for (const auto& name : report.Missing) joined += (joined.empty() ? "" : "、") + name;
  return joined;
}

std::string EchoMissingLogLine(const EchoStartReport& report) {
  return "\r\n对不起，无法发送回显请求：找不到 " + JoinEchoMissing(report) + "！\r\n";
}

const std::string kNoIpv6EchoLogLine = "\r\n对不起，本系统不提供 IPv6 回显请求，无法测试 IPv6 目标！\r\n";

ProbeRun::ProbeRun(ProbeRunView& view, OutcomeDispatcher& dispatcher, EchoService& echo, Resolver& names,
                   const ProbeSettings& settings, const EchoStartReport& echoReport)
    : view_(view),
      dispatcher_(dispatcher),
      echo_(echo),
      names_(names),
      settings_(settings),
      echoReport_(echoReport) {}

ProbeRun::~ProbeRun() { CancelLookup(); }

std::string ProbeRun::CountersText() const { return tessik::CountersText(sentCount_, receivedCount_); }

void ProbeRun::Toggle() {
  if (running_) {
    Stop();
  } else {
    running_ = true;
    const std::uint64_t run = ++run_;
    view_.SetPingCaption("停止");
    if (run != run_) return;
    StartRun();
  }
}

void ProbeRun::Stop() {
  // The run's own state goes first: the window's calls below can run other handlers inside
  // them (a message sent to this thread while the tray update waits for the shell), and a
  // start made there must find everything of this run already gone.
  const std::uint64_t run = ++run_;
  running_ = false;
  sentCount_ = 0;
  receivedCount_ = 0;
  if (icmpHandle_) echo_.Close(std::exchange(icmpHandle_, nullptr));
  // An exchange or a lookup still under way belongs to the run that just ended: its
  // outcome is dropped.
  outstanding_.reset();
  CancelLookup();
  view_.StopTimer();
  if (run != run_) return;
  view_.SetPingCaption("测试");
  if (run != run_) return;  // a run started meanwhile owns the tray now
  view_.ShowTray(TrayPicture::Idle);
}

void ProbeRun::RememberTarget() {
  const std::string text = view_.TargetText();
  for (const auto& item : view_.TargetHistory())
    if (item == text) return;
  view_.AddTargetToHistory(text);
}

void ProbeRun::StartRun() {
  const std::uint64_t run = run_;
  const std::string text = view_.TargetText();
  RememberTarget();
  if (run != run_) return;
  if (!echo_.Ready()) {
    // Nothing could be sent: the run stays unresolved, as for a target not found.
    view_.AppendLog(EchoMissingLogLine(echoReport_));
    return;
  }
  // A text the IPv4 parser takes is IPv4, whatever else it could be read as.
  std::optional<IpAddress> parsed = names_.ParseAddress(text);
  if (!parsed) parsed = names_.ParseIpv6Address(text);
  // A name is looked up with the IPv4 handle open; an answer with only IPv6 addresses
  // exchanges it when probing starts.
  OpenHandle(parsed ? parsed->Family() : IpFamily::V4);

  if (parsed) {
    view_.AppendLog("\r\n[目标主机IP地址：" + text + "]\r\n");
    if (run != run_) return;  // stopped while the line went in: the stop closed the handle
    StartProbing(*parsed);
    return;
  }
  LookUp(text);
}

void ProbeRun::LookUp(const std::string& text) {
  // A resolver may take many seconds to answer, or give up: the window goes on meanwhile,
  // and a stop drops the answer.
  const std::uint64_t number = ++lastLookup_;
  const auto ticket = names_.StartLookup(text, [this, number](const HostRecordAddresses& addresses) {
    dispatcher_.Deliver([&] { ApplyLookup(number, addresses); });
  });
  if (!ticket) {
    NotFound(text);
    return;
  }
  lookup_ = Lookup{number, *ticket, text};
}

void ProbeRun::ApplyLookup(std::uint64_t lookup, const HostRecordAddresses& addresses) {
  if (!lookup_ || lookup_->Number != lookup) return;  // the run it was for has stopped
  const std::string text = std::move(lookup_->Text);
  lookup_.reset();
  if (const auto address = ProbeAddressOf(addresses)) {
    const std::uint64_t run = run_;
    view_.AppendLog("\r\n[目标主机IP地址：" + names_.AddressText(*address) + "]\r\n");
    if (run != run_) return;
    StartProbing(*address);
  } else {
    NotFound(text);
  }
}

void ProbeRun::OpenHandle(IpFamily family) {
  handleFamily_ = family;
  if (family == IpFamily::V4) {
    icmpHandle_ = echo_.Open();
  } else {
    icmpHandle_ = echo_.ProvidesIpv6() ? echo_.OpenIpv6() : nullptr;
  }
}

void ProbeRun::StartProbing(const IpAddress& address) {
  if (address.IsIpv6() && !echo_.ProvidesIpv6()) {
    // Nothing is sent and nothing counted: the run ends at once, as a stop ends it.
    const std::uint64_t run = run_;
    view_.AppendLog(kNoIpv6EchoLogLine);
    if (run != run_) return;
    Stop();
    return;
  }
  if (address.Family() != handleFamily_) {
    if (icmpHandle_) echo_.Close(std::exchange(icmpHandle_, nullptr));
    OpenHandle(address.Family());
  }
  targetAddress_ = address;
  tickInterval_ = settings_.Interval;
  view_.StartTimer(tickInterval_);
}

void ProbeRun::NotFound(const std::string& text) {
  // Closed before the log line: a stop and a start inside the append must not see this
  // run's handle, nor have this call close the next run's.
  echo_.Close(std::exchange(icmpHandle_, nullptr));
  const std::uint64_t run = run_;
  view_.Beep();
  if (run != run_) return;
  view_.AppendLog("\r\n对不起，找不到目标主机" + text + "！\r\n");
}

void ProbeRun::CancelLookup() {
  if (!lookup_) return;
  names_.CancelLookup(lookup_->Ticket);
  lookup_.reset();
}

bool ProbeRun::StillCurrent(std::uint64_t run, std::uint64_t exchange) const {
  return run == run_ && (!outstanding_ || outstanding_->Number == exchange);
}

void ProbeRun::Tick() {
  // Applying an outcome calls the window, which can run other handlers inside it: a stop (and
  // a start after it), or a further tick. After each such call this tick goes on only if its
  // run is still the current one and no nested tick has sent in its place.
  const std::uint64_t run = run_;
  if (outstanding_) {
    const std::uint64_t exchange = outstanding_->Number;
    // A reply the platform already has must not cost this tick its probe.
    echo_.DeliverArrived();
    if (!StillCurrent(run, exchange)) return;
  }
  if (outstanding_) {
    outstanding_->Waited += tickInterval_;
    if (outstanding_->Waited < outstanding_->Deadline) {
      // The probe before this tick still awaits its reply: this tick sends and counts nothing.
      return;
    }
    const std::uint64_t exchange = outstanding_->Number;
    DropOverdueExchange();
    if (!StillCurrent(run, exchange)) return;
  }
  if (settings_.PacketCount != 0 && static_cast<std::uint32_t>(sentCount_) >= settings_.PacketCount) {
    Complete();
    return;
  }
  SendProbe();
}

void ProbeRun::Complete() {
  const std::uint64_t run = run_;
  // The completion test saw at least one probe sent: the division never meets zero.
  view_.AppendLog(SummaryText(sentCount_, receivedCount_));
  // Stopped while the summary went in: that stop has ended the run, and a run started after
  // it is not this one to stop.
  if (run != run_) return;
  Stop();
}

void ProbeRun::SendProbe() {
  view_.SetTrayTip(CountersText());
  const std::uint64_t number = ++lastExchange_;
  // Outstanding before the send: a stop inside the send drops it like any other.
  // 64 bits: a Timeout near 2^32 ms plus the grace must not wrap round to a short wait.
  outstanding_ = Exchange{number, std::uint64_t{settings_.Timeout} + kExchangeGraceMs, 0};
  echo_.Send(icmpHandle_, targetAddress_, settings_.PacketSize, settings_.Timeout,
             [this, number](const EchoOutcome& outcome) {
               dispatcher_.Deliver([&] { ApplyOutcome(number, outcome); });
             });
}

void ProbeRun::DropOverdueExchange() {
  // Its outcome, should it still come, finds no exchange of that number and is dropped.
  ApplyOutcome(outstanding_->Number, EchoOutcome{});
}

void ProbeRun::ApplyOutcome(std::uint64_t exchange, const EchoOutcome& outcome) {
  if (!outstanding_ || outstanding_->Number != exchange) return;  // stopped, or given up on
  outstanding_.reset();
  // The probe counts in the run that sent it, or not at all: a stop inside the tray update or
  // the log append has reset the counters, and the run after it starts from zero.
  const std::uint64_t run = run_;
  view_.ShowTray(outcome.Answered ? TrayPicture::Answered : TrayPicture::NotAnswered);
  if (run != run_) return;
  view_.AppendLog(outcome.Answered ? ReplyLine(outcome) : std::string("请求超时!"));
  if (run != run_) return;
  if (outcome.Answered) ++receivedCount_;
  ++sentCount_;
}

}  // namespace tessik
