// The executable's version text: the steps it asks of the platform and the text it prints.

#include "Fakes.h"

namespace tessik::testing {
namespace {

TEST(ExeVersionTest, GetExeVersionFollowsTheStepsAndPrintsUnsignedParts) {
  struct Case {
    const char* Name;
    std::uint32_t Size;
    bool CopySucceeds;
    std::optional<FixedFileVersion> Root;
    std::string Text;
  };
  const Case cases[] = {
      {"no version information", 0, true, FixedFileVersion{0x00010007, 0x012E04BA}, ""},
      {"copy failing", 512, false, FixedFileVersion{0x00010007, 0x012E04BA}, ""},
      {"fixed record missing", 512, true, std::nullopt, ""},
      {"this build's version", 512, true, FixedFileVersion{0x00010007, 0x012E04BA}, "1.7.302.1210"},
      {"all parts 0", 512, true, FixedFileVersion{0, 0}, "0.0.0.0"},
      {"all parts 65535", 512, true, FixedFileVersion{0xFFFFFFFF, 0xFFFFFFFF}, "65535.65535.65535.65535"},
      {"high bits set in single parts", 3, true, FixedFileVersion{0x8000FFFF, 0x00018000}, "32768.65535.1.32768"},
  };
  const std::string path = "D:\\某个目录\\tessik.exe";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FakeVersionInfo info;
    info.InfoSize = c.Size;
    info.CopySucceeds = c.CopySucceeds;
    info.Root = c.Root;

    EXPECT_EQ(GetExeVersion(path, info), c.Text);

    EXPECT_EQ(info.SizedPaths, std::vector<std::string>{path});
    const bool copies = c.Size > 0;
    EXPECT_EQ(info.CopiedPaths, copies ? std::vector<std::string>{path} : std::vector<std::string>{});
    if (copies) {
      EXPECT_EQ(info.CopiedSizes, std::vector<std::size_t>{c.Size}) << "a block of the size asked";
    }
    const bool looksUp = copies && c.CopySucceeds;
    EXPECT_EQ(info.RootLookups, looksUp ? 1 : 0);
    if (looksUp) {
      EXPECT_TRUE(info.RootOnCopiedBlock) << "the root is looked up in the block just copied";
    }
  }
}

}  // namespace
}  // namespace tessik::testing
