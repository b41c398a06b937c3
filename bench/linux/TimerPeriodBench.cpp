// The probe timer's period: the form library's TTimer on the Qt backend, as the probe run
// starts it, against a bare precise QTimer ticking beside it in the same event loop; both at
// Interval 1000 for 60 ticks (about a minute). Prints each one's mean period, its worst tick
// and its drift over the whole run, and the mean period as a share of the interval (the goal
// is within 0.5 %).
//
//   TimerPeriodBench [--ticks N] [--interval MS]     (QT_QPA_PLATFORM=offscreen is enough)

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "forms/Controls.h"
#include "forms/qt/QtBackend.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Ticks {
  std::vector<Clock::time_point> At;
  void Print(const char* name, int interval, Clock::time_point start) const {
    std::vector<double> periods;
    for (std::size_t i = 1; i < At.size(); ++i)
      periods.push_back(std::chrono::duration<double, std::milli>(At[i] - At[i - 1]).count());
    const double total = std::chrono::duration<double, std::milli>(At.back() - start).count();
    const double mean = total / static_cast<double>(At.size());
    double worst = 0;
    for (double p : periods) worst = std::max(worst, std::abs(p - interval));
    std::printf("  %-14s mean period %9.3f ms (%+.3f %% of the interval)  worst tick %+7.3f ms off  drift %+8.3f ms\n",
                name, mean, (mean - interval) * 100.0 / interval, worst, total - interval * static_cast<double>(At.size()));
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it comes, also into a file
  QApplication application(argc, argv);
  int ticks = 60;
  int interval = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--ticks") == 0) ticks = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--interval") == 0) interval = std::atoi(argv[i + 1]);
  }

  forms::qt::QtBackend backend;
  forms::TTimer probeTimer("Timer1", backend);
  QTimer bare;
  bare.setTimerType(Qt::PreciseTimer);
  Ticks ours;
  Ticks baseline;
  auto finishIfDone = [&] {
    if (static_cast<int>(ours.At.size()) >= ticks && static_cast<int>(baseline.At.size()) >= ticks) application.quit();
  };
  probeTimer.OnTimer = [&](forms::TObject*) {
    if (static_cast<int>(ours.At.size()) < ticks) ours.At.push_back(Clock::now());
    finishIfDone();
  };
  QObject::connect(&bare, &QTimer::timeout, [&] {
    if (static_cast<int>(baseline.At.size()) < ticks) baseline.At.push_back(Clock::now());
    finishIfDone();
  });

  // As the probe run starts it: the interval, then enabled.
  const Clock::time_point start = Clock::now();
  probeTimer.SetInterval(static_cast<unsigned>(interval));
  probeTimer.SetEnabled(true);
  bare.start(interval);
  application.exec();

  std::printf("%d ticks at Interval %d:\n", ticks, interval);
  ours.Print("TTimer (Qt)", interval, start);
  baseline.Print("bare QTimer", interval, start);
  return 0;
}
