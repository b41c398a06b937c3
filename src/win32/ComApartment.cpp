#include "win32/ComApartment.h"

#include <objbase.h>

namespace tessik::win32 {

ComApartment::ComApartment() noexcept
    : ole32_(L"ole32.dll"),
      initialize_(ole32_.Entry<InitializeFn>("CoInitializeEx")),
      uninitialize_(ole32_.Entry<UninitializeFn>("CoUninitialize")) {}

ComApartment::~ComApartment() {
  if (entered_) uninitialize_();
}

void ComApartment::Enter() noexcept {
  if (tried_) return;
  tried_ = true;
  if (!initialize_ || !uninitialize_) return;
  // S_FALSE (the thread was in this apartment already) is balanced by its own uninitialise too.
  entered_ = SUCCEEDED(initialize_(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
}

}  // namespace tessik::win32
