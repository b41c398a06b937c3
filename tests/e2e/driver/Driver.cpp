#include "Driver.h"

namespace tessik::e2e {

std::string ProgramPath() { return GetEnv("TESSIK_EXE"); }

bool InNetworkNamespace() { return GetEnv("TESSIK_E2E_NETNS") == "1"; }

}  // namespace tessik::e2e
