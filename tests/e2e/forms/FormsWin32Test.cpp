// The form layer on the real Win32 backend, in this very process, where the windows' fonts
// and states can be read (Wine answers WM_GETFONT from another process with nothing).

// The driver first: its declarations take the Windows headers' macros (IDOK) that the
// product's shim then undefines for the form layer.
#include "../driver/Driver.h"
#include "win32/WinApi.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "forms/Application.h"
#include "forms/Controls.h"
#include "forms/Form.h"
#include "forms/win32/Win32Backend.h"
#include "forms/win32/Win32Shell.h"

using namespace tessik::e2e;

namespace {

constexpr const char* kCaption = "Forms under test";

forms::TFont Song(int size) {
  forms::TFont font;
  font.Name = "宋体";
  font.Size = size;
  font.Color = forms::clRed;
  font.Charset = forms::GB2312_CHARSET;
  return font;
}

forms::ControlDesign Control(const char* name, forms::ControlKind kind, forms::TRect bounds, const char* caption,
                             std::optional<forms::TFont> font = std::nullopt, const char* parent = "") {
  forms::ControlDesign design;
  design.Name = name;
  design.Kind = kind;
  design.Bounds = bounds;
  design.Caption = caption;
  design.Font = std::move(font);
  design.Parent = parent;
  design.TabOrder = 0;
  return design;
}

forms::FormDesign TestDesign() {
  forms::FormDesign form;
  form.Name = "FormsTestForm";
  form.Caption = kCaption;
  form.ClientWidth = 320;
  form.ClientHeight = 200;
  form.Font.Name = "MS Sans Serif";
  using forms::ControlKind;
  form.Controls = {
      Control("Memo1", ControlKind::Memo, {0, 0, 200, 80}, "", Song(9)),
      Control("ComboBox1", ControlKind::ComboBox, {0, 84, 120, 20}, "127.0.0.1", Song(9)),
      Control("Edit1", ControlKind::Edit, {130, 84, 60, 20}, "0", Song(9)),
      Control("Button1", ControlKind::Button, {210, 0, 60, 20}, "确定", Song(9)),
      Control("Button2", ControlKind::Button, {210, 24, 60, 20}, "取消", Song(12)),
      Control("GroupBox1", ControlKind::GroupBox, {0, 110, 200, 80}, "参数设置", Song(9)),
      Control("Label1", ControlKind::Label, {8, 20, 100, 12}, "超时参数值=", std::nullopt, "GroupBox1"),
      // Folded away: no height until it is opened.
      Control("Panel1", ControlKind::Panel, {210, 60, 100, 0}, ""),
      Control("Label2", ControlKind::Label, {4, 6, 90, 12}, "网站", Song(9), "Panel1"),
  };
  return form;
}

HWND FormWindowOfThisProcess() { return FindTopWindow(GetCurrentProcessId(), kCaption); }

HWND Child(HWND form, const char* className, size_t index = 0) { return FindChild(form, className, {}, index); }

// Design pixels (96 DPI) on this screen.
int Scale(int pixels) {
  WindowDc screen(nullptr);
  return ::MulDiv(pixels, ::GetDeviceCaps(screen.get(), LOGPIXELSY), 96);
}

HFONT FontOf(HWND window) { return reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0)); }

// A form that records what reaches its message map, in the form layer's words.
class RecordingForm final : public forms::TForm {
 public:
  RecordingForm() : TForm(TestDesign()) {}
  void Dispatch(forms::TMessage& message) override {
    Heard.push_back(message);
    TForm::Dispatch(message);
  }
  std::vector<forms::TMessage> Heard;
};

struct Fixture {
  forms::win32::Win32Backend backend{::GetModuleHandleW(nullptr)};
  forms::TApplication application{backend};
  std::unique_ptr<forms::TForm> form = std::make_unique<forms::TForm>(TestDesign());
};

}  // namespace

// Until the form is shown or its window is asked for, nothing is made; what was set on the
// form and its controls meanwhile is in the windows once they are.
TESSIK_E2E_CASE(windows_made_when_first_needed) {
  Fixture f;
  CHECK(FormWindowOfThisProcess() == nullptr);

  auto* memo = f.form->Control<forms::TMemo>("Memo1");
  auto* combo = f.form->Control<forms::TComboBox>("ComboBox1");
  memo->AddLine("一");
  memo->AddLine("two\r\nthree");
  CHECK_EQ(memo->Text(), "一\r\ntwo\r\nthree\r\n");
  combo->AddItem("10.0.0.1");
  combo->AddItem("10.0.0.2");
  combo->SetText("localhost");
  f.form->Control<forms::TEdit>("Edit1")->SetText("4000");
  f.form->Control<forms::TButton>("Button2")->SetEnabled(false);
  f.form->Control<forms::TLabel>("Label1")->SetText("发送间隔量=");
  f.form->Control<forms::TGroupBox>("GroupBox1")->SetText("参数");
  CHECK_EQ(f.form->Control<forms::TEdit>("Edit1")->Text(), "4000");
  CHECK(!f.form->Visible());
  CHECK(FormWindowOfThisProcess() == nullptr);

  const auto window = reinterpret_cast<HWND>(f.form->Handle());
  CHECK(window != nullptr);
  CHECK_EQ(FormWindowOfThisProcess(), window);
  CHECK(!IsVisible(window));
  CHECK_EQ(GetText(Child(window, "TMemo", 0)), "一\r\ntwo\r\nthree\r\n");
  CHECK_EQ(ComboItems(Child(window, "ComboBox")), (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
  CHECK_EQ(GetText(Child(window, "ComboBox")), "localhost");
  CHECK(FindChild(window, "Edit", "4000") != nullptr);
  CHECK(!IsEnabled(FindChild(window, "Button", "取消")));
  CHECK(IsEnabled(FindChild(window, "Button", "确定")));
  CHECK(FindChild(window, "Static", "发送间隔量=") != nullptr);
  CHECK(FindChild(window, "Button", "参数") != nullptr);  // the group box's frame

  // Once made, the controls work on their windows.
  memo->AddLine("four");
  CHECK_EQ(GetText(Child(window, "TMemo", 0)), "一\r\ntwo\r\nthree\r\nfour\r\n");
  f.form->Show();
  CHECK(IsVisible(window));
  CHECK_EQ(reinterpret_cast<HWND>(f.form->Handle()), window);
}

// One font object serves all controls of one face, size, style and character set, and it
// goes when the last of them takes another font.
TESSIK_E2E_CASE(controls_share_fonts) {
  Fixture f;
  f.form->Show();
  const auto window = reinterpret_cast<HWND>(f.form->Handle());
  const HWND memo = Child(window, "TMemo", 0);
  const HWND ok = FindChild(window, "Button", "确定");
  const HWND cancel = FindChild(window, "Button", "取消");
  CHECK(memo != nullptr && ok != nullptr && cancel != nullptr);

  const HFONT small = FontOf(memo);
  CHECK(small != nullptr);
  CHECK_EQ(FontOf(Child(window, "ComboBox")), small);
  CHECK_EQ(FontOf(FindChild(window, "Edit", "0")), small);
  CHECK_EQ(FontOf(ok), small);
  const HFONT large = FontOf(cancel);
  CHECK(large != nullptr);
  CHECK(large != small);

  // The larger font's only user takes the smaller one: it shares it, and the larger goes.
  f.form->Control<forms::TButton>("Button2")->SetFont(Song(9));
  CHECK_EQ(FontOf(cancel), small);
  CHECK_EQ(::GetObjectType(large), DWORD{0});
  // A new size for one control gives it a font of its own; the others keep theirs.
  f.form->Control<forms::TMemo>("Memo1")->SetFont(Song(14));
  CHECK(FontOf(memo) != small);
  CHECK_EQ(FontOf(ok), small);
  CHECK_EQ(::GetObjectType(small), static_cast<DWORD>(OBJ_FONT));
}

// The controls whose messages the form layer watches (the log, the target box's edit field,
// labels) report them and still handle them themselves, until their windows go.
TESSIK_E2E_CASE(watched_controls_report_and_handle_messages) {
  Fixture f;
  auto* combo = f.form->Control<forms::TComboBox>("ComboBox1");
  auto* label = f.form->Control<forms::TLabel>("Label1");
  std::vector<unsigned short> keys;
  combo->OnKeyDown = [&](forms::TObject*, unsigned short& key) { keys.push_back(key); };
  std::vector<std::pair<int, int>> moves;
  label->OnMouseMove = [&](forms::TObject*, int x, int y) { moves.emplace_back(x, y); };
  f.form->Show();
  const auto window = reinterpret_cast<HWND>(f.form->Handle());

  const HWND field = FindChild(Child(window, "ComboBox"), "Edit");
  CHECK(field != nullptr);
  ::SendMessageW(field, WM_KEYDOWN, 'X', 0);
  ::SendMessageW(field, WM_KEYDOWN, forms::VK_RETURN, 0);
  ::SendMessageW(field, EM_SETSEL, 0, -1);
  ::SendMessageW(field, WM_CHAR, L'!', 0);
  CHECK_EQ(keys, (std::vector<unsigned short>{'X', 13}));
  CHECK_EQ(GetText(Child(window, "ComboBox")), "!");

  const HWND text = FindChild(window, "Static", "超时参数值=");
  CHECK(text != nullptr);
  ::SendMessageW(text, WM_MOUSEMOVE, 0, MAKELPARAM(5, 3));
  CHECK_EQ(moves, (std::vector<std::pair<int, int>>{{5, 3}}));

  // Tab leaves the log for the next control; other keys stay the log's.
  const HWND log = Child(window, "TMemo", 0);
  MSG tab{log, WM_KEYDOWN, VK_TAB, 0, 0, {}};
  MSG letter{log, WM_KEYDOWN, 'A', 0, 0, {}};
  const auto wanted = [&](MSG& key) {
    return ::SendMessageW(log, WM_GETDLGCODE, key.wParam, reinterpret_cast<LPARAM>(&key));
  };
  CHECK_EQ(wanted(tab) & (DLGC_WANTALLKEYS | DLGC_WANTTAB | DLGC_WANTMESSAGE), 0);
  CHECK(wanted(letter) & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE));
  ::SendMessageW(log, WM_CHAR, L'a', 0);
  CHECK_EQ(GetText(log), "a");

  // The windows go with the form; messages to them afterwards reach nothing of ours.
  f.form.reset();
  CHECK(!::IsWindow(log));
  CHECK(!::IsWindow(field));
}

// A control with no height gets its window, and its children theirs, only once it is given
// a height; what was set on them meanwhile is then in the windows, and they report as made
// at the start would.
TESSIK_E2E_CASE(folded_panel_made_when_given_a_height) {
  Fixture f;
  auto* panel = f.form->Control<forms::TPanel>("Panel1");
  auto* label = f.form->Control<forms::TLabel>("Label2");
  std::vector<std::pair<int, int>> moves;
  label->OnMouseMove = [&](forms::TObject*, int x, int y) { moves.emplace_back(x, y); };
  f.form->Show();
  const auto window = reinterpret_cast<HWND>(f.form->Handle());
  CHECK(FindChild(window, "Static", "超时参数值=") != nullptr);
  CHECK(Child(window, "TPanel") == nullptr);
  CHECK(FindChild(window, "Static", "网站") == nullptr);

  label->SetText("电子信箱");
  forms::TFont lit = Song(9);
  lit.Color = forms::clBlue;
  lit.Style = forms::fsUnderline;
  label->SetFont(lit);
  CHECK_EQ(label->Text(), "电子信箱");
  CHECK(Child(window, "TPanel") == nullptr);

  panel->SetHeight(30);
  const HWND box = Child(window, "TPanel");
  CHECK(box != nullptr);
  RECT client{};
  ::GetClientRect(box, &client);
  CHECK_EQ(client.bottom, Scale(30));
  const HWND text = FindChild(box, "Static", "电子信箱");
  CHECK(text != nullptr);
  LOGFONTW font{};
  CHECK(::GetObjectW(FontOf(text), sizeof font, &font) != 0);
  CHECK(font.lfUnderline != 0);
  // Auto-sized to its caption in that font, not the design's 90 pixels.
  RECT textRect{};
  ::GetClientRect(text, &textRect);
  CHECK(textRect.right > 0);
  CHECK(textRect.right != Scale(90));
  ::SendMessageW(text, WM_MOUSEMOVE, 0, MAKELPARAM(5, 3));
  CHECK_EQ(moves, (std::vector<std::pair<int, int>>{{5, 3}}));

  // Folded again, the windows stay and are made no second time.
  panel->SetHeight(0);
  panel->SetHeight(30);
  CHECK_EQ(Child(window, "TPanel"), box);
  CHECK(FindChild(window, "TPanel", {}, 1) == nullptr);
  CHECK(::IsWindow(text));
}

// The Win32 frame's commands reach the form's message map as the form layer's window commands,
// whatever their low four bits (the frame sets them: 0xF122 is a restore from the caption,
// 0xF063 a double click on the window icon), and are carried out; the commands the form layer
// leaves to the system do not reach it. The tray icon's callback carries the form layer's
// event; the program's other messages pass with their own numbers and parameters.
TESSIK_E2E_CASE(window_commands_and_tray_events_in_the_form_layers_words) {
  forms::win32::Win32Backend backend{::GetModuleHandleW(nullptr)};
  forms::TApplication application{backend};
  auto form = std::make_unique<RecordingForm>();
  form->Show();
  const auto window = reinterpret_cast<HWND>(form->Handle());
  const auto heardCommands = [&] {
    std::vector<forms::WindowCommand> commands;
    for (const auto& message : form->Heard)
      if (message.Msg == forms::WindowCommandMessage) commands.push_back(forms::CommandOf(message));
    return commands;
  };

  ::SendMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE | 2, 0);
  CHECK(::IsIconic(window));
  ::SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE | 2, 0);
  CHECK(!::IsIconic(window));
  ::SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE | 3, 0);
  CHECK(!::IsWindowVisible(window));  // a form that is not the main form hides on close
  CHECK_EQ(heardCommands(), (std::vector<forms::WindowCommand>{forms::WindowCommand::Minimize, forms::WindowCommand::Restore,
                                                               forms::WindowCommand::Close}));
  for (const auto& message : form->Heard) CHECK(message.Msg >= WM_USER || message.Msg == forms::WindowCommandMessage);

  constexpr UINT kCallback = WM_USER + 101;
  forms::win32::Win32Shell shell(::GetModuleHandleW(nullptr));
  forms::TrayRecord record{reinterpret_cast<std::uintptr_t>(window), 1,
                           forms::TrayUsesMessage | forms::TrayUsesIcon | forms::TrayUsesTip, kCallback, "", "tip"};
  shell.NotifyIcon(forms::TrayAction::Add, record);  // whether a tray shows it or not
  form->Heard.clear();
  ::SendMessageW(window, kCallback, 1, WM_LBUTTONDOWN);
  ::SendMessageW(window, kCallback, 1, WM_RBUTTONDOWN);
  ::SendMessageW(window, kCallback, 1, WM_LBUTTONDBLCLK);
  ::SendMessageW(window, kCallback, 1, WM_MOUSEMOVE);
  ::SendMessageW(window, WM_USER + 7, 5, 6);
  shell.NotifyIcon(forms::TrayAction::Delete, record);
  ::SendMessageW(window, kCallback, 1, WM_LBUTTONDOWN);  // no icon now: a message of the program's
  CHECK_EQ(form->Heard.size(), size_t{6});
  const forms::TrayEvent events[] = {forms::TrayEvent::LeftPress, forms::TrayEvent::RightPress,
                                     forms::TrayEvent::LeftDoubleClick, forms::TrayEvent::Move};
  for (size_t i = 0; i < std::size(events) && i < form->Heard.size(); ++i) {
    CHECK_EQ(form->Heard[i].Msg, kCallback);
    CHECK_EQ(form->Heard[i].WParam, std::uintptr_t{1});
    CHECK(forms::TrayEventOf(form->Heard[i]) == events[i]);
  }
  if (form->Heard.size() == 6) {
    CHECK_EQ(form->Heard[4].Msg, UINT{WM_USER + 7});
    CHECK_EQ(form->Heard[4].WParam, std::uintptr_t{5});
    CHECK_EQ(form->Heard[4].LParam, std::intptr_t{6});
    CHECK_EQ(form->Heard[5].LParam, std::intptr_t{WM_LBUTTONDOWN});
  }
  form.reset();
}

namespace {

// Handles this thread's messages for `ms` milliseconds, timers included.
void PumpFor(DWORD ms) {
  const ULONGLONG until = ::GetTickCount64() + ms;
  for (ULONGLONG now = ::GetTickCount64(); now < until; now = ::GetTickCount64()) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(until - now), QS_ALLINPUT);
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
}

// The caret at the end of the text with nothing selected, and the last line in view.
bool ViewAtEnd(HWND log) {
  const auto length = static_cast<DWORD>(::GetWindowTextLengthW(log));
  DWORD from = 0, to = 0;
  ::SendMessageW(log, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  if (from != length || to != length) return false;
  const auto lines = ::SendMessageW(log, EM_GETLINECOUNT, 0, 0);
  const auto lastFull = ::SendMessageW(log, EM_LINEINDEX, static_cast<WPARAM>(lines >= 2 ? lines - 2 : 0), 0);
  const auto at = ::SendMessageW(log, EM_POSFROMCHAR, static_cast<WPARAM>(lastFull), 0);
  RECT client{};
  ::GetClientRect(log, &client);
  const int y = static_cast<short>(HIWORD(at));
  return at != -1 && y >= 0 && y < client.bottom;
}

}  // namespace

// A log that grows over many frames, while the user types into it and text is set from
// outside, holds every line where the line rule puts it, and its view follows its end.
TESSIK_E2E_CASE(long_log_stays_whole_and_at_its_end) {
  Fixture f;
  f.form->Show();
  const auto window = reinterpret_cast<HWND>(f.form->Handle());
  const HWND log = Child(window, "TMemo", 0);
  auto* memo = f.form->Control<forms::TMemo>("Memo1");
  ::SetFocus(log);

  std::string expected;
  int number = 0;
  const auto frameOfLines = [&](int count) {
    for (int i = 0; i < count; ++i) {
      const std::string line = "返回字节=30字节 消耗时间=" + std::to_string(number++) + "毫秒 TTL=128";
      memo->AddLine(line);
      forms::AppendLine(expected, line);
    }
  };
  for (int frame = 0; frame < 80; ++frame) {
    frameOfLines(25);
    if (frame % 4 == 3) {
      CHECK_EQ(GetText(log), expected);  // a read finds the frame's lines in at once
      CHECK(ViewAtEnd(log));
    } else {
      PumpFor(60);  // the frame ends by itself
    }
    if (frame == 20) {
      // The user puts the caret at the start and types: the next lines still go at the end.
      ::SendMessageW(log, EM_SETSEL, 0, 0);
      ::SendMessageW(log, WM_CHAR, L'x', 0);
      expected = "x" + expected;
    }
    if (frame == 40) {
      // Text set from outside, without a line break at its end.
      ::SendMessageW(log, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"外面"));
      expected = "外面";
    }
    if (frame == 60) {
      // The user selects from the middle to the end and types over it.
      const auto length = ::GetWindowTextLengthW(log);
      ::SendMessageW(log, EM_SETSEL, static_cast<WPARAM>(length / 2), length);
      ::SendMessageW(log, WM_CHAR, L'y', 0);
      expected = GetText(log);
    }
  }
  PumpFor(60);
  CHECK_EQ(GetText(log), expected);
  CHECK_EQ(memo->Text(), expected);
  CHECK(ViewAtEnd(log));
}

namespace {

// A system multi-line edit control beside `log`: the same place, size, style and font.
tessik::e2e::UniqueWindow EditLike(HWND log) {
  RECT at{};
  ::GetWindowRect(log, &at);
  ::MapWindowPoints(nullptr, ::GetParent(log), reinterpret_cast<POINT*>(&at), 2);
  const auto scroll = static_cast<DWORD>(::GetWindowLongPtrW(log, GWL_STYLE)) & WS_VSCROLL;
  tessik::e2e::UniqueWindow edit(::CreateWindowExW(
      WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | scroll | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, at.left,
      at.top, at.right - at.left, at.bottom - at.top, ::GetParent(log), nullptr, ::GetModuleHandleW(nullptr), nullptr));
  ::SendMessageW(edit.get(), WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(log)), FALSE);
  return edit;
}

std::vector<LRESULT> RowStarts(HWND box) {
  std::vector<LRESULT> starts;
  const auto rows = ::SendMessageW(box, EM_GETLINECOUNT, 0, 0);
  for (LRESULT row = 0; row < rows; ++row) starts.push_back(::SendMessageW(box, EM_LINEINDEX, row, 0));
  return starts;
}

SCROLLINFO ScrollRange(HWND box) {
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  ::GetScrollInfo(box, SB_VERT, &info);
  return info;
}

}  // namespace

// A long line typed into the log wraps inside the text rectangle the system's edit control
// of the same size and font has: each row ends where the next word would not fit (a run
// without blanks where the width ends), no row is wider than the rectangle, and the scroll
// bar's range is the rows and its page the rows in view, as the edit control's page is.
TESSIK_E2E_CASE(log_wraps_typed_lines_in_the_edit_controls_rectangle) {
  Fixture f;
  forms::FormDesign design = TestDesign();
  design.Controls[0].VerticalScrollBar = true;  // Memo1, as the program's log has it
  f.form = std::make_unique<forms::TForm>(design);
  f.form->Show();
  const auto window = reinterpret_cast<HWND>(f.form->Handle());
  const HWND log = Child(window, "TMemo", 0);
  ::SetFocus(log);
  const std::wstring typed =
      L"the quick brown fox jumps over the lazy dog and on and on 0123456789012345678901234567890123456789 end\r"
      L"second line\r\r" + std::wstring(12, L'x') + L" " + std::wstring(60, L'y');
  for (wchar_t c : typed) ::SendMessageW(log, WM_CHAR, c, 0);
  std::wstring expected;
  for (wchar_t c : typed) expected += c == L'\r' ? std::wstring(L"\r\n") : std::wstring(1, c);
  CHECK_EQ(GetText(log), Narrow(expected));

  const auto edit = EditLike(log);
  RECT text{}, editText{};
  ::SendMessageW(log, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&text));
  ::SendMessageW(edit.get(), EM_GETRECT, 0, reinterpret_cast<LPARAM>(&editText));
  CHECK(::EqualRect(&text, &editText));

  const std::vector<LRESULT> starts = RowStarts(log);
  CHECK(starts.size() > 8);  // the lines did wrap
  WindowDc dc(log);
  ::SelectObject(dc.get(), FontOf(log));
  const auto width = [&](std::size_t from, std::size_t to) {
    SIZE size{};
    ::GetTextExtentPoint32W(dc.get(), expected.c_str() + from, static_cast<int>(to - from), &size);
    return static_cast<int>(size.cx);
  };
  const int room = text.right - text.left;
  for (std::size_t row = 0; row < starts.size(); ++row) {
    const auto start = static_cast<std::size_t>(starts[row]);
    const auto length = static_cast<std::size_t>(::SendMessageW(log, EM_LINELENGTH, start, 0));
    CHECK(width(start, start + length) <= room);
    const std::size_t next = start + length;
    if (row + 1 < starts.size() && static_cast<std::size_t>(starts[row + 1]) == next) {
      // A soft break: the row could take no more of the next word (or of a run without blanks).
      std::size_t wordEnd = next;
      while (wordEnd < expected.size() && expected[wordEnd] != L' ' && expected[wordEnd] != L'\r') ++wordEnd;
      const bool atWord = expected[next - 1] == L' ';
      const std::size_t withWord = wordEnd < expected.size() && expected[wordEnd] == L' ' ? wordEnd + 1 : wordEnd;
      CHECK(width(start, atWord ? withWord : next + 1) > room);
    }
  }

  ::SendMessageW(edit.get(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(expected.c_str()));
  PumpFor(50);
  const SCROLLINFO ours = ScrollRange(log), theirs = ScrollRange(edit.get());
  CHECK_EQ(ours.nMax + 1, static_cast<int>(starts.size()));
  CHECK_EQ(ours.nPage, theirs.nPage);
  CHECK_EQ(static_cast<std::size_t>(ours.nPos + static_cast<int>(ours.nPage)), starts.size());  // the caret's row in view
}

// On a log of 100,000 lines the view still follows each line added, to the end: the caret
// there, the last line in view, the scroll bar's thumb at its bottom.
TESSIK_E2E_CASE(log_view_follows_its_end_at_100000_lines) {
  Fixture f;
  forms::FormDesign design = TestDesign();
  design.Controls[0].VerticalScrollBar = true;
  f.form = std::make_unique<forms::TForm>(design);
  f.form->Show();
  const auto window = reinterpret_cast<HWND>(f.form->Handle());
  const HWND log = Child(window, "TMemo", 0);
  auto* memo = f.form->Control<forms::TMemo>("Memo1");
  std::wstring text;
  for (int i = 0; i < 100000; ++i) text += L"返回字节=30字节 消耗时间=" + std::to_wstring(i) + L"毫秒 TTL=128\r\n";
  ::SendMessageW(log, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  std::string expected = Narrow(text);
  for (int i = 0; i < 5; ++i) {
    const std::string line = "返回字节=30字节 消耗时间=" + std::to_string(i) + "毫秒 TTL=64";
    memo->AddLine(line);
    forms::AppendLine(expected, line);
    PumpFor(20);
    CHECK(ViewAtEnd(log));
    const SCROLLINFO range = ScrollRange(log);
    CHECK_EQ(range.nMax + 1, ::SendMessageW(log, EM_GETLINECOUNT, 0, 0));
    CHECK_EQ(range.nPos + static_cast<int>(range.nPage), range.nMax + 1);
    CHECK_EQ(::SendMessageW(log, EM_GETFIRSTVISIBLELINE, 0, 0), range.nPos);
  }
  CHECK_EQ(memo->Text(), expected);
}
