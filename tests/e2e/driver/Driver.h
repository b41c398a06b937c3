// The end-to-end test driver: start the program, find its windows, act as the user, check.
#pragma once

#include "Census.h"
#include "Check.h"
#include "Handle.h"
#include "Process.h"
#include "Registry.h"
#include "Screenshot.h"
#include "Text.h"
#include "Wait.h"
#include "Window.h"

namespace tessik::e2e {

// Windows path of the program under test (%TESSIK_EXE%, set by scripts/e2e-run.sh).
std::string ProgramPath();
// True inside the network namespace of a NETNS test.
bool InNetworkNamespace();

}  // namespace tessik::e2e
