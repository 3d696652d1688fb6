// The thread that appends the programs' pipes to their console files.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "Launcher.h"

namespace gn5launch {

// Carries what the programs print from pipes into their console files, on one background thread.
// Open makes the pipe and the file, starts the thread at the first call and returns the pipe's
// write end; the new feed waits in added_, under mutex_, until Run takes it into its own list. A
// byte in the wake_ pipe ends the thread's poll when a feed was added or Finish was called. Finish
// gives the open pipes a limited time to end, then joins the thread.
ConsolePump::ConsolePump(off_t limitBytes) : limitBytes_(limitBytes) {}

ConsolePump::~ConsolePump() { Finish(2); }

int ConsolePump::Open(const std::string& path) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  Feed feed;
  feed.pipe = ends[0];
  feed.path = path;
  feed.file = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (feed.file < 0) {
    close(ends[0]);
    close(ends[1]);
    return -1;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (!thread_.joinable()) {
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
      close(ends[0]);
      close(ends[1]);
      close(feed.file);
      return -1;
    }
    // The launcher's stop signals stay with its own thread.
    sigset_t stops, before;
    // A thread inherits the mask of its creator, so the signals are blocked before it starts and
    // restored after; it has no moment in which it could take one.
    sigemptyset(&stops);
    for (const int stop : kStopSignals) sigaddset(&stops, stop);
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    thread_ = std::thread(&ConsolePump::Run, this);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  added_.push_back(feed);
  // The feed is queued before the byte is sent, so the woken thread finds it. The write end does
  // not block: if the pipe is full, the bytes in it wake the thread anyway.
  [[maybe_unused]] const ssize_t woken = write(wake_[1], "", 1);
  return ends[1];
}

void ConsolePump::Finish(int seconds) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable()) return;
    finishing_ = true;
    finishBy_ = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    [[maybe_unused]] const ssize_t woken = write(wake_[1], "", 1);
  }
  // Joined with mutex_ released, because Run takes it at the top of every turn.
  thread_.join();
  close(wake_[0]);
  close(wake_[1]);
  wake_[0] = wake_[1] = -1;
  finishing_ = false;
}

void ConsolePump::Run() {
  std::vector<Feed> feeds;
  for (;;) {
    bool finishing = false;
    std::chrono::steady_clock::time_point finishBy;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      feeds.insert(feeds.end(), added_.begin(), added_.end());
      added_.clear();
      finishing = finishing_;
      finishBy = finishBy_;
    }
    int timeoutMs = -1;
    if (finishing) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(finishBy - std::chrono::steady_clock::now());
      if (feeds.empty() || left.count() <= 0) break;
      timeoutMs = static_cast<int>(left.count());
    }
    Pass(&feeds, timeoutMs);
  }
  for (const Feed& feed : feeds) {
    close(feed.pipe);
    close(feed.file);
  }
}

// One poll of every pipe: what arrived is appended, a file over its limit is
// cut, a pipe whose writers have all gone is closed.
void ConsolePump::Pass(std::vector<Feed>* feeds, int timeoutMs) {
  std::vector<pollfd> polled{{wake_[0], POLLIN, 0}};
  for (const Feed& feed : *feeds) polled.push_back({feed.pipe, POLLIN, 0});
  const int ready = poll(polled.data(), polled.size(), timeoutMs);
  if (ready <= 0) return;
  if (polled[0].revents != 0) {
    char drain[64];
    while (read(wake_[0], drain, sizeof drain) > 0) {
    }
  }
  char buffer[65536];
  // Backwards, so that erasing feed i moves only feeds already visited and feed i still matches
  // polled[i + 1]; slot 0 is the wake pipe.
  for (size_t i = feeds->size(); i-- > 0;) {
    if (polled[i + 1].revents == 0) continue;
    Feed& feed = (*feeds)[i];
    const ssize_t n = read(feed.pipe, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(feed.pipe);
      close(feed.file);
      feeds->erase(feeds->begin() + static_cast<ptrdiff_t>(i));
      continue;
    }
    // A console that cannot be written loses the text, not the program.
    for (ssize_t written = 0; written < n;) {
      const ssize_t w = write(feed.file, buffer + written, static_cast<size_t>(n - written));
      if (w <= 0) break;
      written += w;
    }
    CapConsoleFile(feed.path, &feed.file, limitBytes_);
  }
}

}  // namespace gn5launch
