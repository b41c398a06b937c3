#include "util/Util.h"

#include <vector>

namespace tessik {

std::string FileVersionText(const FixedFileVersion& version) {
  const auto part = [](std::uint32_t word, int shift) { return std::to_string((word >> shift) & 0xFFFFu); };
  return part(version.MostSignificant, 16) + "." + part(version.MostSignificant, 0) + "." +
         part(version.LeastSignificant, 16) + "." + part(version.LeastSignificant, 0);
}

std::string GetExeVersion(const std::string& path, VersionInfo& info) {
  const std::uint32_t size = info.Size(path);
  if (size == 0) return {};
  // The block is owned here and goes on every way out.
  std::vector<std::byte> block(size);
  if (!info.Copy(path, block)) return {};
  const auto version = info.RootVersion(block);
  if (!version) return {};
  return FileVersionText(*version);
}

}  // namespace tessik
