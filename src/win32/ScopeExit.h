#pragma once
// Runs a piece of clean-up when the scope ends, however it ends, unless released first:
// for the one-off undo that has no handle type of its own.
//
//   ScopeExit restore([&] { ... });
//   ...
//   restore.release();  // all went well: keep what was done

#include <type_traits>
#include <utility>

namespace tessik::win32 {

template <class F>
class [[nodiscard]] ScopeExit {
 public:
  explicit ScopeExit(F action) noexcept(std::is_nothrow_move_constructible_v<F>) : action_(std::move(action)) {}
  ~ScopeExit() {
    if (active_) action_();
  }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

  void release() noexcept { active_ = false; }

 private:
  F action_;
  bool active_ = true;
};

}  // namespace tessik::win32
