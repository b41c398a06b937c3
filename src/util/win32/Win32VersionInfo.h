#pragma once
// Version information of files on Win32: GetModuleFileNameW, GetFileVersionInfoSizeW,
// GetFileVersionInfoW and VerQueryValueW, on paths of any length. version.dll is no import
// of the executable (it is not one of the system's known libraries, so a planted copy beside
// tessik.exe would load in its place): it comes from the system folder at the first use.

#include "win32/WinApi.h"

#include <winver.h>

#include "util/Util.h"
#include "win32/SystemLibrary.h"

namespace tessik::win32 {

class Win32VersionInfo final : public VersionInfo {
 public:
  std::string ExePath() override;
  std::uint32_t Size(const std::string& path) override;
  bool Copy(const std::string& path, std::span<std::byte> block) override;
  std::optional<FixedFileVersion> RootVersion(std::span<const std::byte> block) override;

 private:
  struct Functions {
    // Named only to take their types: nothing here imports them.
    decltype(&::GetFileVersionInfoSizeW) Size = nullptr;
    decltype(&::GetFileVersionInfoW) Copy = nullptr;
    decltype(&::VerQueryValueW) Query = nullptr;
  };
  // version.dll loaded and its three functions bound, once; a null one is missing.
  const Functions& Bound();

  tessik::win32::SystemLibrary library_;
  Functions functions_;
  bool bound_ = false;
};

// `path` for the file functions: paths of MAX_PATH characters or more get the extended
// form ("\\?\C:\...", "\\?\UNC\server\share\..."), which has no such limit.
std::wstring ExtendedPath(const std::string& path);

}  // namespace tessik::win32
