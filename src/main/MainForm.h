#pragma once
// The main window: the log, the target box, the button bar, the tray icon, and the
// probe run (whose members are in probe/ProbeRun.cpp).

#include <cstdint>
#include <memory>
#include <string>

#include "forms/Controls.h"
#include "forms/Form.h"
#include "forms/Shell.h"
#include "probe/EchoService.h"
#include "probe/Resolver.h"

namespace tessik {

// The platform services the main window works with.
struct Platform {
  EchoService& Echo;
  Resolver& Names;
  forms::Shell& Desktop;
};

inline constexpr unsigned TrayCallbackMessage = forms::WM_USER + 101;  // 0x465
inline constexpr unsigned TrayIconId = 1;
inline constexpr const char* TRAYICON_TESSIK = "TRAYICON_TESSIK";
inline constexpr const char* TRAYICON_CONNECT = "TRAYICON_CONNECT";
inline constexpr const char* TRAYICON_DISCONNECT = "TRAYICON_DISCONNECT";

class TMainForm : public forms::TForm {
 public:
  explicit TMainForm(Platform& platform);
  ~TMainForm() override;

  // The twenty components of the design.
  forms::TMemo* Memo1;
  forms::TPanel* Panel1;
  forms::TLabel* Label1;
  forms::TLabel* Label2;
  forms::TPanel* Panel2;
  forms::TComboBox* ComboBox1;
  forms::TButton* ButtonPing;
  forms::TButton* ButtonInfo;
  forms::TButton* ButtonClear;
  forms::TButton* ButtonOption;
  forms::TButton* ButtonAbout;
  forms::TButton* ButtonExit;
  forms::TPopupMenu* MainPopupMenu;
  forms::TMenuItem* PopMenuExit;
  forms::TMenuItem* PopMenuShow;
  forms::TMenuItem* N2;
  forms::TMenuItem* PopupMenuOption;
  forms::TMenuItem* N4;
  forms::TMenuItem* PopMenuAbout;
  forms::TTimer* Timer1;

  bool IsMinimized = false;

  // The probe settings, zero until the settings dialog loads them.
  std::uint16_t PacketSize = 0;
  std::uint32_t PacketCount = 0;
  std::uint32_t Interval = 0;
  std::uint32_t TargetAddress = 0;
  std::uint32_t Timeout = 0;

  // The log: `text` as a new line at the end, only while the window is visible.
  void AppendLog(const std::string& text);

  // The tray icon with `icon` and the text of TrayTip.
  bool TrayNotify(std::uintptr_t window, forms::TrayAction action, unsigned id, const std::string& icon);
  bool TrayAdd(std::uintptr_t window, unsigned id, const std::string& icon);
  bool TrayModify(std::uintptr_t window, unsigned id, const std::string& icon);
  bool TrayDelete(std::uintptr_t window, unsigned id, const std::string& icon);

  // Event handlers.
  void ButtonPingClick(forms::TObject* sender);
  void ComboBox1KeyDown(forms::TObject* sender, unsigned short& key);
  void ButtonInfoClick(forms::TObject* sender);
  void ButtonClearClick(forms::TObject* sender);
  void ButtonOptionClick(forms::TObject* sender);
  void ButtonAboutClick(forms::TObject* sender);
  void ButtonExitClick(forms::TObject* sender);
  void PopMenuShowClick(forms::TObject* sender);
  void Timer1Timer(forms::TObject* sender);
  void FormDestroy(forms::TObject* sender);

  // The probe run.
  void StartRun();
  void RememberTarget();
  void SendProbe();
  std::string CountersText() const;

  // True while an echo exchange of the current run awaits its outcome.
  bool ExchangeOutstanding() const { return exchangeOutstanding_; }

  void Dispatch(forms::TMessage& message) override;

 private:
  void BindComponents();
  void WireEvents();
  void StartEchoService();
  void StopRun();
  void CompleteRun();
  void ApplyEchoOutcome(std::uint64_t run, const EchoOutcome& outcome);

  Platform& platform_;
  std::unique_ptr<forms::TTimer> timer_;
  EchoStartReport echoReport_;
  // Each stop starts a new run number, so that an outcome that arrives late is dropped.
  std::uint64_t runNumber_ = 0;
  bool exchangeOutstanding_ = false;
  std::string trayIcon_;  // the picture the icon shows now, for re-adding it
  bool echoServiceStarted_ = false;
};

// Module-level state of the main window's unit.
extern TMainForm* MainForm;
extern std::int32_t SentCount;
extern std::int32_t ReceivedCount;
extern bool Running;
extern std::int32_t AboutState;
extern EchoHandle IcmpHandle;
extern std::string TrayTip;          // the tooltip of the next TrayNotify; at most 127 UTF-16 units
extern forms::TrayRecord TrayRecord;  // filled anew by every TrayNotify

// Texts of the echo service's failures at start-up.
inline constexpr const char* kWinSockVersionError = "错误的WinSock版本！";
inline constexpr const char* kErrorCaption = "错误";
std::string EchoMissingWarning(const EchoStartReport& report);
std::string EchoMissingLogLine(const EchoStartReport& report);

}  // namespace tessik
