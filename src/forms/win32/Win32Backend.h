#pragma once
// The form layer on the Win32 API: real windows and controls, timers on a message-only
// window, popup menus, the registry, message boxes and the font dialog.

#include "win32/WinApi.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "forms/Backend.h"
#include "forms/win32/Fonts.h"
#include "win32/WindowGuard.h"
#include "win32/Handles.h"
#include "win32/SystemLibrary.h"

namespace forms::win32 {

class Win32TimerPeer;

class Win32Backend : public forms::Backend {
 public:
  explicit Win32Backend(HINSTANCE instance);
  ~Win32Backend() override;
  Win32Backend(const Win32Backend&) = delete;
  Win32Backend& operator=(const Win32Backend&) = delete;

  std::unique_ptr<FormPeer> CreateFormPeer(TForm& form) override;
  std::unique_ptr<ControlPeer> CreateControlPeer(TControl& control, FormPeer& form) override;
  std::unique_ptr<TimerPeer> CreateTimerPeer(TTimer& timer) override;
  std::unique_ptr<MenuPeer> CreateMenuPeer(TPopupMenu& menu, FormPeer& owner) override;
  std::unique_ptr<RegistryPeer> CreateRegistryPeer() override;

  int MessageBox(const std::string& text, const std::string& caption, MessageBoxKind kind, FormPeer* owner) override;
  bool ChooseFont(TFont& font, FormPeer* owner) override;

  void RunMessageLoop() override;
  void ProcessMessages() override;
  void Quit() override;
  void SetTitle(const std::string& title) override { title_ = title; }
  TRect CursorPos() const override;
  void Restore() override;
  void WriteDebugOutput(std::string_view text) noexcept override;

  // For the peers.
  HINSTANCE Instance() const { return instance_; }
  FontCatalog& Fonts() { return fonts_; }
  // Registers the window class of a form or container on first use.
  void EnsureClass(const std::wstring& name, WNDPROC procedure);
  // Top-level forms get the dialog keyboard interface (Tab, Enter) in the message loops.
  void AddForm(HWND window);
  void RemoveForm(HWND window);
  // The window that owns the forms created after it: the first form, the main window.
  HWND OwnerForNewForm() const { return firstForm_; }
  // The edit boxes of combo boxes: Enter goes to them, not to the dialog manager.
  void AddComboEdit(HWND edit) { comboEdits_.insert(edit); }
  void RemoveComboEdit(HWND edit) { comboEdits_.erase(edit); }
  // Timers tick on the backend's message-only window, made when the first timer starts:
  // most starts run none before the window shows.
  HWND TimerWindow();
  UINT_PTR AddTimer(Win32TimerPeer& timer);
  void RemoveTimer(UINT_PTR id) { timers_.erase(id); }
  // Runs messages until `ended` turns true or the program quits (WM_QUIT is posted again
  // for the outer loop).
  void RunModalLoop(const bool& ended);

  // The timer window's messages.
  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  static BOOL NextMessage(MSG& message);
  using ChooseFontFunction = BOOL(WINAPI*)(CHOOSEFONTW*);
  ChooseFontFunction FontDialogFunction();
  void Deliver(MSG& message);
  bool GoesToDialogManager(const MSG& message, HWND& form) const;

  HINSTANCE instance_;
  FontCatalog fonts_;
  std::string title_;
  std::vector<std::wstring> classes_;
  std::set<HWND> forms_;
  std::set<HWND> comboEdits_;
  HWND firstForm_ = nullptr;
  tessik::win32::UniqueHwnd timerWindow_;
  std::map<UINT_PTR, Win32TimerPeer*> timers_;
  UINT_PTR nextTimerId_ = 1;
  tessik::win32::EscapeReporter previousReporter_ = nullptr;
  tessik::win32::SystemLibrary commonDialogs_;  // comdlg32, from the font dialog's first use
  ChooseFontFunction chooseFont_ = nullptr;
};

}  // namespace forms::win32
