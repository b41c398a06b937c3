#include "forms/headless/MemoryRegistry.h"

#include <algorithm>
#include <cstring>

namespace forms::headless {

std::string LowerAscii(std::string text) {
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

RegistryValue RegistryValue::Dword(std::uint32_t value) {
  RegistryValue v;
  v.Type = ValueKind::Integer32;
  v.Data = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  return v;
}

RegistryValue RegistryValue::String(const std::string& text) {
  RegistryValue v;
  v.Type = ValueKind::Text;
  v.Data.assign(text.begin(), text.end());
  v.Data.push_back(0);
  return v;
}

std::optional<std::uint32_t> RegistryValue::AsDword() const {
  if (Type != ValueKind::Integer32 || Data.size() != 4) return std::nullopt;
  return static_cast<std::uint32_t>(Data[0]) | static_cast<std::uint32_t>(Data[1]) << 8 |
         static_cast<std::uint32_t>(Data[2]) << 16 | static_cast<std::uint32_t>(Data[3]) << 24;
}

const MemoryRegistry::Key* MemoryRegistry::FindKeyConst(const std::string& path) const {
  auto it = keys_.find(LowerAscii(path));
  return it == keys_.end() ? nullptr : &it->second;
}

bool MemoryRegistry::HasKey(const std::string& path) const { return FindKeyConst(path) != nullptr; }

MemoryRegistry::Key* MemoryRegistry::FindKey(const std::string& path) {
  auto it = keys_.find(LowerAscii(path));
  return it == keys_.end() ? nullptr : &it->second;
}

MemoryRegistry::Key& MemoryRegistry::CreateKey(const std::string& path) { return keys_[LowerAscii(path)]; }

void MemoryRegistry::DeleteKey(const std::string& path) { keys_.erase(LowerAscii(path)); }

void MemoryRegistry::Set(const std::string& path, const std::string& name, RegistryValue value) {
  Key& key = CreateKey(path);
  for (auto& entry : key) {
    if (LowerAscii(entry.first) == LowerAscii(name)) {
      entry.second = std::move(value);
      return;
    }
  }
  key.emplace_back(name, std::move(value));
}

void MemoryRegistry::Delete(const std::string& path, const std::string& name) {
  if (Key* key = FindKey(path))
    std::erase_if(*key, [&](const auto& entry) { return LowerAscii(entry.first) == LowerAscii(name); });
}

std::optional<RegistryValue> MemoryRegistry::Get(const std::string& path, const std::string& name) const {
  if (const Key* key = FindKeyConst(path))
    for (const auto& entry : *key)
      if (LowerAscii(entry.first) == LowerAscii(name)) return entry.second;
  return std::nullopt;
}

bool MemoryRegistryPeer::TestKey(const std::string& path) { return registry_.HasKey(path); }

bool MemoryRegistryPeer::OpenKey(const std::string& path, bool create) {
  openPath_.reset();
  if (registry_.FailOpenForWrite) return false;
  if (!registry_.HasKey(path)) {
    if (!create || registry_.FailCreate) return false;
    registry_.CreateKey(path);
  }
  openPath_ = path;
  return true;
}

RegistryPeer::Query MemoryRegistryPeer::QueryValue(const std::string& name) {
  Query query;
  if (!openPath_) return query;
  auto value = registry_.Get(*openPath_, name);
  if (!value || value->Data.size() > 4) return query;  // absent, or more than the 4-byte buffer
  std::uint8_t bytes[4] = {0, 0, 0, 0};
  std::copy(value->Data.begin(), value->Data.end(), bytes);
  std::uint32_t bits = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                       static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  query.Ok = true;
  query.Type = value->Type;
  query.Value = static_cast<std::int32_t>(bits);
  return query;
}

bool MemoryRegistryPeer::SetDword(const std::string& name, std::int32_t value) {
  if (!openPath_ || registry_.FailWritesOf.count(name)) return false;
  const auto bits = static_cast<std::uint32_t>(value);
  registry_.Set(*openPath_, name, RegistryValue::Dword(bits));
  registry_.WriteLog.push_back(name + "=" + std::to_string(bits));
  return true;
}

}  // namespace forms::headless
