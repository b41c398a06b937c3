#include "Check.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <set>
#include <vector>

#include "Text.h"

namespace tessik::e2e {
namespace {

std::map<std::string, CaseFunction>& Cases() {
  static std::map<std::string, CaseFunction> cases;
  return cases;
}

std::string& Running() {
  static std::string name;
  return name;
}

int RunCase(const std::string& name) {
  const auto found = Cases().find(name);
  if (found == Cases().end()) {
    std::printf("FAIL %s: no such case\n", name.c_str());
    return 2;
  }
  Running() = name;
  bool passed = false;
  try {
    found->second();
    passed = true;
  } catch (const CheckFailed&) {
    // FailCheck has printed the details.
  } catch (const std::exception& e) {
    std::printf("%s: exception: %s\n", name.c_str(), e.what());
  } catch (...) {
    std::printf("%s: unknown exception\n", name.c_str());
  }
  Running().clear();
  std::printf("%s %s\n", passed ? "PASS" : "FAIL", name.c_str());
  return passed ? 0 : 1;
}

int ExpectCases(const std::vector<std::string>& expected) {
  const std::set<std::string> want(expected.begin(), expected.end());
  int problems = 0;
  for (const auto& name : want) {
    if (Cases().count(name) == 0) {
      std::printf("listed but not in the sources: %s\n", name.c_str());
      ++problems;
    }
  }
  for (const auto& [name, function] : Cases()) {
    if (want.count(name) == 0) {
      std::printf("in the sources but not listed in CMake: %s\n", name.c_str());
      ++problems;
    }
  }
  std::printf("%s case list\n", problems == 0 ? "PASS" : "FAIL");
  return problems == 0 ? 0 : 1;
}

}  // namespace

bool RegisterCase(const char* name, CaseFunction function) {
  Cases()[name] = function;
  return true;
}

const std::string& CurrentCase() { return Running(); }

void FailCheck(const char* file, int line, const std::string& message) {
  std::printf("%s:%d: %s\n", file, line, message.c_str());
  throw CheckFailed{};
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace tessik::e2e

int wmain(int argc, wchar_t** argv) {
  using namespace tessik::e2e;
  // Lines reach ctest as they happen, even if the case later hangs and is killed.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(Narrow(argv[i]));
  if (args.empty()) {
    std::printf("usage: <test.exe> <case> | --list | --expect-cases <case...>\n");
    return 2;
  }
  if (args[0] == "--list") {
    for (const auto& [name, function] : Cases()) std::printf("%s\n", name.c_str());
    return 0;
  }
  if (args[0] == "--expect-cases") return ExpectCases({args.begin() + 1, args.end()});
  return RunCase(args[0]);
}
