// Group 80: the master clears the outstation's device-restart indication.
#include "ApplicationLayer.h"

namespace {

constexpr uint32_t kDeviceRestartIndex = 7;  // IIN1 bit 7
constexpr uint32_t kLastIndication = 15;     // IIN2 bit 7

// The indications as the response carries them: IIN1 bits 0-7, IIN2 8-15,
// packed under a start-stop header.
uint16_t ReadIndications(MessageBuffer* response, const DnpObjectHeader* asked) {
  if (asked->ucVariation > 1) return kResultVariationRefused;
  uint32_t first = 0, last = kLastIndication;
  if (asked->ucQualifier != 0x06) {
    if (asked->ucRangeSpecifierCode > 1) return kResultVariationRefused;
    if (asked->uiStartIndex > asked->uiStopIndex || asked->uiStopIndex > kLastIndication) return kResultBadHeader;
    first = asked->uiStartIndex;
    last = asked->uiStopIndex;
  }
  if (response == nullptr || response->ptrIIN1 == nullptr || response->ptrIIN2 == nullptr) return kResultMissing;
  const uint16_t iin = static_cast<uint16_t>(*response->ptrIIN1 | (*response->ptrIIN2 << 8));
  DnpObjectHeader header{};
  header.ucGroup = 80;
  header.ucVariation = 1;
  header.ucRangeSpecifierCode = 0;
  header.uiStartIndex = first;
  header.uiStopIndex = last;
  uint16_t result = LoadDnpObjectHeader(response, &header);
  response->usBitCount = 0;
  for (uint32_t n = first; result == 0 && n <= last; ++n) result = LoadValue(response, (iin >> n) & 1u, 0);
  return result == 0 ? LoadValue(response, kBitClose, 0) : result;
}

}  // namespace

uint16_t HandleGroup80(DNP3connectionContext* context, MessageBuffer*& response, MessageBuffer* request,
                       uint8_t function, DnpObjectHeader* header) {
  if (function == kFnRead) return ReadIndications(response, header);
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
