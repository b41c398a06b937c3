#pragma once
// TPopupMenu on a popup menu that returns the chosen command.

#include "forms/Backend.h"
#include "forms/Controls.h"
#include "win32/Handles.h"

namespace forms::win32 {

using tessik::win32::UniqueMenu;

class Win32FormPeer;

class Win32MenuPeer final : public MenuPeer {
 public:
  Win32MenuPeer(TPopupMenu& menu, Win32FormPeer& owner);
  void Popup(int x, int y) override;

 private:
  HMENU EnsureMenu();

  TPopupMenu& menu_;
  Win32FormPeer& owner_;
  UniqueMenu handle_;
};

}  // namespace forms::win32
