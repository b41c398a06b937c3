// A window that draws a text of its own answers WM_GETOBJECT with AnswerTextGetObject: what
// assistive technology then reads of it through Wine's oleacc, from another process and from
// another thread, and the object's references. The windows are the test's own (TextWindow.h).

// The driver first: its declarations take the Windows headers' macros (IDOK) that the
// product's shim then undefines.
#include "../driver/Driver.h"
#include "TextWindow.h"

#include <oleacc.h>
#include <psapi.h>

#include <memory>
#include <string>
#include <thread>

using namespace tessik::e2e;

namespace {

using namespace tessik::e2e::textaccess;

void RegisterTextClass() { CHECK(RegisterTextWindowClass()); }

UniqueWindow MakeTextWindow(OwnText& own) {
  UniqueWindow window(CreateTextWindow(own));
  CHECK(window);
  return window;
}

struct ComApartment {
  ComApartment() { CHECK(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
  ~ComApartment() { CoUninitialize(); }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
};

// A text window on a thread of its own, answering until the end of the case: a screen reader's
// calls reach it marshalled, as from another process. The thread enters an apartment of its
// own, or none, as the program's user-interface thread until it first opens a link.
class TextWindowThread {
 public:
  explicit TextWindowThread(bool enterApartment)
      : enterApartment_(enterApartment), ready_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    CHECK(ready_);
    thread_ = std::thread([this] { Run(); });
    CHECK_EQ(WaitForSingleObject(ready_.get(), 10000), WAIT_OBJECT_0);
    CHECK(window_ != nullptr);
  }
  ~TextWindowThread() {
    if (threadId_) PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    if (thread_.joinable()) thread_.join();
  }
  TextWindowThread(const TextWindowThread&) = delete;
  TextWindowThread& operator=(const TextWindowThread&) = delete;

  HWND Window() const { return window_; }

 private:
  void Run() {
    const bool apartment = enterApartment_ && SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    OwnText own;
    HWND window = CreateTextWindow(own);
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue, before anyone posts
    threadId_ = GetCurrentThreadId();
    window_ = window;
    SetEvent(ready_.get());
    while (window && GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    if (window) DestroyWindow(window);
    if (apartment) CoUninitialize();
  }

  const bool enterApartment_;
  UniqueHandle ready_;
  std::thread thread_;
  HWND window_ = nullptr;
  DWORD threadId_ = 0;
};

bool OleaccLoaded() { return GetModuleHandleW(L"oleacc.dll") != nullptr; }

// oleacc's calls for the asking side, from the copy already loaded in the process.
struct Oleacc {
  using AccessibleObjectFromWindowFn = HRESULT(WINAPI*)(HWND, DWORD, REFIID, void**);
  using ObjectFromLresultFn = HRESULT(WINAPI*)(LRESULT, REFIID, WPARAM, void**);
  using WindowFromAccessibleObjectFn = HRESULT(WINAPI*)(IAccessible*, HWND*);
  using CreateStdAccessibleObjectFn = HRESULT(WINAPI*)(HWND, LONG, REFIID, void**);
  using LresultFromObjectFn = LRESULT(WINAPI*)(REFIID, WPARAM, LPUNKNOWN);
  template <class Fn>
  static Fn Entry(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
  }
  Oleacc() {
    HMODULE module = GetModuleHandleW(L"oleacc.dll");
    CHECK(module != nullptr);
    fromWindow = Entry<AccessibleObjectFromWindowFn>(module, "AccessibleObjectFromWindow");
    fromLresult = Entry<ObjectFromLresultFn>(module, "ObjectFromLresult");
    windowOf = Entry<WindowFromAccessibleObjectFn>(module, "WindowFromAccessibleObject");
    createStandard = Entry<CreateStdAccessibleObjectFn>(module, "CreateStdAccessibleObject");
    toLresult = Entry<LresultFromObjectFn>(module, "LresultFromObject");
    CHECK(fromWindow && fromLresult && windowOf && createStandard && toLresult);
  }
  AccessibleObjectFromWindowFn fromWindow = nullptr;
  ObjectFromLresultFn fromLresult = nullptr;
  WindowFromAccessibleObjectFn windowOf = nullptr;
  CreateStdAccessibleObjectFn createStandard = nullptr;
  LresultFromObjectFn toLresult = nullptr;
};

struct Released {
  void operator()(IUnknown* object) const { object->Release(); }
};
using Accessible = std::unique_ptr<IAccessible, Released>;

Accessible FromWindow(const Oleacc& oleacc, HWND window) {
  IAccessible* object = nullptr;
  CHECK_EQ(oleacc.fromWindow(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                             reinterpret_cast<void**>(&object)),
           S_OK);
  CHECK(object != nullptr);
  return Accessible(object);
}

VARIANT Self() {
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  return self;
}

struct Bstr {
  BSTR Text = nullptr;
  ~Bstr() { SysFreeString(Text); }
  std::wstring Value() const { return Text ? std::wstring(Text, SysStringLen(Text)) : std::wstring(); }
};

LONG StateOf(IAccessible& object) {
  VARIANT state{};
  CHECK_EQ(object.get_accState(Self(), &state), S_OK);
  CHECK_EQ(state.vt, VT_I4);
  return state.lVal;
}

size_t PrivateBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  CHECK(GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters));
  return counters.PagefileUsage;
}

// What a screen reader reads of the text window.
void ReadsAsAText(const Oleacc& oleacc, HWND window) {
  const Accessible object = FromWindow(oleacc, window);
  VARIANT role{};
  CHECK_EQ(object->get_accRole(Self(), &role), S_OK);
  CHECK_EQ(role.vt, VT_I4);
  CHECK_EQ(role.lVal, ROLE_SYSTEM_TEXT);

  struct Case {
    const char* name;
    std::wstring text;
  };
  const Case cases[] = {
      {"Chinese", L"\r\n[目标主机IP地址：127.0.0.1]\r\n返回字节=30字节 消耗时间=0毫秒 TTL=64\r\n请求超时!"},
      {"empty", L""},
      {"100,000 lines", LongLog()},
  };
  for (const Case& c : cases) {
    std::printf("text: %s\n", c.name);
    CHECK(SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.text.c_str())));
    Bstr value;
    CHECK_EQ(object->get_accValue(Self(), &value.Text), S_OK);
    CHECK_EQ(value.Value().size(), c.text.size());
    CHECK(value.Value() == c.text);
    Bstr name;
    CHECK(SUCCEEDED(object->get_accName(Self(), &name.Text)));
    CHECK_EQ(Narrow(name.Value()), "");
  }

  CHECK(SendMessageW(window, kTakeFocus, 0, 0) == 0);
  const LONG unfocused = StateOf(*object);
  std::printf("state without the focus: 0x%lx\n", unfocused);
  CHECK((unfocused & STATE_SYSTEM_FOCUSABLE) != 0);
  CHECK((unfocused & STATE_SYSTEM_FOCUSED) == 0);
  SendMessageW(window, kTakeFocus, 1, 0);
  const LONG focused = StateOf(*object);
  std::printf("state with the focus: 0x%lx\n", focused);
  CHECK_EQ(focused, unfocused | STATE_SYSTEM_FOCUSED);

  LONG left = 0, top = 0, width = 0, height = 0;
  CHECK_EQ(object->accLocation(&left, &top, &width, &height, Self()), S_OK);
  RECT client{};
  GetClientRect(window, &client);
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
  CHECK_EQ(left, client.left);
  CHECK_EQ(top, client.top);
  CHECK_EQ(width, client.right - client.left);
  CHECK_EQ(height, client.bottom - client.top);
  HWND found = nullptr;
  CHECK_EQ(oleacc.windowOf(object.get(), &found), S_OK);
  CHECK_EQ(found, window);
}

}  // namespace

// From another thread: the object is a text whose value is the window's whole text (Chinese,
// empty, 100,000 lines), it has no name of the text's, it can take the focus and says when it has
// it, and the standard object's place and window are its own; whether the window's thread is
// in an apartment or not. oleacc comes in with the first request for the client object, not
// with a request for another object.
TESSIK_E2E_CASE(text_window_reads_as_a_text) {
  CHECK(!OleaccLoaded());
  RegisterTextClass();
  const ComApartment apartment;
  for (const bool windowApartment : {true, false}) {
    std::printf("window's thread %s\n", windowApartment ? "in an apartment" : "without COM");
    TextWindowThread thread(windowApartment);
    const HWND window = thread.Window();
    CHECK_EQ(SendMessageW(window, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_WINDOW)), LRESULT{0});
    if (windowApartment) CHECK(!OleaccLoaded());

    const LRESULT answer = SendMessageW(window, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT));
    CHECK_GT(answer, 0);
    CHECK(OleaccLoaded());
    const Oleacc oleacc;
    {
      IAccessible* taken = nullptr;  // the answer holds the object until it is taken
      CHECK_EQ(oleacc.fromLresult(answer, __uuidof(IAccessible), 0, reinterpret_cast<void**>(&taken)), S_OK);
      CHECK(taken != nullptr);
      taken->Release();
    }
    ReadsAsAText(oleacc, window);
  }
}

// In the window's own apartment the asker holds the object itself: each reference it takes is
// counted, its last Release gives 0 (so the answer kept none), and many rounds of asking,
// reading the text and letting go keep no more memory than the standard object's own rounds.
TESSIK_E2E_CASE(objects_are_released) {
  RegisterTextClass();
  const ComApartment apartment;
  OwnText own;
  const UniqueWindow window = MakeTextWindow(own);
  own.Text = LongLog();

  auto answer = [&] {
    const LRESULT answered = SendMessageW(window.get(), WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT));
    CHECK_GT(answered, 0);
    return answered;
  };
  const LRESULT first = answer();  // oleacc is loaded from here on
  const Oleacc oleacc;
  auto take = [&](LRESULT answered) {
    IAccessible* object = nullptr;
    CHECK_EQ(oleacc.fromLresult(answered, __uuidof(IAccessible), 0, reinterpret_cast<void**>(&object)), S_OK);
    CHECK(object != nullptr);
    return object;
  };

  IAccessible* object = take(first);
  CHECK_EQ(object->AddRef(), 2u);
  IOleWindow* asWindow = nullptr;
  CHECK_EQ(object->QueryInterface(__uuidof(IOleWindow), reinterpret_cast<void**>(&asWindow)), S_OK);
  CHECK_EQ(asWindow->Release(), 2u);
  IDispatch* asDispatch = nullptr;
  CHECK_EQ(object->QueryInterface(__uuidof(IDispatch), reinterpret_cast<void**>(&asDispatch)), S_OK);
  CHECK_EQ(asDispatch->Release(), 2u);
  CHECK_EQ(object->Release(), 1u);
  CHECK_EQ(object->Release(), 0u);

  // Rounds of asking, reading the value and letting go; and, to compare with, rounds of the
  // standard object alone handed over the same way (Wine's hand-over itself keeps about 2 KB
  // a round).
  auto round = [&] {
    IAccessible* taken = take(answer());
    Bstr value;
    CHECK_EQ(taken->get_accValue(Self(), &value.Text), S_OK);
    CHECK_EQ(SysStringLen(value.Text), own.Text.size());
    CHECK_EQ(taken->Release(), 0u);
  };
  auto standardRound = [&] {
    IAccessible* standard = nullptr;
    CHECK_EQ(oleacc.createStandard(window.get(), OBJID_CLIENT, __uuidof(IAccessible), reinterpret_cast<void**>(&standard)),
             S_OK);
    const LRESULT answered = oleacc.toLresult(__uuidof(IAccessible), 0, standard);
    standard->Release();
    CHECK_GT(answered, 0);
    CHECK_EQ(take(answered)->Release(), 0u);
  };
  for (int warm = 0; warm < 20; ++warm) round(), standardRound();
  // Many rounds over a short text from here: what a round keeps shows above the noise.
  own.Text = L"返回字节=30字节 消耗时间=0毫秒 TTL=64\r\n";
  for (int warm = 0; warm < 200; ++warm) round(), standardRound();
  constexpr int kRounds = 3000;
  size_t ours = 0, standards = 0;
  for (int block = 0; block < 2; ++block) {
    size_t before = PrivateBytes();
    for (int at = 0; at < kRounds; ++at) round();
    ours += PrivateBytes() - before;
    before = PrivateBytes();
    for (int at = 0; at < kRounds; ++at) standardRound();
    standards += PrivateBytes() - before;
  }
  std::printf("private bytes grown over %d rounds: %zu with the text object, %zu with the standard object alone\n",
              2 * kRounds, ours, standards);
  // The text object adds itself and the standard object it holds to each round: the standard
  // object alone, kept, is about 80 bytes a round more (480 KB here).
  CHECK_LT(ours, standards + 128 * 1024);
}

// From another process, as a screen reader reads: the helper's window (a day's log after a
// Chinese line) is a text with its whole text as its value; the helper loads oleacc only when
// first asked for the object.
TESSIK_E2E_CASE(another_process_reads_the_text) {
  auto helper = Process::Start(ProgramPath());
  CHECK(helper.has_value());
  HWND window = nullptr;
  CHECK(WaitUntil([&] {
    window = FindWindowW(kTextWindowClass, nullptr);
    DWORD owner = 0;
    if (window) GetWindowThreadProcessId(window, &owner);
    return window != nullptr && owner == helper->Id();
  }, 20s));
  CHECK_EQ(ProcessHasModule(helper->Id(), "oleacc.dll"), std::optional<bool>(false));

  const ComApartment apartment;
  CHECK(LoadLibraryW(L"oleacc.dll") != nullptr);  // the asking side's, kept to the process's end
  const Oleacc oleacc;
  const Accessible object = FromWindow(oleacc, window);
  CHECK_EQ(ProcessHasModule(helper->Id(), "oleacc.dll"), std::optional<bool>(true));
  VARIANT role{};
  CHECK_EQ(object->get_accRole(Self(), &role), S_OK);
  CHECK_EQ(role.lVal, ROLE_SYSTEM_TEXT);
  Bstr value;
  CHECK_EQ(object->get_accValue(Self(), &value.Text), S_OK);
  const std::wstring expected = L"甲乙丙\r\n" + LongLog();
  CHECK_EQ(value.Value().size(), expected.size());
  CHECK(value.Value() == expected);
  Bstr name;
  CHECK(SUCCEEDED(object->get_accName(Self(), &name.Text)));
  CHECK_EQ(Narrow(name.Value()), "");
  CHECK((StateOf(*object) & STATE_SYSTEM_FOCUSABLE) != 0);

  CHECK(RequestClose(window));
  const auto code = helper->WaitExit(10s);
  CHECK(code.has_value());
  CHECK_EQ(*code, 0u);
}
