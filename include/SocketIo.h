// Whole-message transfers on a stream socket: the simulator's protocol and
// its clients send fixed records and need all of them or nothing.
#pragma once
#include <cstddef>

// True once every byte went out; false on an error (errno set).
bool SendAll(int fd, const void* data, size_t size);
// True once `size` bytes arrived; false on an error or when the peer closed
// (errno ECONNRESET).
bool ReceiveAll(int fd, void* data, size_t size);
