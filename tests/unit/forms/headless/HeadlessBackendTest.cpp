// The headless backend that every other unit test stands on: what its peers record of
// what the components tell them (and that the components, not the peers, hold the state),
// how it acts as the user, its test clock and timers, and its in-memory registry.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "forms/Application.h"
#include "forms/Controls.h"
#include "forms/Dialogs.h"
#include "forms/Form.h"
#include "forms/Registry.h"
#include "forms/headless/HeadlessBackend.h"

namespace forms::headless {
namespace {

const TFont kFormFont{"Form Face", 8, clWindowText, DEFAULT_CHARSET, 0};
const TFont kLogFont{"宋体", 9, clRed, GB2312_CHARSET, 0};

// A log at the top, a bar at the bottom with a label and a button in it, an edit that takes
// five characters, a combo box, and a menu of two items.
FormDesign TestDesign() {
  FormDesign d;
  d.Name = "TestForm";
  d.Caption = "测试窗";
  d.ClientWidth = 200;
  d.ClientHeight = 100;
  d.Font = kFormFont;
  auto add = [&](std::string name, ControlKind kind, std::string parent, TRect bounds, std::string caption) {
    ControlDesign c;
    c.Name = std::move(name);
    c.Kind = kind;
    c.Parent = std::move(parent);
    c.Bounds = bounds;
    c.Caption = std::move(caption);
    d.Controls.push_back(std::move(c));
    return &d.Controls.back();
  };
  ControlDesign* log = add("Log", ControlKind::Memo, "", {0, 0, 200, 50}, "");
  log->Alignment = Align::Top;
  log->Font = kLogFont;
  add("Bar", ControlKind::Panel, "", {0, 70, 200, 30}, "")->Alignment = Align::Bottom;
  add("Tag", ControlKind::Label, "Bar", {4, 4, 40, 12}, "标签");
  add("Go", ControlKind::Button, "Bar", {100, 4, 40, 21}, "Go");
  add("Box", ControlKind::Edit, "", {4, 52, 41, 20}, "")->MaxLength = 5;
  add("Target", ControlKind::ComboBox, "", {50, 52, 110, 20}, "127.0.0.1");
  d.Menus.push_back({"Menu", {{"First", "一"}, {"Sep", "-"}, {"Second", "二"}}});
  return d;
}

class HeadlessBackendTest : public ::testing::Test {
 public:
  HeadlessBackend backend_;
  TApplication application_{backend_};
  TForm form_{TestDesign()};

  template <class T = TControl>
  T& Get(const std::string& name) { return *form_.Control<T>(name); }
  // What the control's peer was told from now on.
  std::function<std::vector<Change>()> Watch(const std::string& name) {
    const auto& record = PeerOf(Get(name)).Changes();
    const std::size_t from = record.All().size();
    return [&record, from] {
      return std::vector<Change>(record.All().begin() + static_cast<std::ptrdiff_t>(from), record.All().end());
    };
  }
};

TEST_F(HeadlessBackendTest, ControlsStartFromTheirDesignAndInheritTheFontOfTheirParent) {
  EXPECT_EQ(Get("Log").Font(), kLogFont);
  EXPECT_EQ(Get("Tag").Font(), kFormFont) << "neither the label nor its panel names a font";
  EXPECT_EQ(Get("Tag").Text(), "标签");
  EXPECT_EQ(Get("Target").Text(), "127.0.0.1");
  // Docked controls are placed by the form: the log along the top, the bar along the bottom.
  EXPECT_EQ(Get("Log").Bounds(), (TRect{0, 0, 200, 50}));
  EXPECT_EQ(Get("Bar").Bounds(), (TRect{0, 70, 200, 30}));
  EXPECT_EQ(PeerOf(Get("Bar")).Changes().All(), std::vector<Change>{Change::Bounds}) << "placed once when built";
}

TEST_F(HeadlessBackendTest, PeersRecordEachChangeTheComponentReports) {
  TFont blue = kFormFont;
  blue.Color = clBlue;
  struct Case {
    const char* What;
    std::string Control;
    std::function<void(HeadlessBackendTest&)> Act;
    std::vector<Change> Told;
  };
  const Case cases[] = {
      {"caption", "Tag", [](auto& t) { t.Get("Tag").SetText("新"); }, {Change::Text}},
      {"the same font again", "Tag", [](auto& t) { t.Get("Tag").SetFont(kFormFont); }, {}},
      {"another colour", "Tag", [&](auto& t) { t.Get("Tag").SetFont(blue); }, {Change::Font}},
      {"disabled", "Go", [](auto& t) { t.Get("Go").SetEnabled(false); }, {Change::Enabled}},
      {"an item", "Target", [](auto& t) { t.template Get<TComboBox>("Target").AddItem("10.0.0.1"); }, {Change::Item}},
      {"a line", "Log", [](auto& t) { t.template Get<TMemo>("Log").AddLine("x"); }, {Change::Text}},
      {"cleared", "Log", [](auto& t) { t.template Get<TMemo>("Log").Clear(); }, {Change::Text}},
      {"its own height", "Bar", [](auto& t) { t.Get("Bar").SetHeight(40); }, {Change::Bounds}},
      {"a docked sibling's height", "Log", [](auto& t) { t.Get("Bar").SetHeight(40); }, {Change::Bounds}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const auto told = Watch(c.Control);
    c.Act(*this);
    EXPECT_EQ(told(), c.Told);
  }
  // The values are the component's; the peer has none of its own.
  EXPECT_EQ(Get("Tag").Text(), "新");
  EXPECT_EQ(Get("Tag").Font(), blue);
  EXPECT_FALSE(Get("Go").Enabled());
  EXPECT_EQ(Get<TComboBox>("Target").Items(), std::vector<std::string>{"10.0.0.1"});
  EXPECT_EQ(Get("Bar").Bounds(), (TRect{0, 60, 200, 40}));
  EXPECT_FALSE(PeerOf(Get("Box")).OwnsText()) << "no window holds an edit's text here";
}

TEST_F(HeadlessBackendTest, MemoLinesFollowTheLineListInTheComponent) {
  auto& log = Get<TMemo>("Log");
  log.AddLine("a");
  log.AddLine("b\r\nc");
  EXPECT_EQ(log.Text(), "a\r\nb\r\nc\r\n");
  // Typed text without a line break: the next line starts a line of its own.
  Type(log, "typed");
  log.AddLine("d");
  EXPECT_EQ(log.Text(), "typed\r\nd\r\n");
}

TEST_F(HeadlessBackendTest, ActingAsTheUserReachesOnlyEnabledControlsOfAnEnabledForm) {
  struct Case {
    const char* What;
    std::function<void(HeadlessBackendTest&)> Disable;
    bool Reached;
  };
  const Case cases[] = {
      {"all enabled", [](auto&) {}, true},
      {"the control", [](auto& t) { t.Get("Go").SetEnabled(false); }, false},
      {"its panel", [](auto& t) { t.Get("Bar").SetEnabled(false); }, false},
      {"the form", [](auto& t) { t.form_.SetEnabled(false); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    for (const auto& name : {"Go", "Bar"}) Get(name).SetEnabled(true);
    form_.SetEnabled(true);
    c.Disable(*this);
    int clicks = 0;
    int moves = 0;
    Get("Go").OnClick = [&](TObject*) { ++clicks; };
    Get("Go").OnMouseMove = [&](TObject*, int, int) { ++moves; };
    Click(Get("Go"));
    MovePointer(Get("Go"), 1, 1);
    EXPECT_EQ(clicks, c.Reached ? 1 : 0);
    EXPECT_EQ(moves, c.Reached ? 1 : 0);
  }
}

TEST_F(HeadlessBackendTest, TypingKeepsToTheEditsLimitAndKeysReachTheComboBox) {
  const std::pair<std::string, std::string> typed[] = {{"123", "123"}, {"12345", "12345"}, {"1234567", "12345"}};
  for (const auto& [text, kept] : typed) {
    Type(Get("Box"), text);
    EXPECT_EQ(Get("Box").Text(), kept) << text;
  }
  Type(Get("Target"), "a much longer host name than five");
  EXPECT_EQ(Get("Target").Text(), "a much longer host name than five") << "no limit in its design";
  std::vector<unsigned short> keys;
  Get<TComboBox>("Target").OnKeyDown = [&](TObject*, unsigned short& key) { keys.push_back(key); };
  PressKey(Get<TComboBox>("Target"), VK_RETURN);
  PressKey(Get<TComboBox>("Target"), 'A');
  EXPECT_EQ(keys, (std::vector<unsigned short>{VK_RETURN, 'A'}));
}

TEST_F(HeadlessBackendTest, FormHeightIsTheClientAreaAndAFixedFrame) {
  const auto& peer = PeerOf(form_);
  EXPECT_EQ(form_.Height(), 100 + HeadlessFormPeer::FrameHeight);
  form_.SetHeight(150);
  EXPECT_EQ(form_.ClientHeight(), 150 - HeadlessFormPeer::FrameHeight);
  EXPECT_EQ(Get("Bar").Bounds().Top, 150 - HeadlessFormPeer::FrameHeight - 30) << "the bar stays at the bottom";
  form_.SetClientHeight(60);
  EXPECT_EQ(form_.Height(), 60 + HeadlessFormPeer::FrameHeight);
  form_.SetEnabled(false);
  EXPECT_EQ(peer.Changes().All(), (std::vector<Change>{Change::OuterHeight, Change::ClientHeight, Change::Enabled}));
  EXPECT_NE(form_.Handle(), 0u);
  TForm other(TestDesign());
  EXPECT_NE(other.Handle(), form_.Handle());
}

// The form's default handling of a window command, written once for every backend: the peer
// carries out minimise, maximise and restore; a close request closes the form.
TEST_F(HeadlessBackendTest, WindowCommandsDoWhatTheSystemWould) {
  struct Case {
    WindowCommand Command;
    bool Minimized;
    bool Visible;
  };
  const Case cases[] = {{WindowCommand::Minimize, true, true},
                        {WindowCommand::Restore, false, true},
                        {WindowCommand::Maximize, false, true},
                        {WindowCommand::Close, false, false}};
  form_.Show();
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.Command));
    const TMessage answer = SendCommand(form_, c.Command);
    EXPECT_EQ(answer.Result, 0);
    EXPECT_EQ(form_.Minimized(), c.Minimized);
    EXPECT_EQ(form_.Visible(), c.Visible) << "closing a form that is not the main form hides it";
  }
  EXPECT_EQ(PeerOf(form_).CommandsCarriedOut(),
            (std::vector<WindowCommand>{WindowCommand::Minimize, WindowCommand::Restore, WindowCommand::Maximize}));
  EXPECT_TRUE(PeerOf(form_).DefaultHandled().empty()) << "commands are the form's own, not the system's";
}

TEST_F(HeadlessBackendTest, MessageBoxesAreRecordedAndAnsweredByTheTest) {
  EXPECT_EQ(backend_.MessageBox("一", "标题", MessageBoxKind::Error, nullptr), IDOK) << "OK unless the test answers";
  backend_.AnswerMessageBox = [](const MessageBoxRecord& box) { return box.Text == "二" ? 7 : 0; };
  EXPECT_EQ(backend_.MessageBox("二", "标题", MessageBoxKind::Warning, &form_.Peer()), 7);
  ASSERT_EQ(backend_.MessageBoxes.size(), 2u);
  EXPECT_EQ(backend_.MessageBoxes[0].OwnerCaption, "");
  EXPECT_EQ(backend_.MessageBoxes[1].OwnerCaption, "测试窗");
  EXPECT_EQ(backend_.MessageBoxes[1].Kind, MessageBoxKind::Warning);
}

TEST_F(HeadlessBackendTest, MenusRunTheChosenItemBeforePopupReturns) {
  TPopupMenu& menu = *form_.Menu("Menu");
  std::vector<std::string> ran;
  for (const auto& item : menu.Items()) item->OnClick = [&, name = item->Name()](TObject*) { ran.push_back(name); };
  // One choice per opening: an item, nothing (""), then no choice left.
  backend_.MenuChoices = {"Second", ""};
  for (int opening = 0; opening < 3; ++opening) {
    menu.Popup(10 + opening, 20);
    EXPECT_EQ(ran, std::vector<std::string>{"Second"}) << "opening " << opening;
  }
  ASSERT_EQ(backend_.MenusOpened.size(), 3u);
  EXPECT_EQ(backend_.MenusOpened[2], (std::pair<std::string, TRect>{"Menu", {12, 20, 0, 0}}));
}

TEST_F(HeadlessBackendTest, FontChooserTakesTheNextChoiceOnceThenCancels) {
  TFontDialog dialog("FontDialog1", form_, kLogFont);
  TFont chosen = kLogFont;
  chosen.Size = 14;
  backend_.NextFontChoice = chosen;
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.Font, chosen);
  EXPECT_FALSE(dialog.Execute()) << "no choice left: the user cancels";
  EXPECT_EQ(dialog.Font, chosen) << "a cancelled dialog keeps its font";
  EXPECT_EQ(backend_.FontDialogsShown, 2);
}

TEST_F(HeadlessBackendTest, ModalShowingRunsItsScriptAndEndsWhateverTheScriptLeaves) {
  int scripts = 0;
  backend_.ModalScripts.push_back([&](TForm& shown) {
    ++scripts;
    EXPECT_TRUE(shown.Visible());
    EXPECT_TRUE(shown.Modal());
    shown.Close();
  });
  backend_.ModalScripts.push_back([&](TForm&) { ++scripts; });  // leaves it open
  for (int showing = 0; showing < 3; ++showing) {
    form_.ShowModal();
    EXPECT_FALSE(form_.Visible());
    EXPECT_FALSE(form_.Modal());
  }
  EXPECT_EQ(scripts, 2) << "the third showing has no script";
  EXPECT_EQ(PeerOf(form_).TimesShown(), 3);
}

TEST(HeadlessBackendClockTest, RunsDueTasksInTimeThenSchedulingOrder) {
  TestClock clock;
  std::vector<std::string> ran;
  auto log = [&](std::string what) { return [&ran, what] { ran.push_back(what); }; };
  clock.Schedule(30, log("c30"));
  clock.Schedule(10, log("a10"));
  clock.Schedule(10, log("b10"));  // same time: after the one scheduled first
  const auto cancelled = clock.Schedule(20, log("cancelled"));
  clock.Schedule(0, [&] {
    ran.push_back("now");
    clock.Schedule(5, log("from-a-task"));  // falls in the same step
    clock.Schedule(100, log("later"));
  });
  clock.Cancel(cancelled);
  clock.Cancel(9999);  // not scheduled: nothing happens

  struct Step {
    std::uint64_t Advance;
    std::vector<std::string> Ran;
    std::uint64_t Now;
  };
  const Step steps[] = {
      {0, {"now"}, 0},
      {10, {"now", "from-a-task", "a10", "b10"}, 10},
      {19, {"now", "from-a-task", "a10", "b10"}, 29},
      {1, {"now", "from-a-task", "a10", "b10", "c30"}, 30},
      {69, {"now", "from-a-task", "a10", "b10", "c30"}, 99},
      {1, {"now", "from-a-task", "a10", "b10", "c30", "later"}, 100},
  };
  for (const auto& step : steps) {
    EXPECT_TRUE(clock.HasPending());
    clock.Advance(step.Advance);
    EXPECT_EQ(ran, step.Ran) << "at " << step.Now;
    EXPECT_EQ(clock.Now(), step.Now);
  }
  EXPECT_FALSE(clock.HasPending());
}

TEST(HeadlessBackendTimerTest, TicksOnTheTestClockAsItsComponentSays) {
  struct Case {
    const char* What;
    unsigned Interval;
    bool Enabled;
    std::uint64_t RestartAt;  // the interval set again this far in; 0 not
    bool StopInHandler;
    int Ticks;  // in 350 ms
  };
  const Case cases[] = {
      {"every 100 ms", 100, true, 0, false, 3},
      {"disabled", 100, false, 0, false, 0},
      {"interval 0", 0, true, 0, false, 0},
      // A new interval starts the period again: 50 ms in, the ticks come at 150, 250, 350.
      {"interval set again", 100, true, 50, false, 3},
      {"interval set again late", 100, true, 90, false, 2},
      {"stopped by its handler", 100, true, 0, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    HeadlessBackend backend;
    TApplication application(backend);
    TTimer timer("Timer1", backend);
    int ticks = 0;
    timer.OnTimer = [&](TObject*) {
      ++ticks;
      if (c.StopInHandler) timer.SetEnabled(false);
    };
    timer.SetInterval(c.Interval);
    timer.SetEnabled(c.Enabled);
    if (c.RestartAt) {
      backend.Clock().Advance(c.RestartAt);
      timer.SetInterval(c.Interval);
    }
    backend.Clock().Advance(350 - c.RestartAt);
    EXPECT_EQ(ticks, c.Ticks);
    EXPECT_EQ(timer.Enabled(), c.Enabled && !c.StopInHandler);
  }
}

TEST(HeadlessBackendRegistryTest, PathsAndNamesIgnoreCaseAndValuesKeepTheirFirstPlace) {
  MemoryRegistry registry;
  registry.Set("Software\\Brandel\\Tessik", "Timeout", RegistryValue::Dword(4000));
  registry.Set("Software\\Brandel\\Tessik", "Interval", RegistryValue::Dword(1000));
  registry.Set("SOFTWARE\\brandel\\TESSIK", "TIMEOUT", RegistryValue::Dword(5000));
  EXPECT_EQ(registry.Get("software\\Brandel\\tessik", "timeout")->AsDword(), 5000u);
  const auto* key = registry.FindKey("Software\\Brandel\\Tessik");
  ASSERT_NE(key, nullptr);
  ASSERT_EQ(key->size(), 2u);
  EXPECT_EQ((*key)[0].first, "Timeout") << "replaced in place, under its first name";
  registry.Delete("Software\\Brandel\\Tessik", "INTERVAL");
  EXPECT_FALSE(registry.Get("Software\\Brandel\\Tessik", "Interval"));
  EXPECT_FALSE(RegistryValue::String("abc").AsDword()) << "a text is not a number";
}

TEST(HeadlessBackendRegistryTest, PeerOpensReadsAndWritesAsTheSystemKeyDoes) {
  const std::string path = "Software\\Brandel\\Tessik";
  struct Case {
    const char* What;
    std::function<void(MemoryRegistry&)> Arrange;
    bool Create;
    bool Opens;
    bool KeyAfter;
  };
  const Case opening[] = {
      {"present", [&](MemoryRegistry& r) { r.CreateKey(path); }, false, true, true},
      {"absent", [](MemoryRegistry&) {}, false, false, false},
      {"absent, created", [](MemoryRegistry&) {}, true, true, true},
      {"absent, creating fails", [](MemoryRegistry& r) { r.FailCreate = true; }, true, false, false},
      {"present, full access refused", [&](MemoryRegistry& r) {
         r.CreateKey(path);
         r.FailOpenForWrite = true;
       }, true, false, true},
  };
  for (const auto& c : opening) {
    SCOPED_TRACE(c.What);
    MemoryRegistry registry;
    c.Arrange(registry);
    MemoryRegistryPeer peer(registry);
    EXPECT_EQ(peer.OpenKey(path, c.Create), c.Opens);
    EXPECT_EQ(registry.HasKey(path), c.KeyAfter);
    // After a failure no key is open: nothing can be read or written.
    EXPECT_EQ(peer.SetDword("Timeout", 1), c.Opens);
    EXPECT_EQ(peer.QueryValue("Timeout").Ok, c.Opens);
  }

  MemoryRegistry registry;
  registry.Set(path, "Number", RegistryValue::Dword(0xFFFFFFFF));
  registry.Set(path, "Short", RegistryValue::String("abc"));   // 4 bytes with its zero
  registry.Set(path, "Long", RegistryValue::String("abcd"));   // 5: more than the buffer
  registry.FailWritesOf = {"Locked"};
  MemoryRegistryPeer peer(registry);
  ASSERT_TRUE(peer.OpenKey(path, false));
  const auto number = peer.QueryValue("Number");
  EXPECT_TRUE(number.Ok);
  EXPECT_EQ(number.Type, ValueKind::Integer32);
  EXPECT_EQ(number.Value, -1);
  const auto text = peer.QueryValue("Short");
  EXPECT_TRUE(text.Ok) << "read into the 4-byte buffer, with its own type";
  EXPECT_EQ(text.Type, ValueKind::Text);
  EXPECT_FALSE(peer.QueryValue("Long").Ok);
  EXPECT_FALSE(peer.QueryValue("Missing").Ok);
  EXPECT_FALSE(peer.TestKey("Software\\Other"));
  EXPECT_TRUE(peer.TestKey("software\\brandel\\tessik"));
  EXPECT_TRUE(peer.QueryValue("Number").Ok) << "testing keys leaves the open one open";
  EXPECT_FALSE(peer.SetDword("Locked", 3));
  EXPECT_TRUE(peer.SetDword("Saved", -2));
  EXPECT_EQ(registry.WriteLog, std::vector<std::string>{"Saved=4294967294"}) << "a failed write is not logged";
  peer.CloseKey();
  EXPECT_FALSE(peer.QueryValue("Number").Ok);
}

}  // namespace
}  // namespace forms::headless
