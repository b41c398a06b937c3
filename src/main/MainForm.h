#pragma once
// The main window: the log, the target box, the button bar and the tray icon. Its
// handlers of the probe run forward to the ProbeRun it owns, whose view it is.
//
// Its members are defined in four files, by what they are about:
//   main/MainForm.cpp    creation and destruction, the log, the tray icon, the probe run's
//                        handlers and what the run asks of the window;
//   main/WindowState.cpp the message map, the window commands, the tray icon's presses, the
//                        tray menu's "显示" and ShowFromTray;
//   main/HostReport.cpp  the host report ("信息", ButtonInfoClick);
//   main/AboutView.cpp   the About view and its link labels.
// Its design is main/MainDesign.cpp.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "forms/Controls.h"
#include "forms/Form.h"
#include "forms/Shell.h"
#include "probe/EchoService.h"
#include "probe/ProbeRun.h"
#include "probe/ProbeSettings.h"
#include "probe/Resolver.h"
#include "util/Util.h"

namespace tessik {

// The platform services the main window works with.
struct Platform {
  EchoService& Echo;
  Resolver& Names;
  forms::Shell& Desktop;
  VersionInfo& Versions;
};

inline constexpr unsigned TrayCallbackMessage = forms::FirstProgramMessage + 101;  // 0x465
inline constexpr unsigned TrayIconId = 1;
inline constexpr const char* TRAYICON_TESSIK = "TRAYICON_TESSIK";
inline constexpr const char* TRAYICON_CONNECT = "TRAYICON_CONNECT";
inline constexpr const char* TRAYICON_DISCONNECT = "TRAYICON_DISCONNECT";

class TMainForm : public forms::TForm, private ProbeRunView, private OutcomeDispatcher {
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

  // The applied settings, zero until the settings dialog loads them.
  ProbeSettings Settings;

  // The log: `text` as a new line at the end, only while the window is visible.
  void AppendLog(const std::string& text) override;
  // The log font on the log and the target box.
  void ApplyLogFont(const forms::TFont& font);

  // The tray icon with `icon` and the text of TrayTip.
  bool TrayNotify(std::uintptr_t window, forms::TrayAction action, unsigned id, const std::string& icon);
  bool TrayAdd(std::uintptr_t window, unsigned id, const std::string& icon);
  bool TrayModify(std::uintptr_t window, unsigned id, const std::string& icon);
  bool TrayDelete(std::uintptr_t window, unsigned id, const std::string& icon);

  // Event handlers.
  void ButtonPingClick(forms::TObject* sender);
  void ComboBox1KeyDown(forms::TObject* sender, unsigned short& key);
  void ButtonInfoClick(forms::TObject* sender);  // main/HostReport.cpp
  void ButtonClearClick(forms::TObject* sender);
  void ButtonOptionClick(forms::TObject* sender);
  // The About view and its links: main/AboutView.cpp.
  void ButtonAboutClick(forms::TObject* sender);
  void Label1Click(forms::TObject* sender);
  void Label2Click(forms::TObject* sender);
  void Label1MouseMove(forms::TObject* sender, int x, int y);
  void Label2MouseMove(forms::TObject* sender, int x, int y);
  void Panel1MouseMove(forms::TObject* sender, int x, int y);
  void ButtonExitClick(forms::TObject* sender);
  void PopMenuShowClick(forms::TObject* sender);  // main/WindowState.cpp
  void Timer1Timer(forms::TObject* sender);
  void FormDestroy(forms::TObject* sender);

  // The probe run: its counters, its state and its rules.
  ProbeRun& Probe() { return probe_; }
  const ProbeRun& Probe() const { return probe_; }

  // main/WindowState.cpp from here to Minimize.
  // Brings the window back from the tray or from its minimised state, and to the front
  // (the settings dialog while it is open).
  void ShowFromTray();

  // The message map: the window commands and the tray icon's events, then the rest.
  void Dispatch(forms::TMessage& message) override;

 private:
  void OnSysCommand(forms::TMessage& message);
  void OnTrayMessage(forms::TMessage& message);
  // The minimise command, as the title bar's button gives it.
  void Minimize();
  void BindComponents();
  void WireEvents();
  void WireAboutEvents();                        // main/AboutView.cpp
  void OpenLink(const std::string& target);      // main/AboutView.cpp
  void StartEchoService();

  // What the probe run asks of the window.
  void SetPingCaption(const std::string& caption) override;
  void SetTrayTip(const std::string& tip) override;
  void ShowTray(TrayPicture picture) override;
  void Beep() override;
  void StartTimer(std::uint32_t interval) override;
  void StopTimer() override;
  std::string TargetText() const override;
  std::vector<std::string> TargetHistory() const override;
  void AddTargetToHistory(const std::string& text) override;
  // The run's outcomes go through the application's error display, as event handlers do.
  void Deliver(const std::function<void()>& apply) noexcept override;

  Platform& platform_;
  std::unique_ptr<forms::TTimer> timer_;
  EchoStartReport echoReport_;
  ProbeRun probe_;
  std::string trayIcon_;  // the picture the icon shows now, for re-adding it
  bool echoServiceStarted_ = false;
  bool toldNoTray_ = false;  // the log has said once why a close minimised the window
};

// Module-level state of the main window's unit.
extern TMainForm* MainForm;
extern std::int32_t AboutState;
extern std::string TrayTip;          // the tooltip of the next TrayNotify; at most 127 UTF-16 units
extern forms::TrayRecord TrayRecord;  // filled anew by every TrayNotify

// Texts of the echo service's failures at start-up.
inline constexpr const char* kWinSockVersionError = "错误的WinSock版本！";
inline constexpr const char* kErrorCaption = "错误";
inline constexpr const char* kEchoCompletionError = "无法创建接收回显结果的窗口，所有回显请求都将按超时处理！";
std::string EchoMissingWarning(const EchoStartReport& report);
// The log's word, once, when a close minimised the window because no tray host runs.
inline constexpr const char* kNoTrayMinimized = "没有运行的系统托盘，窗口已最小化到任务栏！";

}  // namespace tessik
