// pe-imports [--allow NAME,NAME,...] FILE: prints the names of the libraries a Windows
// executable imports, at load time and delay-loaded, one a line, read straight from its import
// tables. With --allow, every name must be one of those given (without case, ".dll" optional):
// each other one is printed as "not allowed: NAME" and the exit code is 1. Exit code 2 on a
// usage or read error, or a file whose import tables cannot be read.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "PeImage.h"

namespace {

using tessik::pe::Image;

constexpr uint32_t kImportDirectory = 1;
constexpr uint32_t kDelayImportDirectory = 13;
constexpr size_t kImportDescriptorSize = 20;       // IMAGE_IMPORT_DESCRIPTOR
constexpr size_t kDelayDescriptorSize = 32;        // IMAGE_DELAYLOAD_DESCRIPTOR
constexpr uint32_t kDelayAttributeRvaBased = 1;    // else its addresses are virtual addresses
constexpr size_t kMostDescriptors = 4096;          // a table that runs on is a damaged file

std::optional<std::string> NameAt(const Image& image, uint64_t rva) {
  if (rva == 0 || rva > UINT32_MAX) return std::nullopt;
  const auto at = image.FileOffset(static_cast<uint32_t>(rva));
  if (!at) return std::nullopt;
  return image.Text(*at);
}

// The names of one table of descriptors, ended by one whose name field is 0. False when the
// table cannot be read to its end.
bool ReadTable(const Image& image, uint32_t directory, size_t descriptorSize, std::vector<std::string>& names) {
  const auto table = image.DataDirectory(directory);
  if (!table) return true;  // no such table
  const auto start = image.FileOffset(table->Rva);
  if (!start) return false;
  for (size_t i = 0; i < kMostDescriptors; ++i) {
    const size_t at = *start + i * descriptorSize;
    std::optional<uint32_t> nameField;
    uint64_t nameRva = 0;
    if (directory == kImportDirectory) {
      nameField = image.U32(at + 12);
      if (!nameField) return false;
      nameRva = *nameField;
    } else {
      const auto attributes = image.U32(at);
      nameField = image.U32(at + 4);
      if (!attributes || !nameField) return false;
      nameRva = *nameField;
      if (nameRva != 0 && !(*attributes & kDelayAttributeRvaBased)) {
        if (nameRva < image.ImageBase()) return false;
        nameRva -= image.ImageBase();
      }
    }
    if (nameRva == 0) return true;
    const auto name = NameAt(image, nameRva);
    if (!name) return false;
    names.push_back(*name);
  }
  return false;
}

std::string Folded(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  if (name.size() > 4 && name.ends_with(".dll")) name.resize(name.size() - 4);
  return name;
}

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> items;
  std::stringstream stream(list);
  for (std::string item; std::getline(stream, item, ',');)
    if (!item.empty()) items.push_back(Folded(item));
  return items;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::vector<std::string>> allowed;
  int arg = 1;
  if (argc == 4 && std::string(argv[1]) == "--allow") {
    allowed = Split(argv[2]);
    arg = 3;
  }
  if (argc != arg + 1) {
    std::fprintf(stderr, "usage: pe-imports [--allow NAME,NAME,...] FILE.exe\n");
    return 2;
  }
  const char* path = argv[arg];
  const auto image = Image::Load(path);
  if (!image || !image->Valid()) {
    std::fprintf(stderr, "pe-imports: cannot read %s as a Windows executable\n", path);
    return 2;
  }
  std::vector<std::string> names;
  if (!ReadTable(*image, kImportDirectory, kImportDescriptorSize, names) ||
      !ReadTable(*image, kDelayImportDirectory, kDelayDescriptorSize, names)) {
    std::fprintf(stderr, "pe-imports: the import tables of %s cannot be read\n", path);
    return 2;
  }
  int strangers = 0;
  for (const std::string& name : names) {
    std::printf("%s\n", name.c_str());
    if (allowed && std::find(allowed->begin(), allowed->end(), Folded(name)) == allowed->end()) {
      std::printf("not allowed: %s\n", name.c_str());
      ++strangers;
    }
  }
  if (names.empty()) {
    // Every program imports at least the kernel: an empty list is a reader that missed them.
    std::fprintf(stderr, "pe-imports: no imports found in %s\n", path);
    return 2;
  }
  return strangers == 0 ? 0 : 1;
}
