// pe-hardening [--timestamp SECONDS] FILE: checks the protections a Windows executable asks
// the loader for, read from its headers: ASLR (DYNAMIC_BASE, with the relocations it needs),
// high-entropy ASLR for a 64-bit image, DEP (NX_COMPAT); with --timestamp, that the header's
// time stamp is the one given (the build's SOURCE_DATE_EPOCH, not the time of the build).
// Prints each check as "ok" or "FAIL"; exit code 1 when one fails, 2 on a usage or read error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "../package/PeImage.h"

namespace {

using tessik::pe::Image;

constexpr uint32_t kHighEntropyVa = 0x0020;
constexpr uint32_t kDynamicBase = 0x0040;
constexpr uint32_t kNxCompat = 0x0100;
constexpr uint32_t kBaseRelocationDirectory = 5;

int failures = 0;

void Check(bool condition, const std::string& what) {
  std::printf("%s %s\n", condition ? "ok  " : "FAIL", what.c_str());
  if (!condition) ++failures;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<uint32_t> timestamp;
  int at = 1;
  if (argc == 4 && std::string(argv[1]) == "--timestamp") {
    const unsigned long long value = std::strtoull(argv[2], nullptr, 10);
    if (value > UINT32_MAX) {
      std::fprintf(stderr, "pe-hardening: time stamp %s does not fit the header\n", argv[2]);
      return 2;
    }
    timestamp = static_cast<uint32_t>(value);
    at = 3;
  } else if (argc != 2) {
    std::fprintf(stderr, "usage: pe-hardening [--timestamp SECONDS] FILE\n");
    return 2;
  }
  const auto image = Image::Load(argv[at]);
  if (!image || !image->Valid()) {
    std::fprintf(stderr, "pe-hardening: %s is not a readable PE image\n", argv[at]);
    return 2;
  }
  const uint32_t flags = image->DllCharacteristics();
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%04x", flags);
  std::printf("DllCharacteristics %s, TimeDateStamp %u\n", hex, image->TimeDateStamp());

  Check(flags & kDynamicBase, "ASLR: DYNAMIC_BASE");
  const auto relocations = image->DataDirectory(kBaseRelocationDirectory);
  Check(relocations.has_value() && relocations->Size > 0, "ASLR: the image keeps its base relocations");
  if (image->Is64()) Check(flags & kHighEntropyVa, "high-entropy ASLR: HIGH_ENTROPY_VA");
  Check(flags & kNxCompat, "DEP: NX_COMPAT");
  if (timestamp) {
    Check(image->TimeDateStamp() == *timestamp,
          "the header's time stamp is " + std::to_string(*timestamp) + " (got " +
              std::to_string(image->TimeDateStamp()) + ")");
  }
  return failures == 0 ? 0 : 1;
}
