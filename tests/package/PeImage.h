// A Windows executable read straight from its file, without Windows: little-endian fields,
// the section table and the data directories of the optional header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace tessik::pe {

class Image {
 public:
  explicit Image(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) { ReadHeaders(); }

  // The file's bytes; nothing when it cannot be read.
  static std::optional<Image> Load(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    return Image(std::vector<unsigned char>(std::istreambuf_iterator<char>(file), {}));
  }

  // "MZ", "PE\0\0" and an optional header of a kind we know (PE32 or PE32+).
  bool Valid() const { return valid_; }
  uint64_t ImageBase() const { return imageBase_; }
  bool Is64() const { return is64_; }
  // The file header's time stamp: seconds since 1970, as the linker wrote it.
  uint32_t TimeDateStamp() const { return timeDateStamp_; }
  // IMAGE_DLLCHARACTERISTICS_*: the protections the loader applies.
  uint32_t DllCharacteristics() const { return dllCharacteristics_; }

  // Little-endian reads; nothing when the field lies outside the file.
  std::optional<uint32_t> U16(size_t at) const { return Read(at, 2); }
  std::optional<uint32_t> U32(size_t at) const { return Read(at, 4); }
  // A zero-terminated text at a file offset; nothing when it runs past the end.
  std::optional<std::string> Text(size_t at) const {
    std::string text;
    for (; at < bytes_.size(); ++at) {
      if (bytes_[at] == 0) return text;
      text.push_back(static_cast<char>(bytes_[at]));
    }
    return std::nullopt;
  }

  // The address and size of data directory `index` (2 resources, 1 imports, 13 delay-load
  // imports); nothing when the header has no such entry or it is empty.
  struct Directory {
    uint32_t Rva = 0;
    uint32_t Size = 0;
  };
  std::optional<Directory> DataDirectory(uint32_t index) const {
    if (!valid_ || index >= directoryCount_) return std::nullopt;
    const auto rva = U32(directories_ + 8 * size_t{index});
    const auto size = U32(directories_ + 8 * size_t{index} + 4);
    if (!rva || !size || *rva == 0) return std::nullopt;
    return Directory{*rva, *size};
  }

  // The file offset of a relative virtual address, from the section that holds it.
  std::optional<size_t> FileOffset(uint32_t rva) const {
    for (const Section& s : sections_) {
      if (rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize) {
        return size_t{s.rawOffset} + (rva - s.virtualAddress);
      }
    }
    return std::nullopt;
  }

 private:
  struct Section {
    uint32_t virtualAddress = 0;
    uint32_t rawOffset = 0;
    uint32_t rawSize = 0;
  };

  std::optional<uint32_t> Read(size_t at, size_t size) const {
    if (at > bytes_.size() || bytes_.size() - at < size) return std::nullopt;
    uint32_t value = 0;
    for (size_t i = size; i-- > 0;) value = (value << 8) | bytes_[at + i];
    return value;
  }

  void ReadHeaders() {
    if (U16(0) != 0x5A4Du) return;  // "MZ"
    const auto pe = U32(0x3C);
    if (!pe || U32(*pe) != 0x00004550u) return;  // "PE\0\0"
    const size_t coff = *pe + 4;
    const auto sectionCount = U16(coff + 2);
    const auto optionalSize = U16(coff + 16);
    if (!sectionCount || !optionalSize) return;
    const size_t optional = coff + 20;
    timeDateStamp_ = U32(coff + 4).value_or(0);
    dllCharacteristics_ = U16(optional + 70).value_or(0);  // the same place in PE32 and PE32+
    const auto magic = U16(optional);
    if (magic == 0x10Bu) {  // PE32
      imageBase_ = U32(optional + 28).value_or(0);
      directoryCount_ = U32(optional + 92).value_or(0);
      directories_ = optional + 96;
    } else if (magic == 0x20Bu) {  // PE32+
      is64_ = true;
      imageBase_ = U32(optional + 24).value_or(0) | (uint64_t{U32(optional + 28).value_or(0)} << 32);
      directoryCount_ = U32(optional + 108).value_or(0);
      directories_ = optional + 112;
    } else {
      return;
    }
    const size_t sectionTable = optional + *optionalSize;
    for (uint32_t i = 0; i < *sectionCount; ++i) {
      const size_t at = sectionTable + 40 * size_t{i};
      const auto virtualAddress = U32(at + 12);
      const auto rawSize = U32(at + 16), rawOffset = U32(at + 20);
      if (!virtualAddress || !rawSize || !rawOffset) return;
      sections_.push_back({*virtualAddress, *rawOffset, *rawSize});
    }
    valid_ = true;
  }

  std::vector<unsigned char> bytes_;
  std::vector<Section> sections_;
  size_t directories_ = 0;
  uint32_t directoryCount_ = 0;
  uint64_t imageBase_ = 0;
  uint32_t timeDateStamp_ = 0;
  uint32_t dllCharacteristics_ = 0;
  bool is64_ = false;
  bool valid_ = false;
};

}  // namespace tessik::pe
