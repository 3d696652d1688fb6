// Event, error and debug lines posted to the three System V message queues,
// error reports on the console, and the per-process debug gate.
#pragma once
#include <cstdint>

struct OID;

constexpr int kEventQueueKey = 3808;
constexpr int kErrorQueueKey = 7904;
constexpr int kDebugQueueKey = 12000;

int InitLogQueues(const char* str);
int LogEvent(const char* event);
int LogError(const char* event);
int LogDebug(const char* event);

int HandleError(int err, const char* msg1, const char* msg2, const char* msg3);
int HandleErrorRestored(int err, const char* msg1, const char* msg2, const char* msg3);
int HandleErrorNoLog(int err, const char* msg1, const char* msg2, const char* msg3);

void Debug_Init();
int StartTelnetDebug();
void StopTelnetDebug();

void ShowBuffer(const char* buffer, int size, int wait);
void DisplayRequest(uint16_t length, const uint8_t* buffer, unsigned txTime);
void DisplayResponse(unsigned length, const uint8_t* buffer, unsigned error, uint32_t rxTime, uint32_t txTime);
void DisplayOid(const OID* source);
void OIDDisplay(const uint16_t* oid);
void OIDdisplay(const uint16_t* oid, uint16_t length);
