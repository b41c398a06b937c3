// Start-up of a window program to its visible main window, and its memory a second after it
// was started, against a baseline in the same run; on the X display named in DISPLAY.
//
//   StartupBench [--rounds R] NAME=COMMAND...
//
// The first NAME=COMMAND is the baseline. Each round starts every command once, the order
// rotating. "Visible" is the X server's MapNotify of a top-level window titled
// "Ovra网络测试器"; the memory is VmRSS from /proc one second after the start. The program
// is then ended with SIGTERM.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kTitle = "Ovra网络测试器";

std::string WindowTitle(Display* display, Window window) {
  const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, netWmName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return title;
}

long RssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

struct Sample {
  double StartupMs = -1;
  long RssKb = -1;
};

Sample Measure(Display* display, const std::string& command) {
  // Drain what earlier rounds left.
  XSync(display, True);
  const Clock::time_point start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  Sample sample;
  const int fd = ConnectionNumber(display);
  while (Clock::now() - start < std::chrono::seconds(20) && sample.StartupMs < 0) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != MapNotify || event.xmap.override_redirect) continue;
      if (WindowTitle(display, event.xmap.window) == kTitle) {
        sample.StartupMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        break;
      }
    }
    if (sample.StartupMs >= 0) break;
    fd_set read;
    FD_ZERO(&read);
    FD_SET(fd, &read);
    timeval wait{0, 2000};
    ::select(fd + 1, &read, nullptr, nullptr, &wait);
  }
  std::this_thread::sleep_until(start + std::chrono::seconds(1));
  sample.RssKb = RssKb(pid);
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return sample;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0 : (n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it comes, also into a file
  int rounds = 10;
  struct Variant {
    std::string Name;
    std::string Command;
    std::vector<double> Startup;
    std::vector<double> Rss;
  };
  std::vector<Variant> variants;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (const auto eq = arg.find('='); eq != std::string::npos) {
      variants.push_back({arg.substr(0, eq), arg.substr(eq + 1), {}, {}});
    }
  }
  if (variants.size() < 2) {
    std::fprintf(stderr, "usage: %s [--rounds R] BASELINE=COMMAND NAME=COMMAND...\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < variants.size(); ++i) {
      Variant& v = variants[(i + static_cast<std::size_t>(round)) % variants.size()];
      const Sample s = Measure(display, v.Command);
      if (s.StartupMs < 0) {
        std::fprintf(stderr, "%s: no window within 20 s\n", v.Name.c_str());
        return 1;
      }
      v.Startup.push_back(s.StartupMs);
      v.Rss.push_back(static_cast<double>(s.RssKb));
      std::printf("round %2d %-10s start-up %7.1f ms  RSS %6ld KB\n", round + 1, v.Name.c_str(), s.StartupMs, s.RssKb);
    }
  }
  const double baseStartup = Median(variants[0].Startup);
  const double baseRss = Median(variants[0].Rss);
  std::printf("\nMedians over %d rounds (ratio to %s):\n", rounds, variants[0].Name.c_str());
  for (const auto& v : variants)
    std::printf("  %-10s start-up %7.1f ms (%.2fx)   RSS after 1 s %7.0f KB (%.2fx)\n", v.Name.c_str(),
                Median(v.Startup), Median(v.Startup) / baseStartup, Median(v.Rss), Median(v.Rss) / baseRss);
  XCloseDisplay(display);
  return 0;
}
