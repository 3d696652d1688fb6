// The 37-byte program records a PIC16F bootloader takes: an opening record,
// one record per 32-byte window of the memory image, and a closing record
// that hands the file's reset vector to the bootloader.
#pragma once

#include "FirmwareImage.h"
#include "InterfaceRecords.h"

#include <array>
#include <cstddef>
#include <cstdint>

constexpr size_t kRecordDataLength = 32;
constexpr size_t kProgramRecordLength = 37;

struct ProgramRecord {
  uint8_t recordNumber;  // low 8 bits; 0 for the opening record
  uint8_t wordAddressHigh;
  uint8_t wordAddressLow;
  uint8_t dataLength;  // always 32
  uint8_t data[kRecordDataLength];
  uint8_t check;  // all 37 bytes sum to 0 modulo 256
};
static_assert(sizeof(ProgramRecord) == kProgramRecordLength);
static_assert(offsetof(ProgramRecord, dataLength) == 3);
static_assert(offsetof(ProgramRecord, data) == 4);
static_assert(offsetof(ProgramRecord, check) == 36);

// PrepareRecordPic16F results besides 0 (a record prepared).
constexpr int kRecordClosing = -100;  // the closing record was prepared
constexpr int kRecordPastEnd = -1;    // the record number lies past the closing record

// Controller types that take PIC16F records.
constexpr int kControllerBatterySensor = 3;
constexpr int kControllerRbusModule = 5;

// Prepares the record numbered ulc.usUploadRecordNumber of image into
// record: 0 the opening record, 1 to windowCount the windows, windowCount + 1
// the closing record. Answers 0, kRecordClosing or kRecordPastEnd. silent
// keeps the console quiet (the pre-scan).
int PrepareRecordPic16F(const UploadContext& ulc, const FirmwareImage& image, bool silent, ProgramRecord& record);

// As PrepareRecordPic16F for controller types 3 and 5; prepares nothing and
// answers 0 for any other type.
int PrepareRecord(const UploadContext& ulc, const FirmwareImage& image, bool silent, int controllerType,
                  ProgramRecord& record);

// Number of records the image gives, opening and closing records included.
uint16_t ProgramRecordCount(const FirmwareImage& image);
