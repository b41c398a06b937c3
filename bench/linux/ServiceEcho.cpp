// The Linux echo service driven as a probe run drives it, without the window: one socket
// for the run, at each tick one exchange (when the last one has completed), its outcome
// through the completion. For the CPU and round-trip benchmarks.
//
//   ServiceEcho <probes> <interval ms> <payload bytes> [--print]
//
// With --print, one line per probe: "rtt_ms=<the outcome's whole ms> us=<send to completion>".

#include <arpa/inet.h>

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "probe/linux/DatagramEchoService.h"

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <probes> <interval ms> <payload bytes> [--print]\n", argv[0]);
    return 2;
  }
  const int probes = std::atoi(argv[1]);
  const int interval = std::atoi(argv[2]);
  const auto size = static_cast<std::uint16_t>(std::atoi(argv[3]));
  const bool print = argc > 4 && std::strcmp(argv[4], "--print") == 0;

  tessik::posix::DatagramEchoService echo;
  if (!echo.Start().Missing.empty()) {
    std::fprintf(stderr, "no ICMP socket\n");
    return 1;
  }
  const tessik::EchoHandle handle = echo.Open();
  const tessik::IpAddress loopback = tessik::IpAddress::Ipv4(::inet_addr("127.0.0.1"));

  int sent = 0;
  int answered = 0;
  bool waiting = false;
  std::vector<char> lines;
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (sent == probes) {
      application.quit();
      return;
    }
    if (waiting) return;
    waiting = true;
    ++sent;
    const auto start = std::chrono::steady_clock::now();
    echo.Send(handle, loopback, size, 4000, [&, start](const tessik::EchoOutcome& outcome) {
      waiting = false;
      if (outcome.Answered) ++answered;
      if (print) {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        std::printf("rtt_ms=%u us=%lld answered=%d\n", outcome.RoundTripTime, static_cast<long long>(us.count()),
                    outcome.Answered ? 1 : 0);
      }
    });
  });
  timer.start(interval);
  const int code = application.exec();
  echo.Close(handle);
  echo.Stop();
  std::printf("sent=%d answered=%d\n", sent, answered);
  return code;
}
