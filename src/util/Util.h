#pragma once
// The unit Util: the executable's version text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tessik {

// The file version of a fixed file-information record: its two 32-bit words.
struct FixedFileVersion {
  std::uint32_t MostSignificant = 0;
  std::uint32_t LeastSignificant = 0;
};

// The system's version information of files, as GetExeVersion reads it.
class VersionInfo {
 public:
  virtual ~VersionInfo() = default;
  // The full path of the running executable.
  virtual std::string ExePath() = 0;
  // Bytes of the file's version information; 0 when it has none (or cannot be read).
  virtual std::uint32_t Size(const std::string& path) = 0;
  // Copies the file's version information into `block`, as many bytes as Size gave.
  virtual bool Copy(const std::string& path, std::span<std::byte> block) = 0;
  // The file version of the fixed record at the block's root ("\"); none when it has none.
  virtual std::optional<FixedFileVersion> RootVersion(std::span<const std::byte> block) = 0;
};

// "a.b.c.d": the four 16-bit parts, most significant first, as unsigned decimals.
std::string FileVersionText(const FixedFileVersion& version);

// The file version of the executable at `path`, or "" when it has no version information,
// the information cannot be copied, or its fixed record is missing.
std::string GetExeVersion(const std::string& path, VersionInfo& info);

}  // namespace tessik
