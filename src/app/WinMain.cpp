// The program's entry on Windows: the Win32 backend and services, then the program.

// The Windows headers through the shim: it keeps their macros off our names.
#include "win32/WinApi.h"

#include "app/Program.h"
#include "forms/win32/Win32Backend.h"
#include "forms/win32/Win32Shell.h"
#include "probe/win32/IcmpEchoService.h"
#include "probe/win32/WinSockResolver.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  forms::win32::Win32Backend backend(instance);
  forms::win32::Win32Shell shell(instance);
  tessik::IcmpEchoService echo;
  tessik::win32::WinSockResolver resolver;
  tessik::Platform platform{echo, resolver, shell};
  return tessik::RunProgram(backend, platform);
}
