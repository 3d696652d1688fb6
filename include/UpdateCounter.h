// Update counters: the records' ...UpdateRequired and ...DeleteRequired fields
// and the store's writeNonvolatileDataFile request.
//   - A program that changes a record raises the record's counter with
//     RaiseUpdateCounter, never with a plain ++: several programs raise the
//     same field at once without a lock, and a lost raise leaves a change
//     unsaved.
//   - The program that saves the record's file claims the value it saw before
//     copying the record, and only after the file is safely committed takes
//     exactly that amount off (ClearUpdateCounter): a raise made while the
//     file was built is saved by the next pass, and a failed write is retried.
//   - Only a reader that has just loaded the record from its file, or a
//     program deleting the record, sets a counter outright.
// Every access is one atomic operation on the shared field.
#pragma once

#include <atomic>
#include <type_traits>

template <typename T>
inline T ReadUpdateCounter(const T& counter) {
  static_assert(std::is_integral_v<T>);
  return std::atomic_ref<T>(const_cast<T&>(counter)).load();
}

template <typename T>
inline void SetUpdateCounter(T& counter, std::type_identity_t<T> value) {
  static_assert(std::is_integral_v<T>);
  std::atomic_ref<T>(counter).store(value);
}

template <typename T>
inline void RaiseUpdateCounter(T& counter) {
  static_assert(std::is_integral_v<T>);
  std::atomic_ref<T>(counter).fetch_add(1, std::memory_order_acq_rel);
}

// Takes `seen` off the counter, never below 0.
template <typename T>
inline void ClearUpdateCounter(T& counter, std::type_identity_t<T> seen) {
  static_assert(std::is_integral_v<T>);
  std::atomic_ref<T> value(counter);
  T now = value.load();
  while (!value.compare_exchange_weak(now, static_cast<T>(now > seen ? now - seen : 0))) {
  }
}
