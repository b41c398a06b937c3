#pragma once
// Version information of files on Win32: GetModuleFileNameW, GetFileVersionInfoSizeW,
// GetFileVersionInfoW and VerQueryValueW, on paths of any length.

#include "util/Util.h"

namespace tessik::win32 {

class Win32VersionInfo final : public VersionInfo {
 public:
  std::string ExePath() override;
  std::uint32_t Size(const std::string& path) override;
  bool Copy(const std::string& path, std::span<std::byte> block) override;
  std::optional<FixedFileVersion> RootVersion(std::span<const std::byte> block) override;
};

// `path` for the file functions: paths of MAX_PATH characters or more get the extended
// form ("\\?\C:\...", "\\?\UNC\server\share\..."), which has no such limit.
std::wstring ExtendedPath(const std::string& path);

}  // namespace tessik::win32
