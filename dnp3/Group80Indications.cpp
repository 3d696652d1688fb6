// Group 80: the master clears the outstation's device-restart indication.
#include "ApplicationLayer.h"

namespace {

constexpr uint32_t kDeviceRestartIndex = 7;  // IIN1 bit 7

}  // namespace

uint16_t HandleGroup80(DNP3connectionContext* context, MessageBuffer*& response, MessageBuffer* request,
                       uint8_t function, DnpObjectHeader* header) {
  if (function == kFnRead) return 0;
  if (function != kFnWrite) return kResultNotServed;
  // Only device restart may be written, and only cleared: its one packed bit
  // is bit 0 of the octet that follows.
  const bool range = header->ucRangeSpecifierCode <= 2;
  if (header->ucVariation != 1 || !range || header->uiStartIndex != kDeviceRestartIndex ||
      header->uiStopIndex != kDeviceRestartIndex || RequestOctetsLeft(request) < 1) {
    // The written bits are passed over with the header.
    if (range && header->uiStopIndex >= header->uiStartIndex) {
      const uint32_t octets = (header->uiStopIndex - header->uiStartIndex + 8) / 8;
      for (uint32_t i = 0; i < octets && RequestOctetsLeft(request) > 0; ++i) UnloadByte(request);
    }
    return kResultBadIndication;
  }
  const uint8_t bits = UnloadByte(request);
  if (bits & 0x01) return kResultBadIndication;
  if (DNP3MasterRecord* master = MasterRecordOf(context)) master->ucRestartRequired = 0;
  context->IIN1 = static_cast<uint8_t>(context->IIN1 & ~kIIN1DeviceRestart);
  if (response != nullptr && response->ptrIIN1 != nullptr)
    *response->ptrIIN1 = static_cast<uint8_t>(*response->ptrIIN1 & ~kIIN1DeviceRestart);
  return 0;
}
