#pragma once
// What the benchmarks share: the performance counter, the message pump, the class of their
// windows, figures from a set of samples, and the plain argument parsing. Figures are printed,
// never checked: a benchmark reports, it does not pass or fail.

#include "win32/WinApi.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "win32/Utf16.h"
#include "win32/Window.h"

namespace tessik::bench {

// The class of a bench's shown windows, whose messages go to T::OnMessage.
template <class T>
bool RegisterWindowClass(const wchar_t* name) {
  return tessik::win32::EnsureWindowClass(::GetModuleHandleW(nullptr), name, &tessik::win32::WindowProcedure<T>,
                                          tessik::win32::WindowClassLook::Dialog()) !=
         tessik::win32::ClassRegistration::Failed;
}

inline std::int64_t CounterNow() {
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  return now.QuadPart;
}

inline double CounterMs(std::int64_t ticks) {
  static const double perMs = [] {
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    return static_cast<double>(frequency.QuadPart) / 1000.0;
  }();
  return static_cast<double>(ticks) / perMs;
}

// Handles every message waiting for this thread, painting included (WM_PAINT comes out
// of PeekMessage once nothing else is queued), then returns.
inline void PumpMessages() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

struct Summary {
  std::size_t Count = 0;
  double Mean = 0;
  double Median = 0;
  double P99 = 0;
  double Max = 0;
};

// The nearest-rank percentile of sorted samples: the smallest sample that at least
// `percent` of the samples do not exceed.
inline double Percentile(const std::vector<double>& sorted, double percent) {
  if (sorted.empty()) return 0;
  const auto rank = static_cast<std::size_t>(std::ceil(percent / 100.0 * static_cast<double>(sorted.size())));
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

inline Summary Summarize(std::vector<double> samples) {
  Summary s;
  s.Count = samples.size();
  if (samples.empty()) return s;
  std::sort(samples.begin(), samples.end());
  double total = 0;
  for (double v : samples) total += v;
  s.Mean = total / static_cast<double>(samples.size());
  const std::size_t middle = samples.size() / 2;
  s.Median = samples.size() % 2 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
  s.P99 = Percentile(samples, 99);
  s.Max = samples.back();
  return s;
}

inline double Median(std::vector<double> values) { return Summarize(std::move(values)).Median; }

// A Unix path as Wine's Z: drive sees it; a Windows path as it is.
inline std::wstring WindowsPath(const std::string& path) {
  std::wstring wide = tessik::win32::Widen(path);
  if (wide.empty() || wide[0] != L'/') return wide;
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  return L"Z:" + wide;
}

// "--name value" options and bare flags, read from argv in order.
class Arguments {
 public:
  Arguments(int argc, char** argv, int first) {
    for (int i = first; i < argc; ++i) items_.emplace_back(argv[i]);
  }

  bool Flag(const std::string& name) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if (*it == name) {
        items_.erase(it);
        return true;
      }
    }
    return false;
  }

  // The whole number after `name`; `fallback` when absent. An unreadable value is an error.
  std::optional<unsigned> Number(const std::string& name, unsigned fallback) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if (*it != name) continue;
      if (it + 1 == items_.end()) return std::nullopt;
      const std::string value = *(it + 1);
      items_.erase(it, it + 2);
      char* end = nullptr;
      const unsigned long parsed = std::strtoul(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || value[0] == '-' || parsed > 0xFFFFFFFFul) return std::nullopt;
      return static_cast<unsigned>(parsed);
    }
    return fallback;
  }

  // The whole numbers after `name`, separated by commas ("100,100000"); `fallback` when
  // absent. An unreadable value is an error.
  std::optional<std::vector<unsigned>> Numbers(const std::string& name, std::vector<unsigned> fallback) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if (*it != name) continue;
      if (it + 1 == items_.end()) return std::nullopt;
      const std::string value = *(it + 1);
      items_.erase(it, it + 2);
      std::vector<unsigned> numbers;
      std::size_t from = 0;
      while (from <= value.size()) {
        const std::size_t comma = std::min(value.find(',', from), value.size());
        const std::string item = value.substr(from, comma - from);
        char* end = nullptr;
        const unsigned long parsed = std::strtoul(item.c_str(), &end, 10);
        if (item.empty() || *end != '\0' || item[0] == '-' || parsed > 0xFFFFFFFFul) return std::nullopt;
        numbers.push_back(static_cast<unsigned>(parsed));
        from = comma + 1;
      }
      return numbers;
    }
    return fallback;
  }

  // Whatever no Flag or Number call took.
  const std::vector<std::string>& Left() const { return items_; }

 private:
  std::vector<std::string> items_;
};

// Output goes to a pipe under Wine, where the runtime buffers fully; unbuffered, a slow
// run shows its progress as it goes.
inline void UnbufferedOutput() { std::setvbuf(stdout, nullptr, _IONBF, 0); }

}  // namespace tessik::bench
