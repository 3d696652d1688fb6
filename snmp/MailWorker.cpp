// Map: the queue and its worker thread; counters.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "Console.h"
#include "Email.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "TenfoldReport.h"

extern std::atomic<uint32_t> mailErrors;
extern std::atomic<uint32_t> mailConsecutiveErrors;
extern std::atomic<uint32_t> mailAttempts;

namespace {

// Guards queue, stopping, sending and dropped; testOutcome and sendMail are atomic because they
// are also used without it.
std::mutex lock;
std::condition_variable wake;
std::condition_variable idle;
struct Queued {
  EmailMessage message;
  MailKind kind;
};
std::deque<Queued> queue;
std::atomic<uint32_t> testOutcome{0};

// Alarms leave no outcome; a later test overwrites one not yet taken.
void Settle(MailKind kind, bool sent) {
  if (kind == MailKind::test) testOutcome = sent ? kTestSent : kTestFailed;
}
std::thread worker;
bool stopping = false;
// Covers the time after the pop, when the queue may be empty but a session still runs.
bool sending = false;
uint32_t dropped = 0;
std::atomic<MailSender> sendMail{Mail};

void Run() {
  std::unique_lock<std::mutex> held(lock);
  for (;;) {
    // The condition is checked under the lock, so a notify sent before the wait is not lost.
    wake.wait(held, [] { return stopping || !queue.empty(); });
    if (stopping) break;
    // Copied and popped under the lock, so the session can run without it and QueueMail need not
    // wait for a slow server.
    const Queued next = queue.front();
    queue.pop_front();
    sending = true;
    held.unlock();
    const int result = sendMail.load()(next.message);
    Settle(next.kind, result == 0);
    held.lock();
    sending = false;
    idle.notify_all();
  }
  // A test message dropped at the stop counts as failed, so its outcome does not stay 0.
  for (const Queued& dropped : queue) Settle(dropped.kind, false);
  queue.clear();
  sending = false;
  idle.notify_all();
}

}  // namespace

void StartMailWorker() {
  std::lock_guard<std::mutex> held(lock);
  if (worker.joinable()) return;
  stopping = false;
  worker = std::thread(Run);
}

void StopMailWorker() {
  {
    std::lock_guard<std::mutex> held(lock);
    if (!worker.joinable()) return;
    stopping = true;
  }
  wake.notify_all();
  // Joined without the lock, which Run needs to end its session and leave.
  worker.join();
}

void QueueMail(const EmailMessage& message, MailKind kind) {
  StartMailWorker();
  bool full = false;
  {
    std::lock_guard<std::mutex> held(lock);
    if (queue.size() >= kMailQueueCapacity) {
      // Settled before the pop, while the front entry still exists.
      Settle(queue.front().kind, false);
      queue.pop_front();
      ++dropped;
      full = true;
    }
    queue.push_back({message, kind});
  }
  // Behind a server that is down, alarms raised and cleared again and again
  // (as SETs of their limits can make them) keep the queue full.
  static TenfoldReport drops;
  if (full) HandleErrorTenfold(drops, -1, "Mail Queue Full", "oldest message dropped", "QueueMail()");
  wake.notify_one();
}

// Reads and clears in one step, so two callers cannot both get the same outcome.
uint32_t TakeTestMailOutcome() { return testOutcome.exchange(0); }

size_t QueuedMail() {
  std::lock_guard<std::mutex> held(lock);
  return queue.size();
}

void SetMailSender(MailSender sender) { sendMail = sender != nullptr ? sender : Mail; }

void WaitForMailIdle() {
  std::unique_lock<std::mutex> held(lock);
  // An empty queue alone is not enough: the last message leaves it before its session starts.
  idle.wait(held, [] { return queue.empty() && !sending; });
}

MailCounters GetMailCounters() {
  std::lock_guard<std::mutex> held(lock);
  return {mailErrors, mailConsecutiveErrors, mailAttempts, dropped};
}
