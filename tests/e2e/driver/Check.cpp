#include "Check.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <vector>

#include "Screenshot.h"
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

}  // namespace

bool RegisterCase(const char* name, CaseFunction function) {
  Cases()[name] = function;
  return true;
}

const std::string& CurrentCase() { return Running(); }

void FailCheck(const char* file, int line, const std::string& message) {
  std::printf("%s:%d: %s\n", file, line, message.c_str());
  // The screen as it was when the check failed, before the case's cleanup closes anything.
  static std::string shotTakenFor;
  if (!Running().empty() && shotTakenFor != Running()) {
    shotTakenFor = Running();
    Screenshot("failure");
  }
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
    std::printf("usage: <test.exe> <case> | --list\n");
    return 2;
  }
  if (args[0] == "--list") {
    for (const auto& [name, function] : Cases()) std::printf("%s\n", name.c_str());
    return 0;
  }
  return RunCase(args[0]);
}
