// The outstation program around the protocol stack: initialisation, the
// listener, one thread per master connection, restarts and the supervision
// loop.
#pragma once
#include <atomic>
#include <cstdint>
#include <shared_mutex>

#include "Dnp3Context.h"

constexpr uint16_t kDnp3InstancePort = 30608;
constexpr const char* kDnp3Version = "1.43";
constexpr uint32_t kDnp3ProcessingTimeoutMs = 60000;
constexpr uint32_t kDnp3SupervisionMs = 10000;
constexpr uint8_t kTimeSourceMaster = 2;

enum RestartRequest : uint16_t { kNoRestart = 0, kColdRestart = 1, kWarmRestart = 2 };

// Set by the application layer after it answered a restart request.
extern std::atomic<uint16_t> usRestartRequested;
extern std::atomic<uint8_t> ucTimeSource;

// Serialises a map reload (exclusive) against the handling of requests,
// which read the maps (shared).
std::shared_mutex& Dnp3MapLock();

// How connections are kept: an idle connection is probed with a link status
// request after keepAliveMs and closed when the next keepAliveMs bring
// nothing; at most maxConnections are open at once.
struct Dnp3ConnectionLimits {
  uint32_t keepAliveMs = 30000;
  int maxConnections = 16;
  uint32_t listenerStartDelayMs = 2000;
  uint32_t acceptRetryMs = 1000;
  // How long a non-final response fragment waits for the master's CONFIRM.
  uint32_t confirmTimeoutMs = 5000;
  // A connection that brings no valid frame within this is closed.
  uint32_t firstFrameMs = 10000;
};
void SetDnp3ConnectionLimits(const Dnp3ConnectionLimits& limits);
const Dnp3ConnectionLimits& Dnp3Limits();
// Connection threads running now.
int Dnp3OpenConnections();
// Connections accepted since the program started.
int Dnp3ConnectionsAccepted();
// Whether the listener thread is running.
bool Dnp3ListenerRunning();

void DNP3systemInit(int coldStart);
void InitDNP3Application();
void* DNP3mainTCP(void* unused);
void* DNP3connectionTCP(void* argument);
int HandleRestart(DNP3connectionContext* context);
// Binds the connection, on its first valid frame (from master link address
// `source`), to the master record that serves its peer, and prepares the
// indications that record asks for. False when the frame is to be dropped;
// then ucEndConnection is set when the connection is to end as well.
bool Dnp3TakeMaster(DNP3connectionContext* context, uint16_t source);
// Starts the listener as a detached thread; 0 or the pthread error.
int StartDnp3Listener();
// One pass of the supervision loop without its sleep.
void Dnp3SupervisionPass();
// Runs until the shutdown request.
void Dnp3SupervisionLoop();
