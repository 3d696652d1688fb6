/*
 * Answers fixed-size datagram requests one at a time. OpenWebSocket makes the socket and
 * RunWebLoop repeats WebLoopPass on it; a pass that receives an acceptable request hands it to
 * ServeRequest, which applies it and builds the answer that goes back to the sender. The receive
 * and answer buffers are reused by every pass without a lock, so only one thread may run the loop.
 * ptrCommonVolatileMemory must be set before the loop starts, since each pass writes to it.
 */
#include "WebServer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Answers.h"
#include "Console.h"
#include "Logging.h"
#include "SenderPolicy.h"
#include "SetData.h"
#include "SharedSegments.h"
#include "TenfoldReport.h"
#include "UploadStart.h"

namespace {

// The program's receive and answer buffers (the loop is their only user).
uint8_t receiveBuffer[kWebBufferBytes];
uint8_t answerBuffer[kWebBufferBytes];

}  // namespace

TenfoldReport& WrongLengthDatagrams() {
  static TenfoldReport report;
  return report;
}

std::mutex& WebRequestLock() {
  static std::mutex lock;
  return lock;
}

void ServeRequest(const uint8_t* record, uint8_t* answer) {
  std::memset(answer, 0, kWebBufferBytes);
  std::unique_lock<std::mutex> hold(WebRequestLock());
  WebCall call;
  BeginSetData(&call, record, answer);
  // A nonzero result is a pause in milliseconds before the next step; zero ends the write. The
  // lock is dropped for the pause so that other requests can run, so shared data may have changed
  // by the next step.
  while (uint32_t ms = SetDataStep(&call)) {
    hold.unlock();
    WebPause(ms);
    hold.lock();
  }
  // The lock is still held from the last step, so no other request that takes it can come between
  // the end of the write and the answer.
  GetData(record, answer);
}

int OpenWebSocket(uint16_t port) {
  const int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    HandleError(errno, "IPv6 Web Data Socket Open", nullptr, "gn5web.main()");
    return -1;
  }
  ConsolePrintf("%s IPv6 Socket Created\r\n", "gn5web.main()");
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  const int no = 0;
  // Must precede bind: with IPV6_V6ONLY off, the socket also receives IPv4 datagrams, whatever the
  // system default is.
  setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_any;
  address.sin6_port = htons(port);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    char detail[24];
    std::snprintf(detail, sizeof detail, "Port %u", port);
    HandleError(errno, "IPv6 Web Data Socket Bind", detail, "gn5web.main()");
    close(fd);
    return -1;
  }
  ConsolePrintf("gn5web.main() IPv6 Bind Successful\r");
  return fd;
}

void WebLoopPass(int fd) {
  pollfd waiting{fd, POLLIN, 0};
  // Waiting in poll rather than sleeping: an arriving request ends the wait.
  if (poll(&waiting, 1, 10) > 0 && (waiting.revents & POLLIN) != 0) {
    sockaddr_storage from{};
    socklen_t fromLength = sizeof from;
    const ssize_t length = recvfrom(fd, receiveBuffer, sizeof receiveBuffer, MSG_DONTWAIT,
                                    reinterpret_cast<sockaddr*>(&from), &fromLength);
    // An empty datagram gives length 0, which is no error here and is counted below as a wrong
    // length.
    if (length < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK)
        HandleError(errno, "Receiving from UPP Port", "recvfrom()", "gn5web.main()");
    } else if (!SenderAllowed(reinterpret_cast<const sockaddr*>(&from), fromLength)) {
      CountRefusedSender(reinterpret_cast<const sockaddr*>(&from), fromLength);
    } else if (length != static_cast<ssize_t>(kWebRequestBytes)) {
      uint32_t count = 0;
      if (WrongLengthDatagrams().Count(&count)) {
        if (count == 1)
          LogDebugf("gn5web,UDP message length %d received", static_cast<int>(length));
        else
          LogDebugf("gn5web,UDP message length %d received, %u such so far", static_cast<int>(length), count);
      }
    } else {
      ServeRequest(receiveBuffer, answerBuffer);
      // A sender that is not there to answer (as one whose address is
      // spoofed) can fail every answer.
      static TenfoldReport failedAnswers;
      if (sendto(fd, answerBuffer, kWebAnswerBytes, 0, reinterpret_cast<const sockaddr*>(&from), fromLength) < 0)
        HandleErrorTenfold(failedAnswers, errno, "Sending to UDP Port", "sendto()", "gn5web.main()");
    }
  }
  ReapUploadPrograms();
  // Idle passes get here too, after the 10 ms wait, so the count keeps rising without traffic.
  ++ptrCommonVolatileMemory->webTaskLoops;
}

void RunWebLoop(int fd) {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  while (cvm->shutdownRequest != kShutdownRequest) {
    WebLoopPass(fd);
    // Tested after the pass, so one pass runs even if this request was already posted; the general
    // request is tested before it.
    if (cvm->gn5WebShutdownRequest == kShutdownRequest) break;
  }
}
