// The program's entry on Windows: the Win32 backend and services, then the program.

// The Windows headers through the shim: it keeps their macros off our names.
#include "win32/WinApi.h"

#include <exception>
#include <string>

#include "app/Program.h"
#include "forms/Application.h"
#include "forms/win32/Win32Backend.h"
#include "forms/win32/Win32Shell.h"
#include "main/MainDesign.h"
#include "probe/win32/IcmpEchoService.h"
#include "probe/win32/WinSockResolver.h"
#include "util/win32/Win32VersionInfo.h"
#include "win32/SystemLibrary.h"
#include "win32/WindowGuard.h"
#include "win32/Utf16.h"

namespace {

// What raises while the backend and the services are built has no application object to
// show it: a box of its own says it, in the form of the error box.
void ShowStartupError(const char* message) noexcept {
  try {
    const std::wstring text = tessik::win32::Widen(forms::ErrorBoxText(message));
    const std::wstring caption = tessik::win32::Widen(tessik::kTitle);
    if (::MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR)) return;
  } catch (...) {
    // No memory for the texts: the debugger output below still gets the message.
  }
  tessik::win32::WriteDebugOutput(message);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // Before anything loads a library: from here on every load searches the system folder
  // alone, those that system code makes for us included, never the folder of tessik.exe.
  tessik::win32::RestrictLibrarySearchToSystem();
  // Libraries the system loads for us during start-up in ways that search beside the
  // executable all the same (Wine resolves the delayed imports and forwarded exports of its
  // own libraries so): loaded from the system folder first, they are then found by name.
  // Each would be loaded during start-up anyway; they stay loaded for the program's life.
  // (ole32 comes with the shell, below.)
  const tessik::win32::SystemLibrary preloaded[] = {
      tessik::win32::SystemLibrary(L"iphlpapi.dll"),  // what icmp.dll forwards to
      tessik::win32::SystemLibrary(L"msimg32.dll"),   // the controls' drawing
  };
  try {
    forms::win32::Win32Backend backend(instance);
    forms::win32::Win32Shell shell(instance);
    tessik::win32::IcmpEchoService echo;
    tessik::win32::WinSockResolver resolver;
    tessik::win32::Win32VersionInfo versions;
    tessik::Platform platform{echo, resolver, shell, versions};
    return tessik::RunProgram(backend, platform);
  } catch (const std::exception& error) {
    ShowStartupError(error.what());
  } catch (...) {
    ShowStartupError("Unknown exception");
  }
  return 0;
}
