#pragma once
// The desktop shell's services: the notification-area icon, the beep, opening an address.

#include <cstdint>
#include <string>

namespace forms {

enum class TrayAction : unsigned { Add = 0, Modify = 1, Delete = 2 };

inline constexpr unsigned NIF_MESSAGE = 1;
inline constexpr unsigned NIF_ICON = 2;
inline constexpr unsigned NIF_TIP = 4;

// The tray record as the program fills it; the shell's own record is made from it.
struct TrayRecord {
  std::uintptr_t Window = 0;      // the form's system window
  unsigned Id = 0;
  unsigned Flags = 0;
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
  // MessageBeep with the given sound type (0 the default sound).
  virtual void Beep(unsigned type) = 0;
  // Opens a web or "mailto:" address with the program registered for it.
  virtual void Open(const std::string& target) = 0;
};

}  // namespace forms
