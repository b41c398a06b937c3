#pragma once
// An in-memory HKEY_CURRENT_USER for the tests: typed values, case-insensitive
// paths and names, and failures that a test can inject.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "forms/Registry.h"

namespace forms::headless {

struct RegistryValue {
  ValueKind Type = ValueKind::Integer32;
  std::vector<std::uint8_t> Data;

  static RegistryValue Dword(std::uint32_t value);
  static RegistryValue String(const std::string& text);  // stored with its terminating zero
  std::optional<std::uint32_t> AsDword() const;
};

class MemoryRegistry {
 public:
  // Values in the order they were first written, per key.
  using Key = std::vector<std::pair<std::string, RegistryValue>>;

  bool HasKey(const std::string& path) const;
  Key* FindKey(const std::string& path);
  Key& CreateKey(const std::string& path);
  void DeleteKey(const std::string& path);
  void Set(const std::string& path, const std::string& name, RegistryValue value);
  void Delete(const std::string& path, const std::string& name);
  std::optional<RegistryValue> Get(const std::string& path, const std::string& name) const;

  // Every write that reached a key, in order: "name=value".
  std::vector<std::string> WriteLog;

  // Injected failures.
  bool FailOpenForWrite = false;        // opening with full access fails (key present or not)
  bool FailCreate = false;              // creating a key fails
  std::set<std::string> FailWritesOf;   // writing these value names fails

 private:
  const Key* FindKeyConst(const std::string& path) const;
  std::map<std::string, Key> keys_;  // by lower-case path
};

class MemoryRegistryPeer : public RegistryPeer {
 public:
  explicit MemoryRegistryPeer(MemoryRegistry& registry) : registry_(registry) {}
  bool TestKey(const std::string& path) override;
  bool OpenKey(const std::string& path, bool create) override;
  Query QueryValue(const std::string& name) override;
  bool SetDword(const std::string& name, std::int32_t value) override;
  void CloseKey() override { openPath_.reset(); }

 private:
  MemoryRegistry& registry_;
  std::optional<std::string> openPath_;
};

std::string LowerAscii(std::string text);

}  // namespace forms::headless
