// The main window in the notification area: system commands, the tray icon's mouse messages,
// the tray menu, and the run going on while the window is hidden or minimised.

#include "Fakes.h"

namespace tessik::testing {
namespace {

using namespace forms;
using headless::Click;
using headless::PeerOf;
using headless::SendToForm;
using headless::Type;

enum class State { Shown, Minimised, Hidden };

const char* Name(State state) {
  switch (state) {
    case State::Shown: return "shown";
    case State::Minimised: return "minimised";
    case State::Hidden: return "hidden";
  }
  return "?";
}

// How a case reaches its starting point.
enum class From {
  Shown,
  Minimised,              // the minimise command
  Hidden,                 // the close command
  HiddenWhileMinimised,   // minimised, then closed (the taskbar's close item)
  IconicWithoutCommand,   // minimised by the desktop ("show desktop"), no command seen
};

class WindowStateTest : public ProgramTest {
 protected:
  void SetUp() override { StartProgram(); }

  static State StateOf() {
    if (!MainForm->Visible()) return State::Hidden;
    return MainForm->Minimized() ? State::Minimised : State::Shown;
  }
  static void SysCommand(WindowCommand command) { headless::SendCommand(*MainForm, command); }
  static void OnTray(TrayEvent event) { SendToForm(*MainForm, TrayMessage(TrayCallbackMessage, TrayIconId, event)); }
  static void Reach(From from) {
    switch (from) {
      case From::Shown: break;
      case From::Minimised: SysCommand(WindowCommand::Minimize); break;
      case From::Hidden: SysCommand(WindowCommand::Close); break;
      case From::HiddenWhileMinimised:
        SysCommand(WindowCommand::Minimize);
        SysCommand(WindowCommand::Close);
        break;
      case From::IconicWithoutCommand: PeerOf(*MainForm).SetMinimized(true); break;
    }
  }
  std::size_t MenusOpened() const { return platform_.Backend.MenusOpened.size(); }
  int TimesToFront(const TForm& form) const { return PeerOf(form).TimesBroughtToFront(); }
};

struct Event {
  const char* Name;
  TMessage Message;  // a window command or the tray callback
};

constexpr Event Command(const char* name, WindowCommand command) { return {name, CommandMessage(command)}; }
constexpr Event Tray(const char* name, TrayEvent event) {
  return {name, TrayMessage(TrayCallbackMessage, TrayIconId, event)};
}

struct Transition {
  From Start;
  Event On;
  State Then;
  bool IsMinimized;
  bool MenuOpened;
  bool BroughtToFront;
};

// (How the Win32 frame's commands, low bits and all, become these commands is the Win32
// backend's, tested under Wine.)
const Transition kTransitions[] = {
    {From::Shown, Command("minimise", WindowCommand::Minimize), State::Minimised, true, false, false},
    {From::Shown, Command("close", WindowCommand::Close), State::Hidden, false, false, false},
    {From::Shown, Command("restore", WindowCommand::Restore), State::Shown, false, false, false},
    {From::Shown, Command("maximise", WindowCommand::Maximize), State::Shown, false, false, false},
    {From::Shown, Tray("left press", TrayEvent::LeftPress), State::Shown, false, false, true},
    {From::Shown, Tray("right press", TrayEvent::RightPress), State::Shown, false, true, false},
    {From::Shown, Tray("move", TrayEvent::Move), State::Shown, false, false, false},
    {From::Shown, Tray("left release", TrayEvent::LeftRelease), State::Shown, false, false, false},
    {From::Shown, Tray("left double click", TrayEvent::LeftDoubleClick), State::Shown, false, false, false},
    {From::Shown, Tray("right release", TrayEvent::RightRelease), State::Shown, false, false, false},
    {From::Shown, Tray("right double click", TrayEvent::RightDoubleClick), State::Shown, false, false, false},
    {From::Shown, Tray("middle press", TrayEvent::MiddlePress), State::Shown, false, false, false},
    {From::Shown, Tray("middle release", TrayEvent::MiddleRelease), State::Shown, false, false, false},
    {From::Shown, Tray("another event", TrayEvent::Other), State::Shown, false, false, false},
    {From::Minimised, Command("restore", WindowCommand::Restore), State::Shown, false, false, false},
    {From::Minimised, Command("close", WindowCommand::Close), State::Hidden, true, false, false},
    {From::Minimised, Tray("left press", TrayEvent::LeftPress), State::Shown, false, false, true},
    {From::Minimised, Tray("right press", TrayEvent::RightPress), State::Minimised, true, true, false},
    {From::Minimised, Tray("left release", TrayEvent::LeftRelease), State::Minimised, true, false, false},
    {From::Hidden, Tray("left press", TrayEvent::LeftPress), State::Shown, false, false, true},
    {From::Hidden, Tray("right press", TrayEvent::RightPress), State::Hidden, false, true, false},
    {From::Hidden, Tray("left double click", TrayEvent::LeftDoubleClick), State::Hidden, false, false, false},
    {From::Hidden, Tray("left release", TrayEvent::LeftRelease), State::Hidden, false, false, false},
    // Showing alone would leave these two iconic: they are restored as well.
    {From::HiddenWhileMinimised, Tray("left press", TrayEvent::LeftPress), State::Shown, false, false, true},
    {From::IconicWithoutCommand, Tray("left press", TrayEvent::LeftPress), State::Shown, false, false, true},
    {From::IconicWithoutCommand, Tray("right press", TrayEvent::RightPress), State::Minimised, false, true, false},
};

TEST_F(WindowStateTest, StateTable) {
  for (const auto& row : kTransitions) {
    EndProgram();
    platform_.Backend.MenusOpened.clear();
    StartProgram();
    Reach(row.Start);
    const State start = StateOf();
    const int front = TimesToFront(*MainForm);
    const std::size_t menus = MenusOpened();
    SCOPED_TRACE(std::string(Name(start)) + ", " + row.On.Name);

    SendToForm(*MainForm, row.On.Message);

    EXPECT_EQ(Name(StateOf()), Name(row.Then));
    EXPECT_EQ(MainForm->IsMinimized, row.IsMinimized);
    EXPECT_EQ(MenusOpened() - menus, row.MenuOpened ? 1u : 0u);
    EXPECT_EQ(TimesToFront(*MainForm) > front, row.BroughtToFront);
    EXPECT_FALSE(platform_.Backend.QuitRequested()) << "no command or press ends the program";
    EXPECT_TRUE(MessageBoxes().empty());
  }
}

TEST_F(WindowStateTest, OnlyCloseSkipsTheSystemsOwnHandling) {
  for (WindowCommand command :
       {WindowCommand::Minimize, WindowCommand::Restore, WindowCommand::Maximize, WindowCommand::Close})
    SysCommand(command);
  EXPECT_EQ(PeerOf(*MainForm).CommandsCarriedOut(),
            (std::vector<WindowCommand>{WindowCommand::Minimize, WindowCommand::Restore, WindowCommand::Maximize}));
  // The tray's messages go on to it as well, which does nothing with them.
  OnTray(TrayEvent::LeftPress);
  ASSERT_FALSE(PeerOf(*MainForm).DefaultHandled().empty());
  EXPECT_EQ(PeerOf(*MainForm).DefaultHandled().back().Msg, TrayCallbackMessage);
}

TEST_F(WindowStateTest, RightPressOpensTheTrayMenuAtTheCursor) {
  platform_.Backend.SetCursorPos(-1200, 870);  // a monitor left of the primary one
  OnTray(TrayEvent::RightPress);
  ASSERT_EQ(MenusOpened(), 1u);
  EXPECT_EQ(platform_.Backend.MenusOpened[0].first, "MainPopupMenu");
  EXPECT_EQ(platform_.Backend.MenusOpened[0].second, (TRect{-1200, 870, 0, 0}));
  std::vector<std::string> captions;
  for (const auto& item : MainForm->MainPopupMenu->Items()) captions.push_back(item->Caption());
  EXPECT_EQ(captions, (std::vector<std::string>{"关于", "-", "显示", "设置", "-", "退出"}));
}

struct MenuCase {
  From Start;
  const char* Item;
};

class WindowStateTrayMenuItemTest : public WindowStateTest, public ::testing::WithParamInterface<MenuCase> {};

// Each item chosen from the menu that a right press on the icon opened, from each state.
TEST_P(WindowStateTrayMenuItemTest, WorksFromEveryState) {
  const auto [start, item] = GetParam();
  Reach(start);
  const State before = StateOf();
  const std::string log = Log();
  bool dialogShown = false;
  platform_.Backend.ModalScripts.push_back([&](TForm& dialog) {
    dialogShown = dialog.Visible() && dialog.Modal() && !MainForm->Enabled();
  });
  platform_.Backend.MenuChoices.push_back(item);
  OnTray(TrayEvent::RightPress);

  const std::string choice = item;
  if (choice == "PopMenuShow") {
    EXPECT_EQ(Name(StateOf()), Name(State::Shown));
    EXPECT_FALSE(MainForm->IsMinimized);
    EXPECT_EQ(Log(), log);
  } else if (choice == "PopupMenuOption") {
    EXPECT_TRUE(dialogShown);
    EXPECT_FALSE(OptionForm->Visible());
    EXPECT_TRUE(MainForm->Enabled());
    EXPECT_EQ(Name(StateOf()), Name(before));
  } else {
    EXPECT_TRUE(platform_.Backend.QuitRequested());
  }
  EXPECT_TRUE(MessageBoxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Items, WindowStateTrayMenuItemTest,
                         ::testing::Values(MenuCase{From::Shown, "PopMenuShow"},
                                           MenuCase{From::Minimised, "PopMenuShow"},
                                           MenuCase{From::Hidden, "PopMenuShow"},
                                           MenuCase{From::Shown, "PopupMenuOption"},
                                           MenuCase{From::Minimised, "PopupMenuOption"},
                                           MenuCase{From::Hidden, "PopupMenuOption"},
                                           MenuCase{From::Shown, "PopMenuExit"},
                                           MenuCase{From::Minimised, "PopMenuExit"},
                                           MenuCase{From::Hidden, "PopMenuExit"}));

TEST_F(WindowStateTest, RunGoesOnWhileHiddenAndLogsWhileMinimised) {
  Type(*MainForm->ComboBox1, "127.0.0.1");
  Click(*MainForm->ButtonPing);
  Advance(1000);
  SysCommand(WindowCommand::Minimize);
  const std::string beforeMinimise = Log();
  Advance(1000);
  EXPECT_GT(Log().size(), beforeMinimise.size()) << "a minimised window still logs";
  OnTray(TrayEvent::LeftPress);
  const std::string shown = Log();

  const std::size_t mark = TrayCalls().size();
  SysCommand(WindowCommand::Close);
  Advance(3000);  // the last two probes and the summary's tick
  EXPECT_FALSE(MainForm->Probe().Running()) << "the run completed while hidden";
  EXPECT_EQ(MainForm->ButtonPing->Text(), "测试");
  const auto& calls = TrayCalls();
  ASSERT_EQ(calls.size() - mark, 3u);
  EXPECT_EQ(calls[mark].Record.IconName, TRAYICON_CONNECT);
  EXPECT_EQ(calls[mark].Record.Tip, "数据包：发送=2个 接收=2个 丢失=0个");
  EXPECT_EQ(calls[mark + 1].Record.IconName, TRAYICON_CONNECT);
  EXPECT_EQ(calls.back().Action, TrayAction::Modify);
  EXPECT_EQ(calls.back().Record.IconName, TRAYICON_TESSIK);
  EXPECT_EQ(calls.back().Record.Tip, kTitle);

  OnTray(TrayEvent::LeftPress);
  EXPECT_TRUE(MainForm->Visible());
  EXPECT_EQ(Log(), shown) << "neither the hidden probes nor the summary appear later";
}

// The settings dialog is the active window while it is open: a left press or "显示" brings it
// to the front, and "设置" once more is refused with the dialog as it was.
TEST_F(WindowStateTest, DialogOpenComesToTheFront) {
  for (From start : {From::Shown, From::Hidden}) {
    SCOPED_TRACE(start == From::Shown ? "opened from the button" : "opened from the tray while hidden");
    Reach(start);
    platform_.Backend.ModalScripts.push_back([&](TForm& dialog) {
      Type(*OptionForm->Edit1, "123");
      int front = TimesToFront(dialog);
      OnTray(TrayEvent::LeftPress);
      EXPECT_TRUE(MainForm->Visible());
      EXPECT_EQ(TimesToFront(dialog), ++front);
      platform_.Backend.MenuChoices = {"PopMenuShow", "PopupMenuOption"};
      OnTray(TrayEvent::RightPress);
      EXPECT_EQ(TimesToFront(dialog), ++front);
      OnTray(TrayEvent::RightPress);
      ASSERT_EQ(MessageBoxes().size(), 1u);
      EXPECT_EQ(MessageBoxes()[0].Text, "Cannot make a visible window modal.");
      EXPECT_TRUE(dialog.Visible());
      EXPECT_TRUE(dialog.Modal());
      EXPECT_EQ(OptionForm->Edit1->Text(), "123");
    });
    if (start == From::Shown) {
      Click(*MainForm->ButtonOption);
    } else {
      platform_.Backend.MenuChoices = {"PopupMenuOption"};
      OnTray(TrayEvent::RightPress);
    }
    EXPECT_TRUE(platform_.Backend.ModalScripts.empty()) << "the dialog was shown";
    EXPECT_FALSE(OptionForm->Visible());
    platform_.Backend.MessageBoxes.clear();
  }
}

// Without a tray host a hidden window could not be reached: the close command minimises it
// (said once in the log), a host that comes later takes the icon and closing hides again, and
// a host that goes away while the window is hidden gives the window back, minimised.
TEST_F(WindowStateTest, WithoutATrayHostCloseMinimises) {
  auto& shell = platform_.Desktop;
  EXPECT_EQ(shell.TrayMenu, MainForm->MainPopupMenu) << "the icon carries the tray menu";
  const auto lines = [this] {
    std::size_t count = 0;
    for (std::size_t at = Log().find(kNoTrayMinimized); at != std::string::npos;
         at = Log().find(kNoTrayMinimized, at + 1))
      ++count;
    return count;
  };
  shell.TrayHost = false;
  for (int close = 1; close <= 2; ++close) {
    SCOPED_TRACE("close " + std::to_string(close));
    SysCommand(WindowCommand::Close);
    EXPECT_EQ(Name(StateOf()), Name(State::Minimised));
    EXPECT_TRUE(MainForm->IsMinimized);
    EXPECT_EQ(lines(), 1u) << Log();
    EXPECT_FALSE(platform_.Backend.QuitRequested());
    SysCommand(WindowCommand::Restore);  // its taskbar entry
    EXPECT_EQ(Name(StateOf()), Name(State::Shown));
  }
  EXPECT_EQ(Log(), std::string(kNoTrayMinimized) + "\r\n") << "one line, in the log's way";

  // A host appears: the icon is added again, and closing hides to it from then on.
  shell.TrayHost = true;
  const std::size_t mark = TrayCalls().size();
  SendToForm(*MainForm, shell.TaskbarCreated);
  ASSERT_EQ(TrayCalls().size(), mark + 1);
  EXPECT_EQ(TrayCalls().back().Action, TrayAction::Add);
  SysCommand(WindowCommand::Close);
  EXPECT_EQ(Name(StateOf()), Name(State::Hidden));

  // The host goes away while the window is hidden: back on the taskbar, minimised.
  shell.TrayHost = false;
  SendToForm(*MainForm, shell.TrayHostLost);
  EXPECT_EQ(Name(StateOf()), Name(State::Minimised));
  EXPECT_TRUE(MainForm->IsMinimized);
  OnTray(TrayEvent::LeftPress);
  EXPECT_EQ(Name(StateOf()), Name(State::Shown));
  // Gone while the window is shown: it stays as it is.
  SendToForm(*MainForm, shell.TrayHostLost);
  EXPECT_EQ(Name(StateOf()), Name(State::Shown));
  EXPECT_EQ(lines(), 1u);
  EXPECT_TRUE(MessageBoxes().empty());
}

}  // namespace
}  // namespace tessik::testing
