#pragma once
// The Windows headers, made to live with the code above them. The form layer names its own
// constants and members after the Win32 ones (MB_OK, IDOK, VK_RETURN, REG_DWORD, NIF_TIP,
// MessageBox, ChooseFont, FormatMessage ...), which the Windows headers define as macros.
// This is the one place that includes <windows.h>: include it instead, before or after any
// header of ours. It undefines those macros (as wxWidgets' winundef.h does), so the names
// mean the form layer's, whose values are the platform's own. Code calls the W functions by
// their full names. The system headers that use those macros themselves come in here too,
// before they are gone.

#include <winsock2.h>  // before windows.h, for the programs that use WinSock
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#undef MessageBox
#undef ChooseFont
#undef FormatMessage

#undef DEFAULT_CHARSET
#undef ANSI_CHARSET
#undef GB2312_CHARSET
#undef MB_OK
#undef MB_ICONERROR
#undef MB_ICONWARNING
#undef MB_SYSTEMMODAL
#undef MB_SETFOREGROUND
#undef MB_TOPMOST
#undef IDOK
#undef VK_RETURN
#undef VK_ESCAPE
#undef WM_USER
#undef WM_SYSCOMMAND
#undef WM_MOUSEMOVE
#undef WM_LBUTTONDOWN
#undef WM_LBUTTONUP
#undef WM_LBUTTONDBLCLK
#undef WM_RBUTTONDOWN
#undef WM_RBUTTONUP
#undef WM_RBUTTONDBLCLK
#undef WM_MBUTTONDOWN
#undef WM_MBUTTONUP
#undef SC_MOVE
#undef SC_MINIMIZE
#undef SC_MAXIMIZE
#undef SC_CLOSE
#undef SC_RESTORE
#undef REG_NONE
#undef REG_SZ
#undef REG_BINARY
#undef REG_DWORD
#undef NIF_MESSAGE
#undef NIF_ICON
#undef NIF_TIP
