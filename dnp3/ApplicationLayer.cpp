// The application layer as it stands until the object handlers arrive: every
// request but a confirmation is answered with a response header and the
// connection's internal indications.
#include "TransportLayer.h"

namespace {

constexpr uint8_t kAppFir = 0x80;
constexpr uint8_t kAppFin = 0x40;
constexpr uint8_t kAppSeqMask = 0x0F;
constexpr uint8_t kFunctionConfirm = 0;
constexpr uint8_t kFunctionRead = 1;
constexpr uint8_t kFunctionResponse = 0x81;

}  // namespace

MessageBuffer* DNP3ApplicationLayer(DNP3connectionContext* context, MessageBuffer* request) {
  if (context == nullptr || request == nullptr || request->usLength < 2) return nullptr;
  const uint8_t control = request->ucData[0];
  const uint8_t function = request->ucData[1];
  context->ucAppSequenceNum = control & kAppSeqMask;
  context->ucAppFunction = function;
  if (function == kFunctionConfirm) return nullptr;
  MessageBuffer* response = AllocateDNP3Buffer(BufferOwner::bo_applicationTx);
  if (response == nullptr) return nullptr;
  const uint8_t iin2 = static_cast<uint8_t>(context->IIN2 | (function == kFunctionRead ? 0 : kIIN2NoFunctionCode));
  const uint8_t header[] = {static_cast<uint8_t>(kAppFir | kAppFin | context->ucAppSequenceNum), kFunctionResponse,
                            context->IIN1, iin2};
  AppendToBuffer(response, header, sizeof header);
  response->ptrAppCtl = &response->ucData[0];
  response->ptrIIN1 = &response->ucData[2];
  response->ptrIIN2 = &response->ucData[3];
  return response;
}
