#include "forms/headless/TestClock.h"

namespace forms::headless {

TestClock::TaskId TestClock::Schedule(std::uint64_t delay, Task task) {
  const TaskId id = nextId_++;
  tasks_.emplace(std::make_pair(now_ + delay, id), std::move(task));
  return id;
}

void TestClock::Cancel(TaskId id) {
  for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
    if (it->first.second == id) {
      tasks_.erase(it);
      return;
    }
  }
}

void TestClock::Advance(std::uint64_t ms) {
  const std::uint64_t target = now_ + ms;
  while (!tasks_.empty() && tasks_.begin()->first.first <= target) {
    auto node = tasks_.extract(tasks_.begin());
    now_ = node.key().first;
    node.mapped()();
  }
  now_ = target;
}

}  // namespace forms::headless
