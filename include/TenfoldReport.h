// Reports of an event that outside input can repeat at will (a sweep of read
// targets, a flood of odd datagrams): the first is reported, then only each
// tenfold (10, 100, 1000 ...), so the logs stay readable.
#pragma once
#include <atomic>
#include <cstdint>

class TenfoldReport {
 public:
  // Counts one event; true when it is to be reported. `count` receives the
  // number counted so far, this one included.
  bool Count(uint32_t* count) {
    const uint32_t n = count_.fetch_add(1, std::memory_order_relaxed) + 1;
    *count = n;
    uint32_t tenfold = 1;
    while (tenfold < n && tenfold <= UINT32_MAX / 10) tenfold *= 10;
    return tenfold == n;
  }
  uint32_t Total() const { return count_.load(std::memory_order_relaxed); }
  void Reset() { count_.store(0, std::memory_order_relaxed); }

 private:
  std::atomic<uint32_t> count_{0};
};
