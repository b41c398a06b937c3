#include "win32/Window.h"

namespace tessik::win32 {

ClassRegistration EnsureWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC procedure,
                                    const WindowClassLook& look) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (::GetClassInfoExW(instance, name, &existing)) return ClassRegistration::Existed;
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = look.Style;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = look.Cursor;
  windowClass.hbrBackground = look.Background;
  windowClass.lpszClassName = name;
  if (::RegisterClassExW(&windowClass)) return ClassRegistration::Registered;
  return ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS ? ClassRegistration::Existed : ClassRegistration::Failed;
}

}  // namespace tessik::win32
