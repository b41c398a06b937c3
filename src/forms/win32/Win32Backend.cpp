#include "forms/win32/Win32Backend.h"

#include "forms/Application.h"
#include "forms/win32/Dpi.h"
#include "forms/win32/Win32Menu.h"
#include "forms/win32/Win32Peers.h"
#include "forms/win32/Win32Registry.h"
#include "forms/win32/Win32Timer.h"
#include "forms/win32/Win32Words.h"
#include "win32/UiDelivery.h"
#include "win32/Utf16.h"
#include "win32/Window.h"

namespace forms::win32 {

using tessik::win32::Narrow;
using tessik::win32::Widen;

namespace {

constexpr wchar_t kTimerWindowClass[] = L"TessikTimerWindow";

HWND WindowOf(FormPeer* peer) { return peer ? reinterpret_cast<HWND>(peer->Handle()) : nullptr; }

// What reaches a window procedure is shown in the application's error box.
void ShowEscaped(const std::exception* error) noexcept {
  if (!forms::Application) {
    tessik::win32::ReportToDebugger(error);  // no box to show it in
    return;
  }
  if (error) forms::Application->ShowException(*error);
  else forms::Application->ShowUnknownException();
}

}  // namespace

Win32Backend::Win32Backend(HINSTANCE instance) : instance_(instance) {
  previousReporter_ = tessik::win32::SetEscapeReporter(&ShowEscaped);
}

Win32Backend::~Win32Backend() {
  tessik::win32::SetEscapeReporter(previousReporter_);
  timerWindow_.reset();
  for (const auto& name : classes_) ::UnregisterClassW(name.c_str(), instance_);
}

HWND Win32Backend::TimerWindow() {
  if (!timerWindow_) {
    timerWindow_ = tessik::win32::CreateMessageWindow(instance_, kTimerWindowClass, *this);
    if (!timerWindow_) throw EInvalidOperation("Cannot create the timer window");
  }
  return timerWindow_.get();
}

void Win32Backend::EnsureClass(const std::wstring& name, WNDPROC procedure) {
  const auto look = tessik::win32::WindowClassLook::Dialog(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW);
  switch (tessik::win32::EnsureWindowClass(instance_, name.c_str(), procedure, look)) {
    case tessik::win32::ClassRegistration::Registered: classes_.push_back(name); break;
    case tessik::win32::ClassRegistration::Existed: break;
    case tessik::win32::ClassRegistration::Failed:
      throw EInvalidOperation("Cannot register the window class " + Narrow(name));
  }
}

std::unique_ptr<FormPeer> Win32Backend::CreateFormPeer(TForm& form) {
  return std::make_unique<Win32FormPeer>(*this, form);
}

std::unique_ptr<ControlPeer> Win32Backend::CreateControlPeer(TControl& control, FormPeer& form) {
  auto& formPeer = dynamic_cast<Win32FormPeer&>(form);
  Win32Parent& host = control.Parent() ? dynamic_cast<Win32Parent&>(control.Parent()->Peer())
                                       : static_cast<Win32Parent&>(formPeer);
  return MakeControlPeer(control, formPeer, host);
}

std::unique_ptr<TimerPeer> Win32Backend::CreateTimerPeer(TTimer& timer) {
  return std::make_unique<Win32TimerPeer>(*this, timer);
}

std::unique_ptr<MenuPeer> Win32Backend::CreateMenuPeer(TPopupMenu& menu, FormPeer& owner) {
  return std::make_unique<Win32MenuPeer>(menu, dynamic_cast<Win32FormPeer&>(owner));
}

std::unique_ptr<RegistryPeer> Win32Backend::CreateRegistryPeer() { return std::make_unique<Win32RegistryPeer>(); }

int Win32Backend::MessageBox(const std::string& text, const std::string& caption, MessageBoxKind kind,
                            FormPeer* owner) {
  return ::MessageBoxW(WindowOf(owner), Widen(text).c_str(), Widen(caption).c_str(), MessageBoxStyleOf(kind));
}

bool Win32Backend::ChooseFont(TFont& font, FormPeer* owner) {
  // The dialog converts heights with the screen's DPI, so the point size goes in that way.
  LOGFONTW logFont = ToLogFont(font, -::MulDiv(font.Size, SystemDpi(), 72));

  CHOOSEFONTW choose{};
  choose.lStructSize = sizeof choose;
  choose.hwndOwner = WindowOf(owner);
  choose.lpLogFont = &logFont;
  choose.Flags = CF_EFFECTS | CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT;
  choose.rgbColors = ToColorRef(font.Color);
  choose.nSizeMin = 0;
  choose.nSizeMax = 0;
  if (!FontDialogFunction()(&choose)) return false;
  font = FromChosenFont(logFont, choose.iPointSize, choose.rgbColors);
  return true;
}

// The font dialog's library is loaded when the dialog is first opened, and kept: most runs
// never open it, and comdlg32 brings the print spooler's libraries with it, several MB of
// working set for the whole of a run that sits in the tray.
Win32Backend::ChooseFontFunction Win32Backend::FontDialogFunction() {
  if (!chooseFont_) {
    if (!commonDialogs_.Loaded()) commonDialogs_ = tessik::win32::SystemLibrary(L"comdlg32.dll");
    chooseFont_ = commonDialogs_.Entry<ChooseFontFunction>("ChooseFontW");
    if (!chooseFont_) throw EInvalidOperation("Cannot open the font dialog: comdlg32.dll is missing");
  }
  return chooseFont_;
}

void Win32Backend::AddForm(HWND window) {
  forms_.insert(window);
  if (!firstForm_) firstForm_ = window;
}

void Win32Backend::RemoveForm(HWND window) {
  forms_.erase(window);
  if (firstForm_ == window) firstForm_ = nullptr;
}

bool Win32Backend::GoesToDialogManager(const MSG& message, HWND& form) const {
  // The timers' window belongs to no form: its ticks need no look for one.
  if (!message.hwnd || message.hwnd == timerWindow_.get()) return false;
  form = ::GetAncestor(message.hwnd, GA_ROOT);
  if (!forms_.count(form)) return false;
  // Enter in a combo box's edit is the box's own key: the dialog manager would turn it
  // into IDOK, and the box would never see it.
  const bool enterKey = (message.message == WM_KEYDOWN || message.message == WM_KEYUP || message.message == WM_CHAR) &&
                        message.wParam == VK_RETURN;
  return !(enterKey && comboEdits_.count(message.hwnd));
}

void Win32Backend::Deliver(MSG& message) {
  HWND form = nullptr;
  if (GoesToDialogManager(message, form) && ::IsDialogMessageW(form, &message)) return;
  ::TranslateMessage(&message);
  ::DispatchMessageW(&message);
}

// GetMessageW, except that the wait for a message is alertable: completion routines queued
// to this thread (the echo service's) run in it, between messages, and what they bring back
// is collected as the wait returns (the way back's wait, win32/UiDelivery.h).
BOOL Win32Backend::NextMessage(MSG& message) {
  while (!::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (!tessik::win32::WaitForNextMessage()) return -1;
  }
  return message.message == WM_QUIT ? 0 : 1;
}

void Win32Backend::RunMessageLoop() {
  MSG message{};
  while (NextMessage(message) > 0) Deliver(message);
}

void Win32Backend::RunModalLoop(const bool& ended) {
  MSG message{};
  while (!ended) {
    const BOOL got = NextMessage(message);
    if (got == -1) return;
    if (got == 0) {
      ::PostQuitMessage(static_cast<int>(message.wParam));  // the outer loop ends too
      return;
    }
    Deliver(message);
  }
}

void Win32Backend::ProcessMessages() {
  MSG message{};
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    Deliver(message);
  }
}

void Win32Backend::Quit() { ::PostQuitMessage(0); }

TRect Win32Backend::CursorPos() const {
  POINT point{};
  ::GetCursorPos(&point);
  return {point.x, point.y, 0, 0};
}

void Win32Backend::Restore() {
  TForm* main = forms::Application ? forms::Application->MainForm() : nullptr;
  if (!main) return;
  const HWND window = reinterpret_cast<HWND>(main->Handle());
  if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
}

UINT_PTR Win32Backend::AddTimer(Win32TimerPeer& timer) {
  const UINT_PTR id = nextTimerId_++;
  timers_[id] = &timer;
  return id;
}

void Win32Backend::WriteDebugOutput(std::string_view text) noexcept { tessik::win32::WriteDebugOutput(text); }

LRESULT Win32Backend::OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_TIMER) return ::DefWindowProcW(window, message, wParam, lParam);
  // A tick of a timer that is already gone finds nothing.
  if (const auto found = timers_.find(wParam); found != timers_.end()) found->second->Tick();
  return 0;
}

}  // namespace forms::win32
