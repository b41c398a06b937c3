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
  if (together_ && firstWritten_.empty()) firstWritten_ = name;
  if (!peer_->SetDword(name, value))
    throw ERegistryException(WithDetail(FormatMessage("Failed to set data for '%s'", name), peer_->FailureDetail()));
}

void TRegistry::WriteTogether(const std::function<void()>& writes) {
  together_ = true;
  firstWritten_.clear();
  peer_->BeginWrites();
  try {
    writes();
  } catch (...) {
    together_ = false;
    peer_->AbandonWrites();
    throw;
  }
  together_ = false;
  if (!peer_->EndWrites())
    throw ERegistryException(
        WithDetail(FormatMessage("Failed to set data for '%s'", firstWritten_), peer_->FailureDetail()));
}

}  // namespace forms
