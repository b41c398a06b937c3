#include "main/MainForm.h"

#include "forms/Application.h"
#include "forms/Text.h"
#include "main/MainDesign.h"
#include "option/OptionForm.h"

namespace tessik {

using namespace forms;

TMainForm* MainForm = nullptr;
std::int32_t AboutState = 1;
std::string TrayTip;
forms::TrayRecord TrayRecord;

std::string EchoMissingWarning(const EchoStartReport& report) {
  return "找不到 " + JoinEchoMissing(report) + "，无法发送回显请求！";
}

TMainForm::TMainForm(Platform& platform)
    : TForm(MainFormDesign()),
      platform_(platform),
      probe_(*this, *this, platform.Echo, platform.Names, Settings, echoReport_) {
  // The unit's state starts from zero with the program.
  AboutState = 1;
  TrayTip.clear();
  TrayRecord = {};

  BindComponents();
  WireEvents();
  StartEchoService();
  TrayTip = kTitle;
  platform_.Desktop.SetTrayMenu(*MainPopupMenu);
  TrayAdd(Handle(), TrayIconId, TRAYICON_TESSIK);
}

TMainForm::~TMainForm() { TrayDelete(Handle(), TrayIconId, TRAYICON_TESSIK); }

void TMainForm::BindComponents() {
  Memo1 = Control<TMemo>("Memo1");
  Panel1 = Control<TPanel>("Panel1");
  Label1 = Control<TLabel>("Label1");
  Label2 = Control<TLabel>("Label2");
  Panel2 = Control<TPanel>("Panel2");
  ComboBox1 = Control<TComboBox>("ComboBox1");
  ButtonPing = Control<TButton>("ButtonPing");
  ButtonInfo = Control<TButton>("ButtonInfo");
  ButtonClear = Control<TButton>("ButtonClear");
  ButtonOption = Control<TButton>("ButtonOption");
  ButtonAbout = Control<TButton>("ButtonAbout");
  ButtonExit = Control<TButton>("ButtonExit");
  MainPopupMenu = Menu("MainPopupMenu");
  PopMenuExit = MainPopupMenu->Find("PopMenuExit");
  PopMenuShow = MainPopupMenu->Find("PopMenuShow");
  N2 = MainPopupMenu->Find("N2");
  PopupMenuOption = MainPopupMenu->Find("PopupMenuOption");
  N4 = MainPopupMenu->Find("N4");
  PopMenuAbout = MainPopupMenu->Find("PopMenuAbout");
  timer_ = std::make_unique<TTimer>("Timer1", Application->GetBackend());
  Timer1 = timer_.get();
}

void TMainForm::WireEvents() {
  // The user's acts and the probe timer's ticks count only once start-up is over: before the
  // message loop runs the settings may not be loaded, and the loop of a start-up box (a
  // failing start-up's error box) still hands this window what arrives, tray presses included.
  auto notify = [this](void (TMainForm::*handler)(TObject*)) {
    return [this, handler](TObject* sender) {
      if (Application->Started()) (this->*handler)(sender);
    };
  };
  ButtonPing->OnClick = notify(&TMainForm::ButtonPingClick);
  ButtonInfo->OnClick = notify(&TMainForm::ButtonInfoClick);
  ButtonClear->OnClick = notify(&TMainForm::ButtonClearClick);
  ButtonOption->OnClick = notify(&TMainForm::ButtonOptionClick);
  ButtonAbout->OnClick = notify(&TMainForm::ButtonAboutClick);
  ButtonExit->OnClick = notify(&TMainForm::ButtonExitClick);
  PopupMenuOption->OnClick = notify(&TMainForm::ButtonOptionClick);
  PopMenuAbout->OnClick = notify(&TMainForm::ButtonAboutClick);
  PopMenuExit->OnClick = notify(&TMainForm::ButtonExitClick);
  PopMenuShow->OnClick = notify(&TMainForm::PopMenuShowClick);
  Timer1->OnTimer = notify(&TMainForm::Timer1Timer);
  ComboBox1->OnKeyDown = [this](TObject* sender, unsigned short& key) {
    if (Application->Started()) ComboBox1KeyDown(sender, key);
  };
  OnDestroy = [this](TObject* sender) { FormDestroy(sender); };
  WireAboutEvents();
}

void TMainForm::StartEchoService() {
  echoReport_ = platform_.Echo.Start();
  echoServiceStarted_ = true;
  if (echoReport_.NetworkStartFailed)
    Application->MessageBox(kWinSockVersionError, kErrorCaption, MessageBoxKind::Warning);
  // Without the ICMP library no probe can be sent: say so once, here, and again at each run.
  if (!echoReport_.Missing.empty())
    Application->MessageBox(EchoMissingWarning(echoReport_), kErrorCaption, MessageBoxKind::Warning);
  if (echoReport_.CompletionUnavailable)
    Application->MessageBox(kEchoCompletionError, kErrorCaption, MessageBoxKind::Warning);
}

void TMainForm::FormDestroy(TObject*) {
  if (echoServiceStarted_) platform_.Echo.Stop();
  echoServiceStarted_ = false;
}

void TMainForm::AppendLog(const std::string& text) {
  if (!Visible()) return;
  Memo1->AddLine(text);
}

void TMainForm::ApplyLogFont(const TFont& font) {
  Memo1->SetFont(font);
  ComboBox1->SetFont(font);
}

void TMainForm::SetPingCaption(const std::string& caption) { ButtonPing->SetText(caption); }

void TMainForm::SetTrayTip(const std::string& tip) { TrayTip = tip; }

void TMainForm::ShowTray(TrayPicture picture) {
  switch (picture) {
    case TrayPicture::Idle:
      TrayTip = kTitle;
      TrayModify(Handle(), TrayIconId, TRAYICON_TESSIK);
      return;
    case TrayPicture::Answered:
      TrayModify(Handle(), TrayIconId, TRAYICON_CONNECT);
      return;
    case TrayPicture::NotAnswered:
      TrayModify(Handle(), TrayIconId, TRAYICON_DISCONNECT);
      return;
  }
}

void TMainForm::Beep() { platform_.Desktop.Beep(0); }

void TMainForm::StartTimer(std::uint32_t interval) {
  Timer1->SetInterval(interval);
  Timer1->SetEnabled(true);
}

void TMainForm::StopTimer() { Timer1->SetEnabled(false); }

std::string TMainForm::TargetText() const { return ComboBox1->Text(); }

std::vector<std::string> TMainForm::TargetHistory() const { return ComboBox1->Items(); }

void TMainForm::AddTargetToHistory(const std::string& text) { ComboBox1->AddItem(text); }

void TMainForm::Deliver(const std::function<void()>& apply) noexcept { Application->Invoke(apply); }

bool TMainForm::TrayNotify(std::uintptr_t window, TrayAction action, unsigned id, const std::string& icon) {
  TrayRecord.Window = window;
  TrayRecord.Id = id;
  TrayRecord.Flags = TrayUsesMessage | TrayUsesIcon | TrayUsesTip;
  TrayRecord.CallbackMessage = TrayCallbackMessage;
  TrayRecord.IconName = icon;
  TrayRecord.Tip = TruncateToUtf16Units(TrayTip, 127);
  if (action != TrayAction::Delete) trayIcon_ = icon;
  return platform_.Desktop.NotifyIcon(action, TrayRecord);
}

bool TMainForm::TrayAdd(std::uintptr_t window, unsigned id, const std::string& icon) {
  return TrayNotify(window, TrayAction::Add, id, icon);
}

bool TMainForm::TrayModify(std::uintptr_t window, unsigned id, const std::string& icon) {
  return TrayNotify(window, TrayAction::Modify, id, icon);
}

bool TMainForm::TrayDelete(std::uintptr_t window, unsigned id, const std::string& icon) {
  return TrayNotify(window, TrayAction::Delete, id, icon);
}

void TMainForm::ButtonPingClick(TObject*) { probe_.Toggle(); }

void TMainForm::Timer1Timer(TObject*) { probe_.Tick(); }

void TMainForm::ComboBox1KeyDown(TObject* sender, unsigned short& key) {
  if (key == VK_RETURN) ButtonPingClick(sender);
}

void TMainForm::ButtonClearClick(TObject*) { Memo1->Clear(); }

void TMainForm::ButtonOptionClick(TObject*) {
  if (OptionForm) OptionForm->ShowModal();
}

void TMainForm::ButtonExitClick(TObject*) { Close(); }

}  // namespace tessik
