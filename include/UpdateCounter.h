// Update counters: a program that changes a record raises the record's
// counter; the program that saves the record's file claims what it saw and
// takes exactly that off once the file is committed. Several programs raise
// the same field at once, so every raise is one atomic increment.
#pragma once

#include <atomic>
#include <type_traits>

template <typename T>
inline void RaiseUpdateCounter(T& counter) {
  static_assert(std::is_integral_v<T>);
  std::atomic_ref<T>(counter).fetch_add(1, std::memory_order_acq_rel);
}
