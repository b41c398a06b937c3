#include "Screenshot.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "Check.h"
#include "Handle.h"
#include "Text.h"
#include "Wait.h"

namespace tessik::e2e {
namespace {

RECT ScreenRect() {
  const int x = ::GetSystemMetrics(SM_XVIRTUALSCREEN);
  const int y = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
  return RECT{x, y, x + ::GetSystemMetrics(SM_CXVIRTUALSCREEN), y + ::GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

std::string ExeStem() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring stem(path, length);
  if (const size_t slash = stem.find_last_of(L"\\/"); slash != std::wstring::npos) stem.erase(0, slash + 1);
  if (const size_t dot = stem.rfind(L'.'); dot != std::wstring::npos) stem.erase(dot);
  return Narrow(stem);
}

bool WriteFileAll(const std::wstring& path, const std::vector<unsigned char>& bytes) {
  UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
  if (!file) return false;
  DWORD written = 0;
  return ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

template <class T>
void Append(std::vector<unsigned char>& out, const T& value) {
  const auto* p = reinterpret_cast<const unsigned char*>(&value);
  out.insert(out.end(), p, p + sizeof value);
}

// The screen's rectangle as a bottom-up 24-bit DIB (the rows as BMP files store them).
bool CaptureScreenRect(const RECT& area, BITMAPINFOHEADER& header, std::vector<unsigned char>& pixels) {
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  if (width <= 0 || height <= 0) return false;

  WindowDc screen(nullptr);
  if (!screen) return false;
  UniqueMemoryDc memory(::CreateCompatibleDC(screen.get()));
  if (!memory) return false;

  header = BITMAPINFOHEADER{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  void* bits = nullptr;
  UniqueGdiObject bitmap(::CreateDIBSection(screen.get(), reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                            &bits, nullptr, 0));
  if (!bitmap || bits == nullptr) return false;
  {
    SelectedObject selected(memory.get(), bitmap.get());
    if (!::BitBlt(memory.get(), 0, 0, width, height, screen.get(), area.left, area.top, SRCCOPY | CAPTUREBLT)) {
      return false;
    }
    ::GdiFlush();
  }
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  header.biSizeImage = static_cast<DWORD>(stride * static_cast<size_t>(height));
  const auto* first = static_cast<const unsigned char*>(bits);
  pixels.assign(first, first + header.biSizeImage);
  return true;
}

}  // namespace

bool SaveScreenRect(const RECT& area, const std::wstring& path) {
  BITMAPINFOHEADER header{};
  std::vector<unsigned char> pixels;
  if (!CaptureScreenRect(area, header, pixels)) return false;
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
  file.bfSize = static_cast<DWORD>(file.bfOffBits + pixels.size());

  std::vector<unsigned char> out;
  out.reserve(file.bfSize);
  Append(out, file);
  Append(out, header);
  out.insert(out.end(), pixels.begin(), pixels.end());
  return WriteFileAll(path, out);
}

std::vector<COLORREF> ScreenPixels(const RECT& area) {
  BITMAPINFOHEADER header{};
  std::vector<unsigned char> pixels;
  if (!CaptureScreenRect(area, header, pixels)) return {};
  const auto width = static_cast<size_t>(header.biWidth);
  const auto height = static_cast<size_t>(header.biHeight);
  const size_t stride = (width * 3 + 3) & ~size_t{3};
  std::vector<COLORREF> colours;
  colours.reserve(width * height);
  for (size_t row = 0; row < height; ++row) {
    const unsigned char* line = pixels.data() + (height - 1 - row) * stride;  // bottom-up
    for (size_t x = 0; x < width; ++x) colours.push_back(RGB(line[3 * x + 2], line[3 * x + 1], line[3 * x]));
  }
  return colours;
}

bool WaitScreenStill(const RECT& area, std::chrono::milliseconds timeout) {
  std::vector<COLORREF> last;
  return WaitUntil(
      [&] {
        std::vector<COLORREF> now = ScreenPixels(area);
        const bool still = !now.empty() && now == last;
        last = std::move(now);
        return still;
      },
      timeout, 100ms);
}

std::string Screenshot(std::string_view name, HWND window) {
  if (window == nullptr) return Screenshot(name, ScreenRect());
  RECT windowRect{};
  if (!::GetWindowRect(window, &windowRect)) {
    std::fprintf(stderr, "screenshot %.*s: no such window\n", static_cast<int>(name.size()), name.data());
    return {};
  }
  return Screenshot(name, windowRect);
}

std::string Screenshot(std::string_view name, const RECT& rect) {
  RECT area = ScreenRect();
  if (!::IntersectRect(&area, &area, &rect)) {
    std::fprintf(stderr, "screenshot %.*s: the area is not on the screen\n", static_cast<int>(name.size()),
                 name.data());
    return {};
  }
  std::string folder = GetEnv("TESSIK_E2E_SCREENSHOTS");
  if (!folder.empty() && folder.back() != '\\') folder.push_back('\\');
  const std::string path = folder + ExeStem() + "." + CurrentCase() + "." + std::string(name) + ".bmp";
  if (!SaveScreenRect(area, Widen(path))) {
    std::fprintf(stderr, "screenshot %s failed: %s\n", path.c_str(), LastErrorText().c_str());
    return {};
  }
  std::printf("screenshot %s\n", path.c_str());
  return path;
}

}  // namespace tessik::e2e
