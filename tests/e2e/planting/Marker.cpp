// A stand-in for a library planted beside tessik.exe, built under the name of a library the
// program or the system loads for it. Loaded into any process, it appends its own path to
// "planted-loaded.txt" in its own folder; it exports nothing and does nothing else.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return TRUE;
  wchar_t log[MAX_PATH + 32] = {};
  lstrcpynW(log, path, MAX_PATH);
  wchar_t* slash = log;
  for (wchar_t* at = log; *at; ++at)
    if (*at == L'\\') slash = at + 1;
  lstrcpyW(slash, L"planted-loaded.txt");
  char line[4 * MAX_PATH + 2] = {};
  int bytes = WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(length), line, 4 * MAX_PATH, nullptr, nullptr);
  if (bytes <= 0) return TRUE;
  line[bytes++] = '\n';
  HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return TRUE;
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(bytes), &written, nullptr);
  CloseHandle(file);
  return TRUE;
}
