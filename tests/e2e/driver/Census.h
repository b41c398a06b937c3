// How many threads and handles a process holds, counted the ways that work under Wine
// (GetProcessHandleCount reads 0 for another process there).
#pragma once

#include <windows.h>

namespace tessik::e2e {

// The process's threads, from a Toolhelp snapshot.
int ThreadsOf(DWORD processId);
// The process's handles, from the system's handle table (NtQuerySystemInformation).
int HandlesOf(DWORD processId);

}  // namespace tessik::e2e
