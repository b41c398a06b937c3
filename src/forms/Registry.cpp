#include "forms/Registry.h"

#include "forms/Backend.h"
#include "forms/Exceptions.h"

namespace forms {

TRegistry::TRegistry(Backend& backend) : peer_(backend.CreateRegistryPeer()) {}

TRegistry::~TRegistry() { peer_->CloseKey(); }

std::int32_t TRegistry::ReadInteger(const std::string& name) {
  const auto query = peer_->QueryValue(name);
  if (!query.Ok) throw ERegistryException(FormatMessage("Failed to get data for '%s'", name));
  if (query.Type != REG_DWORD) throw ERegistryException(FormatMessage("Invalid data type for '%s'", name));
  return query.Value;
}

void TRegistry::WriteInteger(const std::string& name, std::int32_t value) {
  if (!peer_->SetDword(name, value))
    throw ERegistryException(FormatMessage("Failed to set data for '%s'", name));
}

}  // namespace forms
