#include "forms/win32/Win32Menu.h"

#include <utility>

#include "win32/Utf16.h"
#include "forms/win32/Win32Peers.h"

namespace forms::win32 {

using tessik::win32::Widen;

Win32MenuPeer::Win32MenuPeer(TPopupMenu& menu, Win32FormPeer& owner) : menu_(menu), owner_(owner) {}

// Made when it first opens: most runs never open it, and the start need not wait for it.
HMENU Win32MenuPeer::EnsureMenu() {
  if (handle_) return handle_.get();
  UniqueMenu made(::CreatePopupMenu());
  if (!made) throw EInvalidOperation("Cannot create the menu " + menu_.Name());
  // Command n is item n - 1; 0 stays "nothing chosen".
  UINT_PTR command = 1;
  for (const auto& item : menu_.Items()) {
    if (item->IsSeparator()) ::AppendMenuW(made.get(), MF_SEPARATOR, command, nullptr);
    else ::AppendMenuW(made.get(), MF_STRING, command, Widen(item->Caption()).c_str());
    ++command;
  }
  handle_ = std::move(made);
  return handle_.get();
}

void Win32MenuPeer::Popup(int x, int y) {
  const HMENU menu = EnsureMenu();
  const HWND owner = owner_.EnsureWindow();
  // Foreground first, so that the menu closes when the user clicks elsewhere; the posted
  // WM_NULL lets the menu's loop end properly after a tray icon opened it.
  ::SetForegroundWindow(owner);
  const BOOL command = ::TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, x, y, owner,
                                          nullptr);
  ::PostMessageW(owner, WM_NULL, 0, 0);
  const auto& items = menu_.Items();
  if (command > 0 && static_cast<std::size_t>(command) <= items.size())
    items[static_cast<std::size_t>(command) - 1]->DoClick();
}

}  // namespace forms::win32
