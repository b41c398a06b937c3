#pragma once
// The Windows headers, made to live with the code above them. The form layer names a few
// constants and members after the Win32 ones (IDOK, VK_RETURN, the character sets, MessageBox,
// ChooseFont, FormatMessage), which the Windows headers define as macros. This is the one
// place that includes <windows.h>: include it instead, before or after any header of ours. It
// undefines those macros (as wxWidgets' winundef.h does), so the names mean the form layer's,
// whose values are the platform's own. Every other Win32 name (WM_*, SC_*, MB_*, REG_*, NIF_*)
// stays the platform's: the form layer has words of its own for those, which its Win32 backend
// translates. Code calls the W functions by their full names. The system headers that use
// those macros themselves come in here too, before they are gone.

#include <winsock2.h>  // before windows.h, for the programs that use WinSock
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

// The constants the form layer defines itself (forms/Types.h): their macros go.
#undef ANSI_CHARSET
#undef DEFAULT_CHARSET
#undef GB2312_CHARSET
#undef VK_RETURN
#undef VK_ESCAPE
#undef IDOK

#undef MessageBox
#undef ChooseFont
#undef FormatMessage
