// pe-version FILE: prints the fixed file version of a Windows executable's version resource
// ("1.7.302.1210"), read straight from the PE file, so the release package can be checked
// on the build machine without Windows. Exit code 0 when printed, 1 when the file has no
// readable version resource, 2 on a usage or read error.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "PeImage.h"

namespace {

using tessik::pe::Image;

constexpr uint32_t kResourceDirectoryIndex = 2;
constexpr uint32_t kVersionResourceType = 16;  // RT_VERSION
constexpr uint32_t kSubdirectoryFlag = 0x80000000u;
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BDu;
constexpr char16_t kVersionKey[] = u"VS_VERSION_INFO";

class VersionReader {
 public:
  explicit VersionReader(const Image& image) : image_(image) {}

  std::optional<std::string> FileVersion() {
    const auto resources = ResourceDirectoryRva();
    if (!resources) return std::nullopt;
    const auto base = FileOffset(*resources);
    if (!base) return std::nullopt;
    // Type RT_VERSION, then its first name and its first language.
    auto entry = FindEntry(*base, 0, kVersionResourceType);
    if (!entry || !(*entry & kSubdirectoryFlag)) return std::nullopt;
    entry = FirstEntry(*base, *entry & ~kSubdirectoryFlag);
    if (!entry || !(*entry & kSubdirectoryFlag)) return std::nullopt;
    entry = FirstEntry(*base, *entry & ~kSubdirectoryFlag);
    if (!entry || (*entry & kSubdirectoryFlag)) return std::nullopt;
    const auto dataRva = image_.U32(*base + *entry);
    const auto dataSize = image_.U32(*base + *entry + 4);
    if (!dataRva || !dataSize) return std::nullopt;
    const auto block = FileOffset(*dataRva);
    if (!block) return std::nullopt;
    return FixedFileVersion(*block, *dataSize);
  }

 private:
  std::optional<uint32_t> ResourceDirectoryRva() const {
    const auto directory = image_.DataDirectory(kResourceDirectoryIndex);
    if (!directory) return std::nullopt;
    return directory->Rva;
  }

  std::optional<size_t> FileOffset(uint32_t rva) const { return image_.FileOffset(rva); }

  // Entries of the resource directory at base + offset: named ones first, then by id.
  std::optional<uint32_t> FindEntry(size_t base, uint32_t offset, uint32_t id) const {
    const size_t directory = base + offset;
    const auto named = image_.U16(directory + 12), ids = image_.U16(directory + 14);
    if (!named || !ids) return std::nullopt;
    for (uint32_t i = 0; i < *named + *ids; ++i) {
      const size_t entry = directory + 16 + 8 * size_t{i};
      if (image_.U32(entry) == id) return image_.U32(entry + 4);
    }
    return std::nullopt;
  }

  std::optional<uint32_t> FirstEntry(size_t base, uint32_t offset) const {
    const size_t directory = base + offset;
    const auto named = image_.U16(directory + 12), ids = image_.U16(directory + 14);
    if (!named || !ids || *named + *ids == 0) return std::nullopt;
    return image_.U32(directory + 16 + 4);
  }

  // VS_VERSIONINFO: length, value length, type, the key, padding to 32 bits, then the
  // fixed record, which starts with its signature and the two words of the file version.
  std::optional<std::string> FixedFileVersion(size_t block, uint32_t size) const {
    const auto length = image_.U16(block), valueLength = image_.U16(block + 2);
    if (!length || !valueLength || *length > size || *valueLength < 52) return std::nullopt;
    size_t at = block + 6;
    for (char16_t expected : kVersionKey) {
      if (image_.U16(at) != uint32_t{expected}) return std::nullopt;
      at += 2;
    }
    at = block + ((at - block + 3) & ~size_t{3});
    if (image_.U32(at) != kFixedInfoSignature) return std::nullopt;
    const auto most = image_.U32(at + 8), least = image_.U32(at + 12);
    if (!most || !least) return std::nullopt;
    return std::to_string(*most >> 16) + "." + std::to_string(*most & 0xFFFFu) + "." + std::to_string(*least >> 16) +
           "." + std::to_string(*least & 0xFFFFu);
  }

  const Image& image_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pe-version FILE.exe\n");
    return 2;
  }
  const auto image = Image::Load(argv[1]);
  if (!image) {
    std::fprintf(stderr, "pe-version: cannot read %s\n", argv[1]);
    return 2;
  }
  const auto version = VersionReader(*image).FileVersion();
  if (!version) {
    std::fprintf(stderr, "pe-version: %s has no version resource\n", argv[1]);
    return 1;
  }
  std::printf("%s\n", version->c_str());
  return 0;
}
