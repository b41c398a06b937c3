#pragma once
// What assistive technology reads of a window that draws a text of its own: the system's
// standard object knows nothing of the text (a window of an unknown class is a plain client
// with the text as its name), so the window answers with an object that is a text, whose
// value is the window's whole text (WM_GETTEXT), and that can take the focus. Everything else
// (place, parent, navigation, hit tests) stays the standard object's.
//
// oleacc.dll and oleaut32.dll come from the system folder at the first request for the
// object, so a program that is never asked loads neither.

#include "win32/WinApi.h"

namespace forms::win32 {

// The answer to WM_GETOBJECT, for the window procedure to return: for OBJID_CLIENT the text
// object (made anew for each request, holding nothing of the window but its handle); for
// every other object, or when the system's libraries cannot be had, DefWindowProcW's.
LRESULT AnswerTextGetObject(HWND window, WPARAM wParam, LPARAM lParam) noexcept;

}  // namespace forms::win32
