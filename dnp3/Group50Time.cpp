// Group 50: the outstation's clock read and set by a master.
#include <sys/time.h>

#include <cerrno>

#include "ApplicationLayer.h"
#include "CommonMemory.h"
#include "HostActions.h"
#include "Logging.h"
#include "Outstation.h"
#include "SharedSegments.h"
#include "TenfoldReport.h"
#include "TimeFunctions.h"
#include "UpdateCounter.h"

namespace {

constexpr uint8_t kAbsoluteTime = 1;
constexpr uint8_t kRecordedTime = 3;  // the time of the last RECORD CURRENT TIME

uint16_t ReadTime(MessageBuffer* response, uint8_t variation, uint64_t milliseconds) {
  DnpObjectHeader header{};
  header.ucGroup = 50;
  header.ucVariation = variation;
  header.ucRangeSpecifierCode = 7;
  header.uiObjectCount = 1;
  const uint16_t result = LoadDnpObjectHeader(response, &header);
  return result != 0 ? result : LoadValue(response, milliseconds, 6);
}

// The second the written time stands for now: an absolute time as it is;
// the recorded time moved on by what passed since it was recorded.
int64_t SecondsToSet(const DNP3connectionContext* c, uint8_t variation, uint64_t milliseconds) {
  int64_t seconds = static_cast<int64_t>((milliseconds + 500) / 1000);
  if (variation == kRecordedTime) {
    const int64_t passed = static_cast<int64_t>(GetUtcPOSIXtime()) - static_cast<int64_t>(c->uiFunction24Time);
    if (passed > 0) seconds += passed;
  }
  return seconds;
}

}  // namespace

uint16_t HandleGroup50(DNP3connectionContext* context, MessageBuffer*& response, MessageBuffer* request,
                       uint8_t function, DnpObjectHeader* header) {
  const uint8_t variation = header->ucVariation == 0 ? kAbsoluteTime : header->ucVariation;
  if (function == kFnRead && variation == kAbsoluteTime)
    return ReadTime(response, variation, static_cast<uint64_t>(GetUtcPOSIXtime()) * 1000u);
  if (function == kFnRead && variation == kRecordedTime)
    return ReadTime(response, variation, context->ulliDnp3OutstationTime);
  if (function != kFnWrite) return kResultNotServed;
  if (variation != kAbsoluteTime && variation != kRecordedTime) return kResultVariationRefused;
  if (RequestOctetsLeft(request) < 6) return kResultBadHeader;
  context->ulliDnp3MasterTime = UnloadInt48(request);
  if (ucTimeSource.load() == kTimeSourceMaster) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(SecondsToSet(context, variation, context->ulliDnp3MasterTime));
    // A master can repeat a time the clock refuses (one past 2038 on the
    // device) with every write.
    static TenfoldReport refusedTimes;
    if (HostSetTimeOfDay(&tv) != 0)
      HandleErrorTenfold(refusedTimes, errno, "Setting Linux UTC time", "stime()", "HandleGroup50()");
    else
      LogDebug("DNP3,Set time from Master");
    context->ucTimeReady = 1;
    context->IIN1 = static_cast<uint8_t>(context->IIN1 & ~kIIN1NeedTime);
    if (response != nullptr && response->ptrIIN1 != nullptr)
      *response->ptrIIN1 = static_cast<uint8_t>(*response->ptrIIN1 & ~kIIN1NeedTime);
    if (ptrCommonVolatileMemory != nullptr) RaiseUpdateCounter(ptrCommonVolatileMemory->cUpdateRTC);
    if (DNP3MasterRecord* master = MasterRecordOf(context)) master->ucTimeRequired = 0;
  }
  return 0;
}
