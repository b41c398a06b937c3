// The probe run: members of the main window that start, tick and stop a run.

#include <cstdio>

#include "forms/Application.h"
#include "main/MainDesign.h"
#include "main/MainForm.h"

namespace tessik {

using namespace forms;

namespace {

std::string Decimal(std::int32_t value) { return std::to_string(value); }

std::string SummaryText(std::uint32_t packetCount, std::int32_t received) {
  // Unsigned 32-bit arithmetic, each figure then written as a signed decimal.
  const auto receivedBits = static_cast<std::uint32_t>(received);
  const std::uint32_t rate = receivedBits * 100u / packetCount;
  return "\r\n数据包：发送=" + Decimal(static_cast<std::int32_t>(packetCount)) + "个 接收=" + Decimal(received) +
         "个 丢失=" + Decimal(static_cast<std::int32_t>(packetCount - receivedBits)) + "个 (成功率=" +
         Decimal(static_cast<std::int32_t>(rate)) + "%)";
}

std::string ReplyLine(const EchoOutcome& outcome) {
  return "返回字节=" + std::to_string(outcome.DataSize) + "字节 消耗时间=" + std::to_string(outcome.RoundTripTime) +
         "毫秒 TTL=" + std::to_string(outcome.Ttl);
}

}  // namespace

std::string TMainForm::CountersText() const {
  const auto lost = static_cast<std::int32_t>(static_cast<std::uint32_t>(SentCount) -
                                              static_cast<std::uint32_t>(ReceivedCount));
  return "数据包：发送=" + Decimal(SentCount) + "个 接收=" + Decimal(ReceivedCount) + "个 丢失=" + Decimal(lost) + "个";
}

void TMainForm::ButtonPingClick(TObject*) {
  if (Running) {
    StopRun();
  } else {
    Running = true;
    ButtonPing->SetText("停止");
    StartRun();
  }
}

void TMainForm::StopRun() {
  Timer1->SetEnabled(false);
  Running = false;
  SentCount = 0;
  ReceivedCount = 0;
  ButtonPing->SetText("测试");
  TrayTip = kTitle;
  TrayModify(Handle(), TrayIconId, TRAYICON_TESSIK);
  if (IcmpHandle) {
    platform_.Echo.Close(IcmpHandle);
    IcmpHandle = nullptr;
  }
  // An exchange still under way belongs to the run that just ended.
  ++runNumber_;
  exchangeOutstanding_ = false;
}

void TMainForm::RememberTarget() {
  const std::string text = ComboBox1->Text();
  for (const auto& item : ComboBox1->Items())
    if (item == text) return;
  ComboBox1->AddItem(text);
}

void TMainForm::StartRun() {
  const std::string text = ComboBox1->Text();
  RememberTarget();
  if (!platform_.Echo.Ready()) {
    // Nothing could be sent: the run stays unresolved, as for a target not found.
    AppendLog(EchoMissingLogLine(echoReport_));
    return;
  }
  IcmpHandle = platform_.Echo.Open();

  bool resolved = false;
  const std::uint32_t parsed = platform_.Names.InetAddr(text);
  if (parsed != INADDR_NONE_VALUE) {
    TargetAddress = parsed;
    AppendLog("\r\n[目标主机IP地址：" + text + "]\r\n");
    resolved = true;
  } else if (const auto found = platform_.Names.GetHostByName(text)) {
    TargetAddress = *found;
    AppendLog("\r\n[目标主机IP地址：" + platform_.Names.InetNtoa(*found) + "]\r\n");
    resolved = true;
  } else {
    platform_.Desktop.Beep(0);
    AppendLog("\r\n对不起，找不到目标主机" + text + "！\r\n");
  }

  if (resolved) {
    Timer1->SetInterval(Interval);
    Timer1->SetEnabled(true);
  } else {
    platform_.Echo.Close(IcmpHandle);
    IcmpHandle = nullptr;
  }
}

void TMainForm::Timer1Timer(TObject*) {
  // The probe before this tick still awaits its reply: this tick sends and counts nothing.
  if (exchangeOutstanding_) return;
  if (PacketCount != 0 && static_cast<std::uint32_t>(SentCount) >= PacketCount) {
    CompleteRun();
    return;
  }
  SendProbe();
}

void TMainForm::CompleteRun() {
  AppendLog(SummaryText(PacketCount, ReceivedCount));
  StopRun();
}

void TMainForm::SendProbe() {
  TrayTip = CountersText();
  exchangeOutstanding_ = true;
  const std::uint64_t run = runNumber_;
  platform_.Echo.Send(IcmpHandle, TargetAddress, PacketSize, Timeout,
                      [this, run](const EchoOutcome& outcome) {
                        Application->Invoke([&] { ApplyEchoOutcome(run, outcome); });
                      });
}

void TMainForm::ApplyEchoOutcome(std::uint64_t run, const EchoOutcome& outcome) {
  if (run != runNumber_ || !exchangeOutstanding_) return;  // the run that sent it has stopped
  exchangeOutstanding_ = false;
  if (outcome.Answered) {
    TrayModify(Handle(), TrayIconId, TRAYICON_CONNECT);
    AppendLog(ReplyLine(outcome));
    ++ReceivedCount;
  } else {
    TrayModify(Handle(), TrayIconId, TRAYICON_DISCONNECT);
    AppendLog("请求超时!");
  }
  ++SentCount;
}

}  // namespace tessik
