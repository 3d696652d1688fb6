// Map: the queue and its worker thread; counters.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "Console.h"
#include "Email.h"
#include "Logging.h"

extern std::atomic<uint32_t> mailErrors;
extern std::atomic<uint32_t> mailConsecutiveErrors;
extern std::atomic<uint32_t> mailAttempts;

namespace {

std::mutex lock;
std::condition_variable wake;
std::condition_variable idle;
std::deque<EmailMessage> queue;
std::thread worker;
bool stopping = false;
bool sending = false;
uint32_t dropped = 0;
std::atomic<MailSender> sendMail{Mail};

void Run() {
  std::unique_lock<std::mutex> held(lock);
  for (;;) {
    wake.wait(held, [] { return stopping || !queue.empty(); });
    if (stopping) break;
    EmailMessage message = queue.front();
    queue.pop_front();
    sending = true;
    held.unlock();
    sendMail.load()(message);
    held.lock();
    sending = false;
    idle.notify_all();
  }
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
  worker.join();
}

void QueueMail(const EmailMessage& message) {
  StartMailWorker();
  bool full = false;
  {
    std::lock_guard<std::mutex> held(lock);
    if (queue.size() >= kMailQueueCapacity) {
      queue.pop_front();
      ++dropped;
      full = true;
    }
    queue.push_back(message);
  }
  if (full) HandleError(-1, "Mail Queue Full", "oldest message dropped", "QueueMail()");
  wake.notify_one();
}

size_t QueuedMail() {
  std::lock_guard<std::mutex> held(lock);
  return queue.size();
}

void SetMailSender(MailSender sender) { sendMail = sender != nullptr ? sender : Mail; }

void WaitForMailIdle() {
  std::unique_lock<std::mutex> held(lock);
  idle.wait(held, [] { return queue.empty() && !sending; });
}

MailCounters GetMailCounters() {
  std::lock_guard<std::mutex> held(lock);
  return {mailErrors, mailConsecutiveErrors, mailAttempts, dropped};
}
