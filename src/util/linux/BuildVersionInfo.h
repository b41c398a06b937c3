#pragma once
// Version information of the running program where executables carry none (ELF): the
// number the build gave it, project(VERSION), as the fixed file version a Windows
// executable's version block holds. Other files have none.

#include "util/Util.h"

namespace tessik::posix {

class BuildVersionInfo final : public VersionInfo {
 public:
  // `exePath`: the program's own path; empty to read it from /proc/self/exe.
  explicit BuildVersionInfo(std::string exePath = {});
  std::string ExePath() override { return exePath_; }
  std::uint32_t Size(const std::string& path) override;
  bool Copy(const std::string& path, std::span<std::byte> block) override;
  std::optional<FixedFileVersion> RootVersion(std::span<const std::byte> block) override;

  // The build's version as the two 32-bit words of a fixed file version.
  static FixedFileVersion Built();

 private:
  std::string exePath_;
};

}  // namespace tessik::posix
