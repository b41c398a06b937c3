#include "forms/Registry.h"

#include "forms/Backend.h"
#include "forms/Exceptions.h"

namespace forms {

TRegistry::TRegistry(Backend& backend) : peer_(backend.CreateRegistryPeer()) {}

TRegistry::~TRegistry() { peer_->CloseKey(); }

namespace {

// The wrapper's message, then what the platform said, on a line of its own.
std::string WithDetail(std::string message, const std::string& detail) {
  if (!detail.empty()) message += "\n" + detail;
  return message;
}

}  // namespace

std::int32_t TRegistry::ReadInteger(const std::string& name) {
  const auto query = peer_->QueryValue(name);
  if (!query.Ok)
    throw ERegistryException(WithDetail(FormatMessage("Failed to get data for '%s'", name), peer_->FailureDetail()));
  if (query.Type != ValueKind::Integer32) throw ERegistryException(FormatMessage("Invalid data type for '%s'", name));
  return query.Value;
}

void TRegistry::WriteInteger(const std::string& name, std::int32_t value) {
  if (!peer_->SetDword(name, value))
    throw ERegistryException(WithDetail(FormatMessage("Failed to set data for '%s'", name), peer_->FailureDetail()));
}

}  // namespace forms
