#include "Census.h"

#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "Check.h"
#include "Handle.h"

namespace tessik::e2e {
namespace {

struct SnapshotTraits {
  using Type = HANDLE;
  static Type Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Type p) noexcept { return p != INVALID_HANDLE_VALUE && p != nullptr; }
  static void Close(Type p) noexcept { ::CloseHandle(p); }
};

// SYSTEM_HANDLE_INFORMATION, which the SDK headers leave out.
struct HandleEntry {
  USHORT ProcessId;
  USHORT CreatorBackTraceIndex;
  UCHAR ObjectTypeIndex;
  UCHAR HandleAttributes;
  USHORT HandleValue;
  PVOID Object;
  ULONG GrantedAccess;
};
struct HandleTable {
  ULONG Count;
  HandleEntry Handles[1];
};
constexpr ULONG kSystemHandleInformation = 16;

}  // namespace

int ThreadsOf(DWORD processId) {
  const Unique<SnapshotTraits> snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  CHECK(static_cast<bool>(snapshot));
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = ::Thread32First(snapshot.get(), &entry); more; more = ::Thread32Next(snapshot.get(), &entry)) {
    if (entry.th32OwnerProcessID == processId) ++count;
  }
  return count;
}

int HandlesOf(DWORD processId) {
  using QueryFn = NTSTATUS(NTAPI*)(ULONG, PVOID, ULONG, PULONG);
  static const auto query = reinterpret_cast<QueryFn>(
      reinterpret_cast<void (*)()>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  CHECK(query != nullptr);
  std::vector<unsigned char> buffer(std::size_t{1} << 16);
  for (;;) {
    ULONG needed = 0;
    const NTSTATUS status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status >= 0) break;
    CHECK(buffer.size() < (std::size_t{1} << 28));
    buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed));
  }
  const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
  int count = 0;
  // The table holds the process id in 16 bits.
  for (ULONG i = 0; i < table->Count; ++i) {
    if (table->Handles[i].ProcessId == static_cast<USHORT>(processId)) ++count;
  }
  return count;
}

}  // namespace tessik::e2e
