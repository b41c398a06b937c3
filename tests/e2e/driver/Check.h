// Cases and checks of an end-to-end test executable.
//
//   TESSIK_E2E_CASE(starts_minimised) { ... CHECK(window != nullptr); CHECK_EQ(GetText(log), "..."); }
//
// The executable (its main comes from the driver library) runs the case named by argv[1] and
// prints "PASS <case>" with exit code 0, or "FAIL <case>" with exit code 1. A failed check
// prints file:line and the values, saves the screenshot "failure" (the first time in a case)
// and ends the case at once: everything the case owns (processes, handles) is released on the
// way out. `<test.exe> --list` prints the case names, one per line.
#pragma once

#include <concepts>
#include <cstdint>
#include <ranges>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace tessik::e2e {

using CaseFunction = void (*)();
bool RegisterCase(const char* name, CaseFunction function);
// Name of the case being run ("" outside of one).
const std::string& CurrentCase();

// Thrown by a failed check, caught only by the case runner.
struct CheckFailed {};
[[noreturn]] void FailCheck(const char* file, int line, const std::string& message);

std::string Quote(std::string_view text);

template <class T>
std::string Show(const T& value) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return Quote(std::string_view(value));
  } else if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>) {
    std::ostringstream out;
    out << "0x" << std::hex << reinterpret_cast<std::uintptr_t>(value);
    return out.str();
  } else if constexpr (std::ranges::range<T>) {
    std::string out = "{";
    for (const auto& item : value) out += (out.size() > 1 ? ", " : "") + Show(item);
    return out + "}";
  } else if constexpr (std::is_enum_v<T>) {
    return std::to_string(static_cast<long long>(value));
  } else if constexpr (requires(std::ostream& os) { os << value; }) {
    std::ostringstream out;
    out << value;
    return out.str();
  } else {
    return "<value>";
  }
}

template <class A, class B>
std::string ShowPair(const char* op, const char* exprA, const char* exprB, const A& a, const B& b) {
  return std::string("CHECK(") + exprA + " " + op + " " + exprB + ")\n    left:  " + Show(a) + "\n    right: " + Show(b);
}

}  // namespace tessik::e2e

#define TESSIK_E2E_CASE(name)                                                                          \
  static void tessik_e2e_case_##name();                                                                \
  [[maybe_unused]] static const bool tessik_e2e_registered_##name =                                    \
      ::tessik::e2e::RegisterCase(#name, &tessik_e2e_case_##name);                                     \
  static void tessik_e2e_case_##name()

#define CHECK(condition)                                                         \
  do {                                                                           \
    if (!(condition)) ::tessik::e2e::FailCheck(__FILE__, __LINE__, "CHECK(" #condition ")"); \
  } while (false)

#define TESSIK_E2E_CHECK_OP(op, a, b)                                                                 \
  do {                                                                                                \
    const auto& tessik_e2e_a = (a);                                                                   \
    const auto& tessik_e2e_b = (b);                                                                   \
    if (!(tessik_e2e_a op tessik_e2e_b))                                                              \
      ::tessik::e2e::FailCheck(__FILE__, __LINE__,                                                    \
                               ::tessik::e2e::ShowPair(#op, #a, #b, tessik_e2e_a, tessik_e2e_b));     \
  } while (false)

#define CHECK_EQ(a, b) TESSIK_E2E_CHECK_OP(==, a, b)
#define CHECK_NE(a, b) TESSIK_E2E_CHECK_OP(!=, a, b)
#define CHECK_LT(a, b) TESSIK_E2E_CHECK_OP(<, a, b)
#define CHECK_LE(a, b) TESSIK_E2E_CHECK_OP(<=, a, b)
#define CHECK_GE(a, b) TESSIK_E2E_CHECK_OP(>=, a, b)
#define CHECK_GT(a, b) TESSIK_E2E_CHECK_OP(>, a, b)

// Haystack and needle as UTF-8 text.
#define CHECK_CONTAINS(haystack, needle)                                                                    \
  do {                                                                                                      \
    const std::string tessik_e2e_h(haystack);                                                              \
    const std::string tessik_e2e_n(needle);                                                                \
    if (tessik_e2e_h.find(tessik_e2e_n) == std::string::npos)                                              \
      ::tessik::e2e::FailCheck(__FILE__, __LINE__,                                                         \
                               "CHECK_CONTAINS(" #haystack ", " #needle ")\n    text:   " +                \
                                   ::tessik::e2e::Quote(tessik_e2e_h) +                                    \
                                   "\n    wanted: " + ::tessik::e2e::Quote(tessik_e2e_n));                 \
  } while (false)
