// Polling with a deadline: the program under test runs in another process, so the test
// watches for the state it expects instead of sleeping for a guessed time.
#pragma once

#include <chrono>
#include <functional>

namespace tessik::e2e {

using namespace std::chrono_literals;

// True as soon as condition() holds; false when the timeout passes first.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds poll = 20ms);

// Keeps this thread idle for a while (use only to let time pass on purpose).
void Pause(std::chrono::milliseconds duration);

}  // namespace tessik::e2e
