/*
 * Puts a bus message into its starting state: cleared buffers, lengths and errors, port 1, a reply
 * expected and the whole buffer allowed for it.
 */
#include "BusMessage.h"

#include <cstring>

void InitMessage(Message* message) {
  std::memset(message->txBuffer, 0, sizeof message->txBuffer);
  std::memset(message->rxBuffer, 0, sizeof message->rxBuffer);
  message->txLength = 0;
  message->maxRxLength = kMessageBufferSize;
  message->expectedRxLength = 0;
  message->adjustedRxLength = 0;
  message->actualRxLength = 0;
  message->error = 0;
  message->errorCount = 0;
  message->txTime = 0;
  message->rxTime = 0;
  message->uiExtraRxTimeUs = 0;
  message->responseExpected = 1;
  message->port = 1;
  message->ucRbusType = 0;
}
