// Waiting in tests for something that happens in another process.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

// Polls `done` until it holds or `seconds` have passed; its last answer. The
// polls thin out as the wait grows (every 20 ms at first, every 250 ms after
// two seconds), so that long waits of many tests cost little processor.
template <typename Condition>
bool Eventually(Condition&& done, double seconds = 60) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  while (Clock::now() < deadline) {
    if (done()) return true;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    std::this_thread::sleep_for(std::clamp(waited / 8, std::chrono::milliseconds(20), std::chrono::milliseconds(250)));
  }
  return done();
}
