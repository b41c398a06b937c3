// pe-version FILE: prints the fixed file version of a Windows executable's version resource
// ("1.7.302.1210"), read straight from the PE file, so the release package can be checked
// on the build machine without Windows. Exit code 0 when printed, 1 when the file has no
// readable version resource, 2 on a usage or read error.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

class Image {
 public:
  explicit Image(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

  // Little-endian reads; nothing when the field lies outside the file.
  std::optional<uint32_t> U16(size_t at) const { return Read(at, 2); }
  std::optional<uint32_t> U32(size_t at) const { return Read(at, 4); }

 private:
  std::optional<uint32_t> Read(size_t at, size_t size) const {
    if (at > bytes_.size() || bytes_.size() - at < size) return std::nullopt;
    uint32_t value = 0;
    for (size_t i = size; i-- > 0;) value = (value << 8) | bytes_[at + i];
    return value;
  }

  std::vector<unsigned char> bytes_;
};

struct Section {
  uint32_t virtualAddress = 0;
  uint32_t rawOffset = 0;
  uint32_t rawSize = 0;
};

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
  std::optional<uint32_t> ResourceDirectoryRva() {
    if (image_.U16(0) != 0x5A4Du) return std::nullopt;  // "MZ"
    const auto pe = image_.U32(0x3C);
    if (!pe || image_.U32(*pe) != 0x00004550u) return std::nullopt;  // "PE\0\0"
    const size_t coff = *pe + 4;
    const auto sectionCount = image_.U16(coff + 2);
    const auto optionalSize = image_.U16(coff + 16);
    if (!sectionCount || !optionalSize) return std::nullopt;
    const size_t optional = coff + 20;
    const auto magic = image_.U16(optional);
    size_t directories = 0;
    size_t directoryCount = 0;
    if (magic == 0x10Bu) {  // PE32
      directoryCount = image_.U32(optional + 92).value_or(0);
      directories = optional + 96;
    } else if (magic == 0x20Bu) {  // PE32+
      directoryCount = image_.U32(optional + 108).value_or(0);
      directories = optional + 112;
    } else {
      return std::nullopt;
    }
    const size_t sectionTable = optional + *optionalSize;
    for (uint32_t i = 0; i < *sectionCount; ++i) {
      const size_t at = sectionTable + 40 * size_t{i};
      const auto virtualAddress = image_.U32(at + 12);
      const auto rawSize = image_.U32(at + 16), rawOffset = image_.U32(at + 20);
      if (!virtualAddress || !rawSize || !rawOffset) return std::nullopt;
      sections_.push_back({*virtualAddress, *rawOffset, *rawSize});
    }
    if (directoryCount <= kResourceDirectoryIndex) return std::nullopt;
    const auto rva = image_.U32(directories + 8 * kResourceDirectoryIndex);
    if (!rva || *rva == 0) return std::nullopt;
    return rva;
  }

  std::optional<size_t> FileOffset(uint32_t rva) const {
    for (const Section& s : sections_) {
      if (rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize) {
        return size_t{s.rawOffset} + (rva - s.virtualAddress);
      }
    }
    return std::nullopt;
  }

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
  std::vector<Section> sections_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pe-version FILE.exe\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "pe-version: cannot read %s\n", argv[1]);
    return 2;
  }
  const Image image(std::vector<unsigned char>(std::istreambuf_iterator<char>(file), {}));
  const auto version = VersionReader(image).FileVersion();
  if (!version) {
    std::fprintf(stderr, "pe-version: %s has no version resource\n", argv[1]);
    return 1;
  }
  std::printf("%s\n", version->c_str());
  return 0;
}
