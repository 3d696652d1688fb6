// The UDP side of gn5web: the request socket on port 30704 and the loop that
// answers it, and the one lock under which every request (UDP or WebSocket)
// is written and answered.
#pragma once
#include <cstdint>
#include <mutex>

#include "TenfoldReport.h"
#include "WebRequest.h"

// Taken around each request's write and answer; the pauses of the requests
// that wait are spent outside it.
std::mutex& WebRequestLock();

// Writes the request and builds its answer into `answer` (zeroed here).
void ServeRequest(const uint8_t* record, uint8_t* answer);

// The non-blocking IPv6 datagram socket bound to [::]:port (IPv4 senders
// arrive mapped), close-on-exec; -1 after reporting the failure.
int OpenWebSocket(uint16_t port);

// Datagrams dropped for their length (reported once, then each tenfold).
TenfoldReport& WrongLengthDatagrams();

// One pass of the loop: waits up to 10 ms for a datagram, answers it when it
// is a 60-byte request from an allowed sender, and counts the pass.
void WebLoopPass(int fd);
// Passes until a shutdown request (every program's or gn5web's own).
void RunWebLoop(int fd);
