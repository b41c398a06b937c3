#include "forms/win32/TextAccessible.h"

#include <oleacc.h>

#include <atomic>
#include <new>

#include "win32/Handles.h"
#include "win32/SystemLibrary.h"

namespace forms::win32 {

namespace {

using tessik::win32::SystemLibrary;

// The calls of oleacc and oleaut32 the object needs, bound at the first request.
struct Accessibility {
  using CreateStdAccessibleObjectFn = HRESULT(WINAPI*)(HWND, LONG, REFIID, void**);
  using LresultFromObjectFn = LRESULT(WINAPI*)(REFIID, WPARAM, LPUNKNOWN);
  using SysAllocStringLenFn = BSTR(WINAPI*)(const OLECHAR*, UINT);
  using SysFreeStringFn = void(WINAPI*)(BSTR);
  using DispInvokeFn = HRESULT(WINAPI*)(void*, ITypeInfo*, DISPID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*);

  Accessibility() noexcept {
    // Objects handed out may be released after every destructor of ours has run (a client's
    // last Release, the apartment's end): the code of their standard part must stay.
    HMODULE pinned = nullptr;
    if (oleacc.Loaded())
      ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                           reinterpret_cast<LPCWSTR>(oleacc.Module()), &pinned);
  }

  bool Usable() const noexcept {
    return CreateStdAccessibleObject && LresultFromObject && SysAllocStringLen && SysFreeString && DispInvoke;
  }

  SystemLibrary oleacc{L"oleacc.dll"};
  SystemLibrary oleaut32{L"oleaut32.dll"};
  CreateStdAccessibleObjectFn CreateStdAccessibleObject =
      oleacc.Entry<CreateStdAccessibleObjectFn>("CreateStdAccessibleObject");
  LresultFromObjectFn LresultFromObject = oleacc.Entry<LresultFromObjectFn>("LresultFromObject");
  SysAllocStringLenFn SysAllocStringLen = oleaut32.Entry<SysAllocStringLenFn>("SysAllocStringLen");
  SysFreeStringFn SysFreeString = oleaut32.Entry<SysFreeStringFn>("SysFreeString");
  DispInvokeFn DispInvoke = oleaut32.Entry<DispInvokeFn>("DispInvoke");
};

const Accessibility& BoundAccessibility() noexcept {
  static const Accessibility bound;
  return bound;
}

void ReleaseAccessible(IAccessible* object) noexcept { object->Release(); }
using UniqueAccessible =
    tessik::UniqueResource<tessik::win32::handles::NullIsNone<IAccessible*, &ReleaseAccessible>>;

bool IsSelf(const VARIANT& child) noexcept { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

// The window's client object as a text: role, value, name and state its own, the rest the
// standard object's. It holds the window's handle only, so it may outlive the window; it then
// answers as the standard object does for a window that is gone.
class TextAccessible final : public IAccessible, public IOleWindow {
 public:
  TextAccessible(HWND window, UniqueAccessible standard, const Accessibility& calls) noexcept
      : window_(window), standard_(std::move(standard)), calls_(calls) {}

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IDispatch) || iid == __uuidof(IAccessible)) {
      *object = static_cast<IAccessible*>(this);
    } else if (iid == __uuidof(IOleWindow)) {
      *object = static_cast<IOleWindow*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // IDispatch: the standard object's type information, invoked on this object's methods.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return Standard()->GetTypeInfoCount(count); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override {
    return Standard()->GetTypeInfo(index, locale, info);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override {
    return Standard()->GetIDsOfNames(iid, names, count, locale, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* parameters,
                                   VARIANT* result, EXCEPINFO* exception, UINT* badArgument) override {
    if (iid != GUID{}) return DISP_E_UNKNOWNINTERFACE;  // IID_NULL, the only one defined
    ITypeInfo* info = nullptr;
    const HRESULT got = Standard()->GetTypeInfo(0, locale, &info);
    if (FAILED(got) || !info) return FAILED(got) ? got : E_NOTIMPL;
    const HRESULT invoked = calls_.DispInvoke(static_cast<IAccessible*>(this), info, member, flags, parameters,
                                              result, exception, badArgument);
    info->Release();
    return invoked;
  }

  // IAccessible: what makes it a text.
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    if (!IsSelf(child)) return Standard()->get_accRole(child, role);
    if (!role) return E_INVALIDARG;
    role->vt = VT_I4;
    role->lVal = ROLE_SYSTEM_TEXT;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    if (!IsSelf(child)) return Standard()->get_accValue(child, value);
    if (!value) return E_INVALIDARG;
    *value = nullptr;
    if (!::IsWindow(window_)) return Standard()->get_accValue(child, value);
    return WholeText(value);
  }
  // The standard object names an unknown window after its text, which here is the whole log:
  // a text box is named by a label, and this one has none.
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    if (!IsSelf(child)) return Standard()->get_accName(child, name);
    if (!name) return E_INVALIDARG;
    *name = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    const HRESULT got = Standard()->get_accState(child, state);
    if (FAILED(got) || !IsSelf(child) || !state || state->vt != VT_I4) return got;
    state->lVal |= STATE_SYSTEM_FOCUSABLE;
    if (HasFocus()) state->lVal |= STATE_SYSTEM_FOCUSED;
    return got;
  }

  // IAccessible: the standard object's.
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override { return Standard()->get_accParent(parent); }
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override { return Standard()->get_accChildCount(count); }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override {
    return Standard()->get_accChild(child, object);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override {
    return Standard()->get_accDescription(child, text);
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* text) override { return Standard()->get_accHelp(child, text); }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override {
    return Standard()->get_accHelpTopic(file, child, topic);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* text) override {
    return Standard()->get_accKeyboardShortcut(child, text);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override { return Standard()->get_accFocus(focus); }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
    return Standard()->get_accSelection(selection);
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* text) override {
    return Standard()->get_accDefaultAction(child, text);
  }
  HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override { return Standard()->accSelect(flags, child); }
  HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) override {
    return Standard()->accLocation(left, top, width, height, child);
  }
  HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
    return Standard()->accNavigate(direction, start, end);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(LONG left, LONG top, VARIANT* child) override {
    return Standard()->accHitTest(left, top, child);
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override { return Standard()->accDoDefaultAction(child); }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override { return Standard()->put_accName(child, name); }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
    return Standard()->put_accValue(child, value);
  }

  // IOleWindow: the window it stands for (WindowFromAccessibleObject asks this).
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
    if (!window) return E_INVALIDARG;
    *window = window_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

 private:
  ~TextAccessible() = default;  // by Release only

  IAccessible* Standard() const noexcept { return standard_.get(); }

  bool HasFocus() const noexcept {
    // The window's thread's focus, whichever thread asks.
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return ::GetGUIThreadInfo(::GetWindowThreadProcessId(window_, nullptr), &info) && info.hwndFocus == window_;
  }

  HRESULT WholeText(BSTR* value) const noexcept {
    const LRESULT length = ::SendMessageW(window_, WM_GETTEXTLENGTH, 0, 0);
    if (length < 0 || length >= 0x7FFFFFFF) return E_OUTOFMEMORY;
    // Room for the text and its terminator; the BSTR's length is then set to what came.
    BSTR text = calls_.SysAllocStringLen(nullptr, static_cast<UINT>(length));
    if (!text) return E_OUTOFMEMORY;
    const LRESULT copied = ::SendMessageW(window_, WM_GETTEXT, static_cast<WPARAM>(length) + 1,
                                          reinterpret_cast<LPARAM>(text));
    if (copied == length) {
      *value = text;
      return S_OK;
    }
    // Shorter than announced: a BSTR of exactly what was copied.
    const auto kept = static_cast<UINT>(copied < 0 ? 0 : copied > length ? length : copied);
    *value = calls_.SysAllocStringLen(text, kept);
    calls_.SysFreeString(text);
    return *value ? S_OK : E_OUTOFMEMORY;
  }

  const HWND window_;
  const UniqueAccessible standard_;
  const Accessibility& calls_;
  std::atomic<ULONG> references_{1};
};

}  // namespace

LRESULT AnswerTextGetObject(HWND window, WPARAM wParam, LPARAM lParam) noexcept {
  // The object id comes as a 32-bit value, sign-extended or not.
  if (static_cast<LONG>(static_cast<DWORD>(lParam)) != OBJID_CLIENT)
    return ::DefWindowProcW(window, WM_GETOBJECT, wParam, lParam);
  const Accessibility& calls = BoundAccessibility();
  if (!calls.Usable()) return ::DefWindowProcW(window, WM_GETOBJECT, wParam, lParam);

  IAccessible* made = nullptr;
  if (FAILED(calls.CreateStdAccessibleObject(window, OBJID_CLIENT, __uuidof(IAccessible), reinterpret_cast<void**>(&made))) ||
      !made)
    return ::DefWindowProcW(window, WM_GETOBJECT, wParam, lParam);
  UniqueAccessible standard(made);

  auto* object = new (std::nothrow) TextAccessible(window, std::move(standard), calls);
  if (!object) return ::DefWindowProcW(window, WM_GETOBJECT, wParam, lParam);
  // The answer holds a reference of its own until the asker takes the object.
  const LRESULT answer = calls.LresultFromObject(__uuidof(IAccessible), wParam, static_cast<IAccessible*>(object));
  object->Release();
  if (answer <= 0) return ::DefWindowProcW(window, WM_GETOBJECT, wParam, lParam);
  return answer;
}

}  // namespace forms::win32
