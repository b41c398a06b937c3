#pragma once
// TRegistry's system side: keys of HKEY_CURRENT_USER, one open at a time.

#include "forms/Registry.h"
#include "win32/Handles.h"

namespace forms::win32 {

using tessik::win32::UniqueKey;

class Win32RegistryPeer final : public RegistryPeer {
 public:
  bool TestKey(const std::string& path) override;
  bool OpenKey(const std::string& path, bool create) override;
  Query QueryValue(const std::string& name) override;
  bool SetDword(const std::string& name, std::int32_t value) override;
  void CloseKey() override { key_.reset(); }

 private:
  UniqueKey key_;
};

}  // namespace forms::win32
