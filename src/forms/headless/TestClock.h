#pragma once
// A clock that moves only when a test advances it. Timers and delayed work are
// scheduled on it and run in time order.

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace forms::headless {

class TestClock {
 public:
  using Task = std::function<void()>;
  using TaskId = std::uint64_t;

  std::uint64_t Now() const { return now_; }
  TaskId Schedule(std::uint64_t delay, Task task);
  void Cancel(TaskId id);
  // Runs every task that falls due within the next `ms` milliseconds, in time order
  // (tasks due at the same moment in the order scheduled), then sets the time.
  void Advance(std::uint64_t ms);
  // Runs the tasks due now.
  void RunDue() { Advance(0); }
  bool HasPending() const { return !tasks_.empty(); }

 private:
  std::uint64_t now_ = 0;
  TaskId nextId_ = 1;
  // Keyed by (due time, id) so that equal times keep their order.
  std::map<std::pair<std::uint64_t, TaskId>, Task> tasks_;
};

}  // namespace forms::headless
