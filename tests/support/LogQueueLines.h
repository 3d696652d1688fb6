// The lines waiting in one of the log queues, for tests that check what a
// program reported.
#pragma once
#include <sys/msg.h>

#include <cstring>
#include <string>
#include <vector>

#include "Logging.h"

// Takes every line now in the queue of `key` (kEventQueueKey, kErrorQueueKey,
// kDebugQueueKey).
inline std::vector<std::string> TakeQueueLines(int key) {
  std::vector<std::string> lines;
  const int id = msgget(key, 0);
  EventMsg message;
  while (id >= 0 && ReceiveLogMessage(id, &message) >= 0) lines.emplace_back(message.msgText);
  return lines;
}

// How many of the lines now in the queue hold `text` (the lines are taken).
inline int TakeQueueLinesHolding(int key, const char* text) {
  int found = 0;
  for (const std::string& line : TakeQueueLines(key)) found += line.find(text) != std::string::npos;
  return found;
}
