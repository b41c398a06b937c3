#pragma once
// The Windows headers, made to live with the form layer. The form layer names its own
// constants and members after the Win32 ones (MB_OK, IDOK, VK_RETURN, REG_DWORD, NIF_TIP,
// MessageBox, ChooseFont, FormatMessage ...), which the Windows headers define as macros.
// Include this instead of <windows.h>, before any form layer header: it undefines those
// macros (as wxWidgets' winundef.h does), so the names mean the form layer's, whose
// values are the platform's own. Code here calls the W functions by their full names.

#include <winsock2.h>  // before windows.h, for the programs that use WinSock
#include <windows.h>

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

#include "forms/Types.h"
#include "forms/Registry.h"
#include "forms/Shell.h"

// Windows code after this header still finds the constants it needs, now as the form layer's.
using forms::ANSI_CHARSET;
using forms::DEFAULT_CHARSET;
using forms::GB2312_CHARSET;
using forms::IDOK;
using forms::MB_ICONERROR;
using forms::MB_ICONWARNING;
using forms::MB_OK;
using forms::MB_SETFOREGROUND;
using forms::MB_SYSTEMMODAL;
using forms::MB_TOPMOST;
using forms::NIF_ICON;
using forms::NIF_MESSAGE;
using forms::NIF_TIP;
using forms::REG_BINARY;
using forms::REG_DWORD;
using forms::REG_NONE;
using forms::REG_SZ;
using forms::VK_ESCAPE;
using forms::VK_RETURN;
using forms::WM_SYSCOMMAND;
using forms::WM_MOUSEMOVE;
using forms::WM_LBUTTONDOWN;
using forms::WM_LBUTTONUP;
using forms::WM_LBUTTONDBLCLK;
using forms::WM_RBUTTONDOWN;
using forms::WM_RBUTTONUP;
using forms::WM_RBUTTONDBLCLK;
using forms::WM_MBUTTONDOWN;
using forms::WM_MBUTTONUP;
using forms::SC_MOVE;
using forms::SC_MINIMIZE;
using forms::SC_MAXIMIZE;
using forms::SC_CLOSE;
using forms::SC_RESTORE;
using forms::WM_USER;
