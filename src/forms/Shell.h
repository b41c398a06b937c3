#pragma once
// The desktop shell's services: the notification-area icon, the beep, opening an address.

#include <cstdint>
#include <string>

#include "forms/Types.h"

namespace forms {

class TPopupMenu;

enum class TrayAction : unsigned { Add = 0, Modify = 1, Delete = 2 };

// ShowWindow's command SW_SHOWNORMAL, for what the shell opens.
inline constexpr int ShowNormal = 1;

// What ShellExecute is asked to do: run `Operation` on `File` with the program
// registered for it. Parameters and directory are texts, empty but always given.
struct ShellExecuteRequest {
  std::uintptr_t Owner = 0;  // the owner window; 0 for none
  std::string Operation;     // "open"
  std::string File;          // a path, a web address or a "mailto:" address
  std::string Parameters;
  std::string Directory;
  int ShowCommand = ShowNormal;
  bool operator==(const ShellExecuteRequest&) const = default;
};

// Which parts of a tray record the shell takes (TrayRecord::Flags); 7 for all three, as the
// record's binding form on Windows has them.
enum TrayRecordPart : unsigned { TrayUsesMessage = 1, TrayUsesIcon = 2, TrayUsesTip = 4 };

// The tray record as the program fills it; the shell's own record is made from it. The shell
// reports the pointer over the icon to `Window` as CallbackMessage (forms/Types.h, TrayMessage).
struct TrayRecord {
  std::uintptr_t Window = 0;      // the form's system window
  unsigned Id = 0;
  unsigned Flags = 0;              // TrayRecordPart bits
  unsigned CallbackMessage = 0;
  std::string IconName;           // icon resource of the program, loaded by name
  std::string Tip;                // UTF-8; the shell shows at most 127 UTF-16 units
  bool operator==(const TrayRecord&) const = default;
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Adds, modifies or deletes the icon; the shell's success flag.
  virtual bool NotifyIcon(TrayAction action, const TrayRecord& record) = 0;
  // The message the shell broadcasts to top-level windows when it (re)starts; it
  // has forgotten every tray icon then.
  virtual unsigned TaskbarCreatedMessage() const = 0;
  // Whether a notification area is there to show the icon. Windows always has one; a Linux
  // desktop may have none (no tray host running), and an icon added there is seen by nobody.
  virtual bool TrayHostPresent() { return true; }
  // The message sent to every top-level window when the notification area goes away; 0 where
  // the shell never says so.
  virtual unsigned TrayHostLostMessage() const { return 0; }
  // The icon's menu, for notification areas that open it themselves (StatusNotifierItem
  // panels show the menu an icon exports and send no right press). Where the shell reports the
  // right press instead, the window opens the menu as before, and this changes nothing.
  virtual void SetTrayMenu(TPopupMenu& menu) { (void)menu; }
  // MessageBeep with the given sound type (0 the default sound).
  virtual void Beep(unsigned type) = 0;
  // ShellExecute; its result is not reported, since no caller acts on a failure.
  virtual void Execute(const ShellExecuteRequest& request) = 0;
};

}  // namespace forms
