// Benchmarks of the Linux echo service, each against a baseline measured in the same run.
// Runs inside scripts/icmp-netns-run.sh's namespace (bench/linux/run.sh puts it there).
//
//   EchoBench cpu [--probes N] [--rounds R] [--program PATH]
//       CPU time per probe at Interval 10 over N probes (default 2,000): ServiceEcho (our
//       service, no window) and, with --program, the Linux program with its window closed to
//       the tray and MinimalEchoGui (the bare loop on a widget application with a tray icon);
//       against MinimalEcho (one datagram echo per tick on a bare event loop).
//   EchoBench cpu --shown [--lines L] [--probes N] [--rounds R] --program PATH
//                 [--compare-with PATH]
//       The same with the window shown, over N probes (default 1,000) once the log holds L
//       lines (default 1,000): the program, and another build of it with --compare-with,
//       against ShownEchoGui (the main window's widgets shown, one line appended per reply,
//       the tray tooltip).
//       Each runs through program-cpu.sh, which counts the probes sent and measures the CPU
//       they took, start-up and end left out. Programs take turns, the order rotating each
//       round; the ratios are given per round (min / median / max).
//   EchoBench rtt [--rounds R]
//       Each probe's round-trip time over 200 probes to 127.0.0.1: ours (the outcome's whole
//       milliseconds, and the time from the send to the completion) against the system's
//       ping, in blocks of 20 that take turns.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

std::string Here;  // the folder of this executable, where its helpers are

struct Child {
  double CpuSeconds = 0;
  std::string Output;
  int Status = 0;
};

// Runs argv to its end, its standard output captured; the CPU it used from wait4.
Child Run(const std::vector<std::string>& argv) {
  int out[2];
  if (::pipe(out) != 0) std::exit(1);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    std::perror(args[0]);
    ::_exit(127);
  }
  ::close(out[1]);
  Child child;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) child.Output.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  rusage usage{};
  ::wait4(pid, &child.Status, 0, &usage);
  child.CpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return child;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

std::vector<double> Numbers(const std::string& text, const char* key) {
  std::vector<double> values;
  const std::size_t length = std::strlen(key);
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + length))
    values.push_back(std::strtod(text.c_str() + at + length, nullptr));
  return values;
}

struct CpuOptions {
  int Probes = 2000;
  int Rounds = 3;
  bool Shown = false;
  int Lines = 1000;
  std::string Program;
  std::string CompareWith;
};

int Cpu(const CpuOptions& options) {
  const int probes = options.Probes;
  const int rounds = options.Rounds;
  const std::string& program = options.Program;
  struct Variant {
    std::string Name;
    std::vector<std::string> Argv;
    std::vector<double> PerProbeUs;
    std::vector<double> RssMbPerThousand;  // resident memory grown per 1,000 probes (shown: log lines)
  };
  const std::string n = std::to_string(probes);
  // Hidden, the first second is left out; shown, the probes until the log holds its lines.
  const std::string skip = std::to_string(options.Shown ? options.Lines : 100);
  // Every variant runs through the same script, which counts its probes and measures them,
  // start-up and end left out (see program-cpu.sh).
  const std::string script = Here + "/program-cpu.sh";
  auto run = [&](const std::string& path) {
    std::vector<std::string> argv{script, path.empty() ? "-" : path, skip, n};
    if (options.Shown) argv.push_back("--shown");
    return argv;
  };
  auto bare = [&](const char* executable) {
    std::vector<std::string> argv = run(program);
    argv.push_back("--baseline");
    argv.push_back(Here + "/" + executable);
    return argv;
  };
  std::vector<Variant> variants;
  if (options.Shown) {
    variants.push_back({"shown-min", bare("ShownEchoGui"), {}, {}});
    variants.push_back({"program", run(program), {}, {}});
    if (!options.CompareWith.empty()) variants.push_back({"other", run(options.CompareWith), {}, {}});
  } else {
    variants.push_back({"minimal", bare("MinimalEcho"), {}, {}});
    variants.push_back({"service", bare("ServiceEcho"), {}, {}});
    if (!program.empty()) {
      // The bare loop again on a widget application's event loop with a tray icon: Qt's own
      // share of what the program costs.
      variants.push_back({"qt-gui", bare("MinimalEchoGui"), {}, {}});
      variants.push_back({"program", run(program), {}, {}});
    }
  }
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < variants.size(); ++i) {
      Variant& v = variants[(i + static_cast<std::size_t>(round)) % variants.size()];
      const Child child = Run(v.Argv);
      if (child.Status != 0) {
        std::fprintf(stderr, "%s failed: %s\n", v.Name.c_str(), child.Output.c_str());
        return 1;
      }
      // The script reports the measured program's own CPU, its helpers left out.
      const std::vector<double> reported = Numbers(child.Output, "cpu_seconds=");
      if (reported.empty()) {
        std::fprintf(stderr, "%s gave no figure: %s\n", v.Name.c_str(), child.Output.c_str());
        return 1;
      }
      const std::vector<double> counted = Numbers(child.Output, "probes=");
      if (counted.empty() || counted.front() <= 0) {
        std::fprintf(stderr, "%s counted no probes: %s\n", v.Name.c_str(), child.Output.c_str());
        return 1;
      }
      const double seconds = reported.front();
      v.PerProbeUs.push_back(seconds * 1e6 / counted.front());
      const std::vector<double> grown = Numbers(child.Output, "rss_growth_kb=");
      if (!grown.empty()) v.RssMbPerThousand.push_back(grown.front() / 1024.0 * 1000.0 / counted.front());
      std::printf("round %d %-8s %8.1f us CPU per probe  (%s)\n", round + 1, v.Name.c_str(), v.PerProbeUs.back(),
                  child.Output.substr(0, child.Output.find('\n')).c_str());
    }
  }
  const double base = Median(variants[0].PerProbeUs);
  if (options.Shown)
    std::printf("\nCPU per probe at Interval 10 over %d probes, the window shown, from %d lines in the log on; "
                "median of %d rounds, and the per-round ratio min / median / max:\n",
                probes, options.Lines, rounds);
  else
    std::printf("\nCPU per probe at Interval 10 over %d probes, median of %d rounds, and the per-round ratio "
                "min / median / max:\n",
                probes, rounds);
  for (const auto& v : variants) {
    std::vector<double> ratios;
    for (std::size_t r = 0; r < v.PerProbeUs.size(); ++r) ratios.push_back(v.PerProbeUs[r] / variants[0].PerProbeUs[r]);
    std::printf("  %-9s %8.1f us   ratio to %s %.2fx   per round %.3f / %.3f / %.3f\n", v.Name.c_str(),
                Median(v.PerProbeUs), variants[0].Name.c_str(), Median(v.PerProbeUs) / base,
                *std::min_element(ratios.begin(), ratios.end()), Median(ratios),
                *std::max_element(ratios.begin(), ratios.end()));
  }
  if (options.Shown && !variants[0].RssMbPerThousand.empty()) {
    // Each variant appends one line per probe while it is measured: the growth is the log's.
    std::printf("\nResident memory grown per 1,000 lines appended (VmRSS over the measured probes); median of %d "
                "rounds, and the per-round ratio min / median / max:\n",
                rounds);
    const double baseRss = Median(variants[0].RssMbPerThousand);
    for (const auto& v : variants) {
      if (v.RssMbPerThousand.size() != variants[0].RssMbPerThousand.size()) continue;
      std::vector<double> ratios;
      for (std::size_t r = 0; r < v.RssMbPerThousand.size(); ++r)
        ratios.push_back(v.RssMbPerThousand[r] / variants[0].RssMbPerThousand[r]);
      std::printf("  %-9s %6.3f MB   ratio to %s %.2fx   per round %.3f / %.3f / %.3f\n", v.Name.c_str(),
                  Median(v.RssMbPerThousand), variants[0].Name.c_str(), Median(v.RssMbPerThousand) / baseRss,
                  *std::min_element(ratios.begin(), ratios.end()), Median(ratios),
                  *std::max_element(ratios.begin(), ratios.end()));
    }
  }
  return 0;
}

int Rtt(int rounds) {
  std::vector<double> oursMs;
  std::vector<double> oursUs;
  std::vector<double> pingMs;
  for (int round = 0; round < rounds; ++round) {
    const Child ours = Run({Here + "/ServiceEcho", "20", "10", "30", "--print"});
    const Child ping = Run({"ping", "-n", "-c", "20", "-i", "0.01", "-s", "30", "127.0.0.1"});
    for (double v : Numbers(ours.Output, "rtt_ms=")) oursMs.push_back(v);
    for (double v : Numbers(ours.Output, " us=")) oursUs.push_back(v);
    for (double v : Numbers(ping.Output, "time=")) pingMs.push_back(v);
  }
  const double ping = Median(pingMs);
  const double whole = Median(oursMs);
  const double completion = Median(oursUs) / 1000.0;
  std::printf("Round-trip time to 127.0.0.1, 30 bytes, %zu probes of ours and %zu of ping:\n", oursMs.size(),
              pingMs.size());
  std::printf("  ping (iputils)                 median %.3f ms  max %.3f ms\n", ping,
              pingMs.empty() ? 0.0 : *std::max_element(pingMs.begin(), pingMs.end()));
  std::printf("  ours, logged (whole ms)        median %.3f ms  max %.0f ms   difference %.3f ms\n", whole,
              oursMs.empty() ? 0.0 : *std::max_element(oursMs.begin(), oursMs.end()), whole - ping);
  std::printf("  ours, send to completion       median %.3f ms               difference %.3f ms, ratio %.2fx\n",
              completion, completion - ping, ping > 0 ? completion / ping : 0.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it comes, also into a file
  const std::filesystem::path parent = std::filesystem::path(argv[0]).parent_path();
  Here = (parent.empty() ? std::filesystem::path(".") : parent).string();
  if (!std::getenv("TESSIK_ICMP_NETNS")) {
    std::fprintf(stderr, "run it through scripts/icmp-netns-run.sh (bench/linux/run.sh does)\n");
    return 2;
  }
  const std::string mode = argc > 1 ? argv[1] : "";
  CpuOptions options;
  options.Rounds = mode == "rtt" ? 10 : 3;
  bool probesGiven = false;
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--shown") {
      options.Shown = true;
      continue;
    }
    if (i + 1 == argc) break;
    const char* value = argv[++i];
    if (option == "--probes") {
      options.Probes = std::atoi(value);
      probesGiven = true;
    }
    if (option == "--rounds") options.Rounds = std::atoi(value);
    if (option == "--lines") options.Lines = std::atoi(value);
    if (option == "--program") options.Program = value;
    if (option == "--compare-with") options.CompareWith = value;
  }
  if (options.Shown && !probesGiven) options.Probes = 1000;
  ::setenv("TESSIK_BENCH_BIN", Here.c_str(), 1);
  if (mode == "cpu") {
    if (options.Shown && (options.Program.empty() || options.Lines < 100)) {
      std::fprintf(stderr, "cpu --shown measures a program (--program) from at least 100 lines on\n");
      return 2;
    }
    return Cpu(options);
  }
  if (mode == "rtt") return Rtt(options.Rounds);
  std::fprintf(stderr, "usage: %s cpu|rtt [options]\n", argv[0]);
  return 2;
}
