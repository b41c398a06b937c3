#include "util/linux/BuildVersionInfo.h"

#include <unistd.h>

#include <cstring>
#include <vector>

#include "version.h"

namespace tessik::posix {

namespace {

std::string SelfPath() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(length));
    buffer.resize(buffer.size() * 2);  // the whole path, however long
  }
}

// The block: the two words, as a fixed file-information record holds them.
constexpr std::uint32_t kBlockSize = 2 * sizeof(std::uint32_t);

}  // namespace

BuildVersionInfo::BuildVersionInfo(std::string exePath) : exePath_(exePath.empty() ? SelfPath() : std::move(exePath)) {}

FixedFileVersion BuildVersionInfo::Built() {
  constexpr std::uint32_t parts[] = {TESSIK_FILEVERSION};
  static_assert(sizeof parts / sizeof parts[0] == 4, "a version of four parts");
  return {(parts[0] & 0xFFFFu) << 16 | (parts[1] & 0xFFFFu), (parts[2] & 0xFFFFu) << 16 | (parts[3] & 0xFFFFu)};
}

std::uint32_t BuildVersionInfo::Size(const std::string& path) { return path == exePath_ ? kBlockSize : 0; }

bool BuildVersionInfo::Copy(const std::string& path, std::span<std::byte> block) {
  if (path != exePath_ || block.size() < kBlockSize) return false;
  const FixedFileVersion version = Built();
  std::memcpy(block.data(), &version.MostSignificant, sizeof(std::uint32_t));
  std::memcpy(block.data() + sizeof(std::uint32_t), &version.LeastSignificant, sizeof(std::uint32_t));
  return true;
}

std::optional<FixedFileVersion> BuildVersionInfo::RootVersion(std::span<const std::byte> block) {
  if (block.size() < kBlockSize) return std::nullopt;
  FixedFileVersion version;
  std::memcpy(&version.MostSignificant, block.data(), sizeof(std::uint32_t));
  std::memcpy(&version.LeastSignificant, block.data() + sizeof(std::uint32_t), sizeof(std::uint32_t));
  return version;
}

}  // namespace tessik::posix
