#pragma once
// The Windows headers, made to live with the code above them. The form layer names its own
// constants and members after the Win32 ones (MB_OK, IDOK, VK_RETURN, REG_DWORD, NIF_TIP,
// MessageBox, ChooseFont, FormatMessage ...), which the Windows headers define as macros.
// This is the one place that includes <windows.h>: include it instead, before or after any
// header of ours. It undefines those macros (as wxWidgets' winundef.h does), so the names
// mean the form layer's, whose values are the platform's own.
// Code calls the W functions by their full names. The system headers that use those macros
// themselves come in here too, before they are gone.

#include <winsock2.h>  // before windows.h, for the programs that use WinSock
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

// The constants the form layer defines itself: their macros go.
#define TESSIK_CONSTANT(type, name, value)
#include "win32/Constants.inc"
#undef TESSIK_CONSTANT

#undef MessageBox
#undef ChooseFont
#undef FormatMessage
