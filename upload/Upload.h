// gn5upload: the program frame and the job runner that loads a firmware
// file into a jar sensor or a remote module through its bootloader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "BusMessage.h"
#include "FirmwareImage.h"
#include "InterfaceRecords.h"

// ------------------------------------------------------------ program frame

// The whole program (the thin main calls it): single instance, start-up,
// the two-second job loop and the stop. The exit status.
int Gn5Upload();
// Start-up up to the job loop: store, bus set-ups, the job's first values.
void UploadProgramStart();
// The crash handler: releases both polling blocks and the heartbeat.
void UploadCrashHandler(int signal);

// ------------------------------------------------------------ the job runner

// Examines the job once and, when one is posted, runs it to its end: 1
// after a finished job, 0 when there was nothing to do, -1 after an early
// end (the bus not handed over, the file refused, an unknown target).
int Upload(UploadContext* ulc);
// Ends a job early: the status, control idle, both polling blocks released;
// every status but 10, 19 and 7 is reported through HandleError.
void CleanupBeforeExit(UploadContext* ulc, eUploadStatus status);
// Clears the firmware revision text of the module being loaded, so that its
// next poll shows the new one.
void ResetRemVersion(const UploadContext* ulc);
// Console dump of the job's fields.
void DisplayUploadInfo(const UploadContext* ulc);

// The device a job has reset into its bootloader, noted at its reset and
// forgotten when the job's reset cycles end, for the crash handler: a
// device left loading keeps its bootloader, and the other devices of its
// port go unanswered until a new job for it resets them.
void NoteDeviceLoading(const UploadContext* ulc);
void NoteDeviceDone();
// The crash handler's detail: "ABNORMAL TERMINATION", and the device left
// loading with what restores its port when there is one. Safe in a signal
// handler.
void CrashDetail(char* text, size_t size);

// The exchange record of the program's bus transfers.
Message& UploadMessage();

// ------------------------------------------------------------ the buses

// Raises the owner's polling block and waits up to 60 s for its
// acknowledgement. False (status 114 or 115 set, the block lifted) when
// the owner did not let go.
bool BorrowSensorBus(UploadContext* ulc);
bool BorrowRbus(UploadContext* ulc);
// Raises the sensor-bus block again, so that gn5bscom restarts its
// forgotten-block count while a long transfer holds the bus. Does nothing
// for a job on the R-Bus, whose owner waits long enough for any transfer.
void RenewBusBlock(const UploadContext* ulc);
// Lifts both polling blocks.
void ReturnBothBuses();

// The device's reset: a bootloader message or a break.
void ResetTarget(UploadContext* ulc);
// The handshake frame with its answer left in UploadMessage().
void SendHandshake(UploadContext* ulc);
// One program record with its one-byte answer left in UploadMessage().
void SendRecord(UploadContext* ulc, const uint8_t* record, uint32_t length);

// ------------------------------------------------------------ the transfer

// How a transfer after a good handshake ended.
enum class TransferEnd {
  done,     // the closing record was accepted (status 10)
  restart,  // the bootloader asked for a new handshake, or records went unanswered
  refused,  // a record was refused ten times (status 105): the job fails
  aborted,  // the job was set idle
};
// Sends the image's records from the opening record on.
TransferEnd TransferRecords(UploadContext* ulc, const FirmwareImage& image);

// Handshake attempts of one reset cycle; the transfer runs after a 'K'.
// Answers how the cycle ended: done, refused or aborted end the job;
// restart asks for the next reset cycle.
TransferEnd HandshakeAttempts(UploadContext* ulc, const FirmwareImage& image);

// ------------------------------------------------------------ the sensor bus layer's hooks

// The layer asks these for wireless strings, which this controller has not.
uint16_t SelectWirelessString(uint16_t string);
uint16_t WirelessDiscovery(uint16_t string);
void WirelessSendReset(uint16_t string);

#ifndef GN5_DEVICE
// Forgets the program's exchange record, as at program start.
void ResetUploadProgramState();
#endif
