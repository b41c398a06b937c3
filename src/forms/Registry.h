#pragma once
// The registry wrapper: one key of HKEY_CURRENT_USER at a time, read and written as
// 32-bit integers. Opened keys have full access; closing does not flush (lazy write).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "forms/Types.h"

namespace forms {

class Backend;

// The kind of a stored value as the store reports it; the wrapper reads 32-bit integers only.
enum class ValueKind : unsigned { None, Integer32, Text, Other };

// The system side: HKEY_CURRENT_USER and at most one open key.
class RegistryPeer {
 public:
  struct Query {
    bool Ok = false;        // the value was read into a 4-byte buffer
    ValueKind Type = ValueKind::None;
    std::int32_t Value = 0; // the 4 bytes, little-endian, when Ok
  };

  virtual ~RegistryPeer() = default;
  // Whether `path` can be opened for reading; the open key stays as it was.
  virtual bool TestKey(const std::string& path) = 0;
  // Opens `path` with full access, creating it when `create`; after a failure no key is open.
  virtual bool OpenKey(const std::string& path, bool create) = 0;
  // Reads a value of the open key into a 4-byte buffer; fails when no key is open,
  // the value is absent or its data is longer than 4 bytes (text counted in the ANSI code page).
  virtual Query QueryValue(const std::string& name) = 0;
  // Creates or replaces a 32-bit integer value of the open key.
  virtual bool SetDword(const std::string& name, std::int32_t value) = 0;
  virtual void CloseKey() = 0;
  // The writes of one save, from BeginWrites to EndWrites, reach the store together; EndWrites
  // says whether they did (what the store held stays otherwise). A store whose every write
  // reaches it at once (the registry) keeps these defaults. AbandonWrites drops what was
  // written since BeginWrites where the store holds it back.
  virtual void BeginWrites() {}
  virtual bool EndWrites() { return true; }
  virtual void AbandonWrites() {}
  // What the system said about the last failure, for the message after the wrapper's own text
  // (a file and its reason); empty where the platform tells nothing more.
  virtual std::string FailureDetail() const { return {}; }
};

class TRegistry {
 public:
  explicit TRegistry(Backend& backend);
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  bool KeyExists(const std::string& path) { return peer_->TestKey(path); }
  bool OpenKey(const std::string& path, bool canCreate) { return peer_->OpenKey(path, canCreate); }
  // Raises ERegistryException "Failed to get data for '%s'" or "Invalid data type for '%s'".
  std::int32_t ReadInteger(const std::string& name);
  // Raises ERegistryException "Failed to set data for '%s'".
  void WriteInteger(const std::string& name, std::int32_t value);
  // Runs `writes` (WriteInteger calls) as one save: where the store holds them back, they
  // reach it together at the end, or none does, and the failure raises "Failed to set data
  // for '%s'" naming the first value written.
  void WriteTogether(const std::function<void()>& writes);
  void CloseKey() { peer_->CloseKey(); }

 private:
  std::unique_ptr<RegistryPeer> peer_;
  bool together_ = false;
  std::string firstWritten_;  // in WriteTogether
};

}  // namespace forms
