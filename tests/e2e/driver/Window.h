// Finding and acting on the windows of a process under test. Text is UTF-8 in and out.
// Every call that crosses into the other process uses a timeout, so a hung program fails
// the case instead of hanging the test.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "Wait.h"

namespace tessik::e2e {

inline constexpr std::string_view kDialogClass = "#32770";  // dialogs and message boxes

std::string ClassOf(HWND window);
std::string GetText(HWND window);
bool SetText(HWND window, std::string_view text);
bool IsVisible(HWND window);
bool IsEnabled(HWND window);
int ControlId(HWND window);
// True once the window has been destroyed (or the timeout passes).
bool WaitGone(HWND window, std::chrono::milliseconds timeout);

// Top-level windows of a process (shown or not), in Z order.
std::vector<HWND> TopWindows(DWORD processId);
// Empty caption or class matches any; otherwise both must match exactly (class without case).
HWND FindTopWindow(DWORD processId, std::string_view caption, std::string_view className = {});
HWND WaitTopWindow(DWORD processId, std::string_view caption, std::chrono::milliseconds timeout,
                   std::string_view className = {});
// A dialog or message box (class #32770) of the process with that caption.
HWND WaitDialog(DWORD processId, std::string_view caption, std::chrono::milliseconds timeout);

// Descendants of parent, depth first; empty className/text match any, index picks the n-th match.
std::vector<HWND> FindChildren(HWND parent, std::string_view className, std::string_view text = {});
HWND FindChild(HWND parent, std::string_view className, std::string_view text = {}, size_t index = 0);
HWND FindChildById(HWND parent, int id);

// Messages. Send waits for the answer (up to the timeout, then returns false); Post does not.
bool Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result = nullptr,
          std::chrono::milliseconds timeout = 5s);
bool Post(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

// Posts BM_CLICK: returns at once, so a message box the click opens cannot block the test.
bool Click(HWND button);
// Sends BM_CLICK and waits until the button's handler has returned.
bool ClickAndWait(HWND button, std::chrono::milliseconds timeout = 5s);
// Posts one WM_CHAR per UTF-16 unit, as typing would.
bool TypeText(HWND window, std::string_view text);
// Posts WM_KEYDOWN and WM_KEYUP for a virtual key; the program's own TranslateMessage makes
// the WM_CHAR (e.g. '\r' for VK_RETURN), just as for a real key press.
bool PressKey(HWND window, UINT virtualKey);
// Posts WM_CLOSE, as the title bar's close button would.
bool RequestClose(HWND window);

// Check boxes and radio buttons: BST_CHECKED state.
bool IsChecked(HWND button);

// Combo boxes: the item texts, the selected index (-1 for none), and choosing an item as the
// user would: the selection changes and the parent is told with CBN_SELCHANGE.
std::vector<std::string> ComboItems(HWND combo);
int ComboSelection(HWND combo);
bool ComboSelect(HWND combo, int index);

// True once the window's text contains needle (or the timeout passes).
bool WaitTextContains(HWND window, std::string_view needle, std::chrono::milliseconds timeout);

// The message of a message box: its static text control (not the icon).
std::string MessageBoxText(HWND dialog);
// Presses a dialog's button by id (IDOK, IDCANCEL, IDYES...), posted.
bool PressDialogButton(HWND dialog, int buttonId = IDOK);

}  // namespace tessik::e2e
