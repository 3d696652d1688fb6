// The store of a controller the launcher runs, seen from a system test: work
// done in the controller's IPC namespace, with the segments attached as the
// daemons attach them.
#pragma once
#include <fcntl.h>
#include <sched.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "SharedSegments.h"

namespace controllerstore {

// Runs `work` in a child that joined the IPC namespace of process `init`;
// the text it answers comes back.
inline std::string InStore(pid_t init, const std::function<std::string()>& work) {
  if (init <= 0) return "no controller";
  int channel[2];
  if (pipe(channel) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    const int ipc = open(("/proc/" + std::to_string(init) + "/ns/ipc").c_str(), O_RDONLY);
    std::string text = ipc >= 0 && setns(ipc, CLONE_NEWIPC) == 0 ? work() : "cannot enter";
    [[maybe_unused]] ssize_t written = write(channel[1], text.data(), text.size());
    _exit(0);
  }
  close(channel[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(channel[0]);
  waitpid(child, nullptr, 0);
  return text;
}

// Attaches a segment of the store (read and write); null when absent.
inline void* Attach(key_t key) {
  const int id = shmget(key, 0, 0);
  if (id < 0) return nullptr;
  void* address = shmat(id, nullptr, 0);
  return address == reinterpret_cast<void*>(-1) ? nullptr : address;
}

// Attaches every segment of the store, as the daemons do; false when one is
// missing. For InStore's child only.
inline bool AttachStore() {
  size_t count = 0;
  const SharedSegment* table = SharedSegmentTable(&count);
  for (size_t i = 0; i < count; ++i) {
    void* address = Attach(table[i].key);
    if (address == nullptr) return false;
    table[i].set(address);
  }
  return true;
}

}  // namespace controllerstore
