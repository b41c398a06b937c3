#include "win32/ComApartment.h"

#include <objbase.h>

namespace tessik::win32 {

ComApartment::ComApartment() noexcept : ole32_(L"ole32.dll") {
  using InitializeFn = HRESULT(WINAPI*)(LPVOID, DWORD);
  const auto initialize = ole32_.Entry<InitializeFn>("CoInitializeEx");
  uninitialize_ = ole32_.Entry<void(WINAPI*)()>("CoUninitialize");
  if (!initialize || !uninitialize_) return;
  // S_FALSE (the thread was in this apartment already) is balanced by its own uninitialise too.
  entered_ = SUCCEEDED(initialize(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
}

ComApartment::~ComApartment() {
  if (entered_) uninitialize_();
}

}  // namespace tessik::win32
