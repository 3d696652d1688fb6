// The object header and value codec. Contents:
//   - bounded reading from a request
//   - appending to a response chain (values, texts, bits, headers)
//   - rewriting a response header's range once its objects are known
//   - class-table helpers of group 60
#include "ObjectCodec.h"
#include "ConsoleReports.h"

#include <algorithm>
#include <cstring>

#include "Console.h"
#include "Logging.h"

namespace {

// Turns request octets into headers and values, and headers and values into response octets, low
// octet first. Reading starts with StartReading, which sets the cursor in the request; the Unload
// functions then move it forward and leave a shortage in usError. Writing goes through Tail, which
// picks the last buffer of the response chain or adds one. The head buffer of the response
// remembers the open bit octet and where the latest header and range lie, so that ReLoadRange can
// correct the range after the objects are written. The qualifiers listed here are the ones
// UnloadDnpObjectHeader accepts.
constexpr uint8_t kAcceptedQualifiers[] = {0x00, 0x01, 0x06, 0x07, 0x08, 0x17, 0x28, 0x5B};

// ----------------------------------------------------------------- reading

bool Has(MessageBuffer* r, uint16_t n) {
  if (r == nullptr) return false;
  if (RequestOctetsLeft(r) >= n) return true;
  // The error stays until StartReading resets it. Since the value readers return 0 on a shortage,
  // usError is what tells a missing value from a real zero.
  r->usError = kResultRequestShort;
  return false;
}

// Takes all the octets or none: on a shortage the cursor stays where it was. The octets 0x34 0x12
// give 0x1234.
uint64_t TakeLittleEndian(MessageBuffer* r, int octets) {
  if (!Has(r, static_cast<uint16_t>(octets))) return 0;
  uint64_t value = 0;
  // The cast comes before the shift because a 48-bit value shifts its last octet by 40, more than
  // a 32-bit type allows.
  for (int i = 0; i < octets; ++i) value |= static_cast<uint64_t>(r->ucPointer[i]) << (8 * i);
  r->ucPointer += octets;
  r->usRemainingLength = static_cast<uint16_t>(r->usRemainingLength - octets);
  return value;
}

// Start-stop codes come in two groups of three with the same widths, so 0 and 3 give one octet, 1
// and 4 two, 2 and 5 four.
uint64_t TakeWidth(MessageBuffer* r, int code) {
  static constexpr int kWidth[] = {1, 2, 4};
  return TakeLittleEndian(r, kWidth[code % 3]);
}

// ------------------------------------------------------------------ writing

// The buffer the next `octets` go into: the chain's last, or a successor
// when the last holds kSuccessorFrom octets or these would not fit.
MessageBuffer* Tail(MessageBuffer* response, int octets, const char* function) {
  MessageBuffer* last = FindLastBufferInChain(response);
  if (last == nullptr) {
    HandleError(-1, "Finding last Buffer", "DNP3", function);
    return nullptr;
  }
  if (last->usLength >= kSuccessorFrom || last->usLength + octets > kDnp3BufferSize) {
    last = AddBufferToChain(response);
    if (last == nullptr) {
      if (Dnp3ReportCount(Dnp3Report::kNoBuffer) != 0) HandleError(-1, "Allocate Buffer", "DNP3", function);
      return nullptr;
    }
  }
  // A fresh successor is empty, so this refuses just those requests that exceed 2048 octets on
  // their own.
  if (last->usLength + octets > kDnp3BufferSize) return nullptr;
  return last;
}

// The value lies in one buffer, never across two, because Tail finds room for all its octets
// first. `where` receives the address of the first octet, for callers that come back to it.
uint16_t Append(MessageBuffer* response, uint64_t value, int octets, const char* function, uint8_t** where = nullptr) {
  MessageBuffer* last = Tail(response, octets, function);
  if (last == nullptr) return kResultNoBuffer;
  uint8_t* at = last->ucData + last->usLength;
  for (int i = 0; i < octets; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
  last->usLength = static_cast<uint16_t>(last->usLength + octets);
  if (where != nullptr) *where = at;
  return 0;
}

// Packs bits from the lowest up into the octet just behind usLength, which is not counted until it
// is full or closed. The bits 1, 0, 1 and then kBitClose give one octet 0x05. A run has to be
// closed before other data is appended, as that data would be written over the open octet.
uint16_t AppendBit(MessageBuffer* response, uint64_t value) {
  if (value != 0 && value != 1 && value != kBitClose) return kResultBadBit;
  if (value == kBitClose) {
    // After exactly eight bits the octet is already counted, so closing adds nothing.
    if (response->usBitCount == 0) return 0;
    MessageBuffer* last = FindLastBufferInChain(response);
    if (last == nullptr) return kResultNoBuffer;
    response->usBitCount = 0;
    last->usLength = static_cast<uint16_t>(last->usLength + 1);
    return 0;
  }
  // A new octet may open a successor; a part-filled one stays where it is.
  MessageBuffer* last = response->usBitCount == 0 ? Tail(response, 1, "LoadValue()") : FindLastBufferInChain(response);
  if (last == nullptr || last->usLength >= kDnp3BufferSize) return kResultNoBuffer;
  uint8_t& octet = last->ucData[last->usLength];
  // Zeroed at the first bit, so the unused high bits of a part-filled octet go out as 0.
  if (response->usBitCount == 0) octet = 0;
  const uint8_t mask = static_cast<uint8_t>(1u << response->usBitCount);
  octet = value ? static_cast<uint8_t>(octet | mask) : static_cast<uint8_t>(octet & ~mask);
  if (++response->usBitCount == 8) {
    response->usBitCount = 0;
    last->usLength = static_cast<uint16_t>(last->usLength + 1);
  }
  return 0;
}

// Codes 0 to 5 hold a start and a stop, hence twice the width of one index; the others hold a
// single count. Code 10 gives 0 just as code 6 does, so callers have to reject it themselves.
int RangeFieldOctets(uint8_t code) {
  switch (code) {
    case 0: case 3: return 2;
    case 1: case 4: return 4;
    case 2: case 5: return 8;
    case 7: case 11: return 1;
    case 8: return 2;
    case 9: return 4;
    default: return 0;
  }
}

// Needed because a range may lie in an earlier buffer than the chain's last, once the objects
// behind it have spilled over.
MessageBuffer* BufferHolding(MessageBuffer* chain, const uint8_t* at) {
  for (int n = 0; chain != nullptr && n < kDnp3Buffers; ++n, chain = chain->ucpNextBufferInChain)
    if (at >= chain->ucData && at < chain->ucData + kDnp3BufferSize) return chain;
  return nullptr;
}

}  // namespace

// ------------------------------------------------------------------ reading

void StartReading(MessageBuffer* request, uint16_t offset) {
  if (request == nullptr) return;
  const uint16_t length = std::min<uint16_t>(request->usLength, kDnp3BufferSize);
  // An offset past the end leaves nothing to read, so the first read reports a shortage instead of
  // starting outside the data.
  const uint16_t start = std::min(offset, length);
  request->ucPointer = request->ucData + start;
  request->usRemainingLength = static_cast<uint16_t>(length - start);
  request->usError = 0;
}

// Trusts neither the cursor nor the remaining count alone: the result is the smaller of that count
// and the distance to the end of the data. A null cursor gives 0, so nothing can be read before
// StartReading.
uint16_t RequestOctetsLeft(const MessageBuffer* request) {
  if (request == nullptr || request->ucPointer == nullptr) return 0;
  const uint8_t* end = request->ucData + std::min<uint16_t>(request->usLength, kDnp3BufferSize);
  if (request->ucPointer < request->ucData || request->ucPointer > end) return 0;
  return static_cast<uint16_t>(std::min<ptrdiff_t>(request->usRemainingLength, end - request->ucPointer));
}

uint8_t UnloadByte(MessageBuffer* request) { return static_cast<uint8_t>(TakeLittleEndian(request, 1)); }
uint16_t UnloadInt(MessageBuffer* request) { return static_cast<uint16_t>(TakeLittleEndian(request, 2)); }
uint32_t UnloadLong(MessageBuffer* request) { return static_cast<uint32_t>(TakeLittleEndian(request, 4)); }
uint64_t UnloadInt48(MessageBuffer* request) { return TakeLittleEndian(request, 6); }

uint16_t UnloadOctetString(MessageBuffer* request, uint8_t* destination, uint16_t length) {
  const uint16_t left = RequestOctetsLeft(request);
  if (destination == nullptr || length == 0 || left == 0) return kResultMissing;
  // A shortage is not an error here: with 6 octets left of 10 wanted, 6 are copied and the result
  // is still 0. A caller that needs the full length compares it itself, as UnloadAttribute does.
  const uint16_t take = std::min(length, left);
  std::memcpy(destination, request->ucPointer, take);
  request->ucPointer += take;
  request->usRemainingLength = static_cast<uint16_t>(request->usRemainingLength - take);
  return 0;
}

uint16_t UnloadRange(MessageBuffer* request, DnpObjectHeader* header) {
  header->uiStartIndex = header->uiStopIndex = header->uiObjectCount = 0;
  const uint8_t code = header->ucRangeSpecifierCode;
  if (code > 11 || code == 10) return kResultBadRange;
  const int octets = RangeFieldOctets(code);
  // Checked for the whole field, so a start is never taken without its stop: with code 1 and 3
  // octets left, nothing is consumed.
  if (octets != 0 && !Has(request, static_cast<uint16_t>(octets))) return kResultRequestShort;
  switch (code) {
    case 0: case 1: case 2: case 3: case 4: case 5:
      header->uiStartIndex = static_cast<uint32_t>(TakeWidth(request, code));
      header->uiStopIndex = static_cast<uint32_t>(TakeWidth(request, code));
      // Codes 3 to 5 are read in full, leaving the cursor behind the range, but are still reported
      // to the caller by this result.
      return code >= 3 ? kResultVirtualRange : 0;
    case 7: case 11: header->uiObjectCount = UnloadByte(request); return 0;
    case 8: header->uiObjectCount = UnloadInt(request); return 0;
    case 9: header->uiObjectCount = UnloadLong(request); return 0;
    default: return 0;  // 6: all objects
  }
}

uint16_t UnloadDnpObjectHeader(MessageBuffer* request, DnpObjectHeader* header) {
  if (header == nullptr) return kResultMissing;
  // Nothing is consumed and usError is not set in this case; the result alone reports it.
  if (RequestOctetsLeft(request) < 3) return kResultHeaderShort;
  header->ucGroup = UnloadByte(request);
  header->ucVariation = UnloadByte(request);
  header->ucQualifier = UnloadByte(request);
  // 0x28 splits into prefix code 2 and range code 8; the mask leaves out the top bit.
  header->ucObjectPrefixCode = (header->ucQualifier >> 4) & 7;
  header->ucRangeSpecifierCode = header->ucQualifier & 0x0F;
  // The whole octet is compared, not its two parts: 0x17 and 0x28 pass, while 0x18 is refused
  // although prefix 1 and range 8 each occur. After a refusal the three octets are consumed and
  // the header's start, stop and count keep their earlier values.
  if (std::find(std::begin(kAcceptedQualifiers), std::end(kAcceptedQualifiers), header->ucQualifier) ==
      std::end(kAcceptedQualifiers))
    return kResultBadHeader;
  return UnloadRange(request, header);
}

uint32_t UnloadIndex(MessageBuffer* request, uint8_t prefixCode, uint32_t previous) {
  switch (prefixCode) {
    // Without a prefix the objects are consecutive and no octet is read. For a first index of 0
    // the caller passes 0xFFFFFFFF, which wraps to 0.
    case 0: return previous + 1;
    case 1: return UnloadByte(request);
    case 2: return UnloadInt(request);
    case 3: return UnloadLong(request);
    default: return 0;
  }
}

uint32_t UnloadValue(MessageBuffer* request, uint8_t variation) {
  // The size includes the flag octet of variations 1 and 2, so flags are not consumed when the
  // value behind them is missing. Another variation gives 0 without touching the request or
  // usError.
  const uint16_t need = variation == 1 ? 5 : variation == 2 ? 3 : variation == 3 ? 4 : variation == 4 ? 2 : 0;
  if (need == 0 || !Has(request, need)) return 0;
  if (variation <= 2) UnloadByte(request);  // flags
  // Two-octet values are widened without sign: 0xFFFF becomes 65535.
  return variation == 1 || variation == 3 ? UnloadLong(request) : UnloadInt(request);
}

uint16_t UnloadAttribute(MessageBuffer* request, char* text, size_t textCapacity, uint32_t* value) {
  uint16_t result = 0;
  if (!Has(request, 2)) return kResultRequestShort;
  const uint8_t type = UnloadByte(request);
  const uint8_t length = UnloadByte(request);
  uint32_t number = 0;
  if (type == 2 || type == 3 || type == 6) {
    if (value == nullptr) result = kResultMissing;
    else if (length != 1 && length != 2 && length != 4) result = kResultVirtualRange;
    else if (!Has(request, length)) result = kResultRequestShort;
    else *value = number = static_cast<uint32_t>(TakeLittleEndian(request, length));
  } else if (type == 1 || type == 5) {
    if (text == nullptr || textCapacity == 0) return kResultMissing;
    // One place is kept for the terminator: a text of 20 octets for a capacity of 16 keeps 15, and
    // the other 5 are skipped below.
    const uint16_t keep = static_cast<uint16_t>(std::min<size_t>(length, textCapacity - 1));
    // Taken before the copy moves the cursor, because the check at the end of this branch compares
    // the announced length with what the request held.
    const uint16_t left = RequestOctetsLeft(request);
    // Covers the kept octets and the terminator, so the text is terminated even when the request
    // delivers fewer octets than announced.
    std::memset(text, 0, std::min<size_t>(textCapacity, static_cast<size_t>(keep) + 1));
    if (keep > 0) result = UnloadOctetString(request, reinterpret_cast<uint8_t*>(text), keep);
    // The rest of a longer text is passed over, never read past the request.
    const uint16_t skip = static_cast<uint16_t>(std::min<int>(length - keep, RequestOctetsLeft(request)));
    request->ucPointer += skip;
    request->usRemainingLength = static_cast<uint16_t>(request->usRemainingLength - skip);
    // With length 20, capacity 16 and 18 octets left, 15 are copied, 3 skipped and the shortage is
    // reported here. It also replaces the result of a copy that found nothing left.
    if (left < length) result = kResultRequestShort;
  } else {
    result = kResultUnknownType;
  }
  if (result == 0 || Dnp3ReportCount(Dnp3Report::kAttributeError) != 0)
    ConsolePrintf("UnloadAttribute() END error %d, code %d, octets %d, value %u, '%s'\n\r", result, type, length, number,
                (type == 1 || type == 5) && text != nullptr ? text : "");
  return result;
}

uint16_t PeekAtTheNextGroup(const MessageBuffer* request) {
  // No group can have this value, since a group is a single octet of at most 255.
  if (RequestOctetsLeft(request) < 3) return 32766;
  return request->ucPointer[0];
}

// ------------------------------------------------------------------ writing

uint16_t LoadValue(MessageBuffer* response, uint64_t value, int octets) {
  if (response == nullptr) return kResultMissing;
  // A width of 0 stands for a single bit, or for kBitClose to end a run of bits.
  if (octets == 0) return AppendBit(response, value);
  return Append(response, value, std::min(octets, 6), "LoadValue()");
}

uint16_t LoadString(MessageBuffer* response, const char* text, uint16_t length) {
  if (response == nullptr || text == nullptr) return kResultMissing;
  MessageBuffer* last = Tail(response, length, "LoadString()");
  if (last == nullptr) return kResultNoBuffer;
  // A text that would reach the mark moves on whole. An empty buffer is used as it is, since a
  // successor would offer no more room, and a text at least as long as the space behind the mark
  // stays where Tail put it.
  if (last->usLength + length >= kSuccessorFrom && last->usLength > 0 && length < kDnp3BufferSize - kSuccessorFrom) {
    // The whole text goes into a fresh buffer rather than across the mark.
    last = AddBufferToChain(response);
    if (last == nullptr) return kResultNoBuffer;
  }
  uint8_t* at = last->ucData + last->usLength;
  // The field has a fixed width: "AB" with length 4 is sent with two spaces behind it. A text that
  // fills the field needs no terminator.
  const size_t textLength = strnlen(text, length);
  std::memcpy(at, text, textLength);
  std::memset(at + textLength, ' ', length - textLength);
  last->usLength = static_cast<uint16_t>(last->usLength + length);
  return 0;
}

// Finds the room but does not count it in usLength. The caller writes the octets and adds them to
// the length of that last buffer, or the next append lands on the same place.
uint8_t* GetValuePointer(MessageBuffer* response, int octets) {
  if (response == nullptr) return nullptr;
  MessageBuffer* last = Tail(response, octets, "GetValuePointer()");
  return last == nullptr ? nullptr : last->ucData + last->usLength;
}

uint16_t LoadGroupAndVariation(MessageBuffer* response, const DnpObjectHeader* header) {
  uint8_t* at = nullptr;
  // The low octet goes out first, so the group precedes the variation: group 30, variation 2 is
  // 0x021E and is sent as 0x1E 0x02.
  const uint16_t result = Append(response, header->ucGroup | (header->ucVariation << 8), 2, "LoadGroupAndVariation()", &at);
  if (result == 0) response->ptrObjectHeader = at;
  return result;
}

uint16_t LoadQualifier(MessageBuffer* response, DnpObjectHeader* header) {
  // Rebuilt from the two codes, whatever the field held before: range 8 and prefix 2 give 8 + 32 =
  // 0x28.
  header->ucQualifier = static_cast<uint8_t>(header->ucRangeSpecifierCode + 16 * header->ucObjectPrefixCode);
  return Append(response, header->ucQualifier, 1, "LoadQualifier()");
}

namespace {

// Writes the range field of a header at `at` (its width by the range code).
void WriteRange(uint8_t* at, const DnpObjectHeader* header) {
  static constexpr int kWidth[] = {1, 2, 4};
  const uint8_t code = header->ucRangeSpecifierCode;
  if (code <= 5) {
    // Start fills the first w octets and stop the next w. Each is cut to that width, so the range
    // code has to be wide enough: index 300 under code 0 would be written as 44.
    const int w = kWidth[code % 3];
    for (int i = 0; i < w; ++i) {
      at[i] = static_cast<uint8_t>(header->uiStartIndex >> (8 * i));
      at[w + i] = static_cast<uint8_t>(header->uiStopIndex >> (8 * i));
    }
    return;
  }
  const int octets = RangeFieldOctets(code);
  for (int i = 0; i < octets; ++i) at[i] = static_cast<uint8_t>(header->uiObjectCount >> (8 * i));
}

uint16_t PutRange(MessageBuffer* response, DnpObjectHeader* header, MessageBuffer* last) {
  const uint8_t code = header->ucRangeSpecifierCode;
  // Start 5 and stop 9 give a count of 5. A stop of 0 cannot be told from one not set, so for a
  // single object at index 0 the caller sets the count.
  if (header->uiObjectCount == 0 && header->uiStopIndex != 0)
    header->uiObjectCount = header->uiStopIndex - header->uiStartIndex + 1;
  if (code == 6) {
    // With no range field in the response, a later ReLoadRange finds a null pointer and returns
    // kResultMissing rather than rewriting an older header's range.
    response->ptrRange = nullptr;
    return 0;
  }
  if (code > 11 || code == 10) return kResultBadRange;
  const int octets = RangeFieldOctets(code);
  if (last == nullptr) last = Tail(response, octets, "LoadRange()");
  if (last == nullptr || last->usLength + octets > kDnp3BufferSize) return kResultNoBuffer;
  response->ptrRange = last->ucData + last->usLength;
  WriteRange(response->ptrRange, header);
  last->usLength = static_cast<uint16_t>(last->usLength + octets);
  return 0;
}

}  // namespace

uint16_t LoadRange(MessageBuffer* response, DnpObjectHeader* header) {
  if (response == nullptr || header == nullptr) return kResultMissing;
  return PutRange(response, header, nullptr);
}

uint16_t LoadDnpObjectHeader(MessageBuffer* response, DnpObjectHeader* header) {
  if (response == nullptr || header == nullptr) return kResultMissing;
  const uint8_t code = header->ucRangeSpecifierCode;
  // Refused before Tail runs, so a bad code leaves the response chain as it was.
  if (code > 11 || code == 10) return kResultBadRange;
  // The header is never split: group, variation, qualifier and range go
  // into one buffer.
  MessageBuffer* last = Tail(response, 3 + RangeFieldOctets(code), "LoadDnpObjectHeader()");
  if (last == nullptr) return kResultNoBuffer;
  uint8_t* at = last->ucData + last->usLength;
  response->ptrObjectHeader = at;
  header->ucQualifier = static_cast<uint8_t>(code + 16 * header->ucObjectPrefixCode);
  at[0] = header->ucGroup;
  at[1] = header->ucVariation;
  at[2] = header->ucQualifier;
  // Has to come before PutRange, which writes at usLength and would otherwise overwrite the group
  // and variation.
  last->usLength = static_cast<uint16_t>(last->usLength + 3);
  return PutRange(response, header, last);
}

// Codes 1 to 3 write the index and 4 to 6 the object's size, each in one, two or four octets.
// Other codes write nothing and count as success.
uint16_t LoadObjectPrefix(MessageBuffer* response, uint8_t prefixCode, uint32_t index, uint32_t size) {
  switch (prefixCode) {
    case 1: return Append(response, index, 1, "LoadObjectPrefix()");
    case 2: return Append(response, index, 2, "LoadObjectPrefix()");
    case 3: return Append(response, index, 4, "LoadObjectPrefix()");
    case 4: return Append(response, size, 1, "LoadObjectPrefix()");
    case 5: return Append(response, size, 2, "LoadObjectPrefix()");
    case 6: return Append(response, size, 4, "LoadObjectPrefix()");
    default: return 0;
  }
}

// Called once the objects behind a header are known: it overwrites the range in place, so usLength
// changes just when an empty header is taken out.
uint16_t ReLoadRange(DNP3connectionContext* context, MessageBuffer* response, DnpObjectHeader* header) {
  if (response == nullptr || header == nullptr || response->ptrRange == nullptr) return kResultMissing;
  const uint8_t code = header->ucRangeSpecifierCode;
  uint8_t* at = response->ptrRange;
  auto takeOut = [&]() {
    // Group, variation and qualifier plus the range: 7 octets for code 1. Lowering usLength cuts
    // off the end of the buffer, so the header must be the last thing written there.
    const int size = 3 + RangeFieldOctets(code);
    MessageBuffer* holder = BufferHolding(response, at);
    if (holder != nullptr && holder->usLength > size) holder->usLength = static_cast<uint16_t>(holder->usLength - size);
    // Otherwise a later count would be added to that of a header no longer in the response.
    if (context != nullptr) context->ucSameTxHeader = 0;
    if (Dnp3ReportCount(Dnp3Report::kHeaderTakenOut) != 0) ConsolePrintf("ReloadRange() backup %d\n\r", size);
  };
  switch (code) {
    case 0: case 1: case 2: case 3: case 4: case 5: {
      // A start-stop range cannot say "no objects", as 0 to 0 already names one, so an empty
      // header is removed instead.
      if ((header->uiObjectCount & 0xFFFF) == 0) {
        takeOut();
        return 0;
      }
      WriteRange(at, header);
      return 0;
    }
    case 6: return 0;
    case 7: case 8: case 9: {
      const int w = RangeFieldOctets(code);
      uint32_t total = header->uiObjectCount;
      // When the header is shared with objects counted earlier, the field already holds their
      // number: 12 there and 5 new ones give 17. Without a context the new count replaces the old.
      // The total has to fit the field, since just its low octets are written.
      if (context != nullptr && context->ucSameTxHeader != 0)
        total += w == 1 ? GetChar(at) : w == 2 ? GetShort(at) : GetInt(at);
      if (total == 0) {
        takeOut();
        return 0;
      }
      if (w == 1) ReLoadByte(at, static_cast<uint8_t>(total));
      else if (w == 2) ReloadShort(at, static_cast<uint16_t>(total));
      else ReloadInt(at, total);
      return 0;
    }
    // This count is replaced, not added to, and a count of 0 stays in the response.
    case 11: ReLoadByte(at, static_cast<uint8_t>(header->uiObjectCount)); return 0;
    default: return kResultBadRange;
  }
}

void ReLoadByte(uint8_t* at, uint8_t value) { at[0] = value; }
void ReloadShort(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}
// Written octet by octet, so `at` may be unaligned and the order does not depend on the host.
void ReloadInt(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint8_t GetChar(const uint8_t* at) { return at[0]; }
uint16_t GetShort(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }
uint32_t GetInt(const uint8_t* at) {
  // The casts keep the shift by 24 unsigned; an octet of 0x80 or more would otherwise reach the
  // sign bit of an int.
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}

// --------------------------------------------------------- headers, classes

void InitDnpObjectHeader(DnpObjectHeader* header) {
  if (header != nullptr) *header = DnpObjectHeader{};
}

void CloneDnpObjectHeader(DnpObjectHeader* destination, const DnpObjectHeader* source) {
  if (destination == nullptr || source == nullptr) return;
  *destination = *source;
  // The copy keeps codes and start but describes no objects yet: ReLoadRange takes a count of 0 as
  // an empty header, and PutRange derives no count while stop is 0.
  destination->uiStopIndex = 0;
  destination->uiObjectCount = 0;
}

// The variation is one above the class, so 2 gives class 1 and 4 gives class 3. Variation 1 and
// unknown ones fall to class 0.
DNP3Class VariationToClass(uint8_t variation) {
  switch (variation) {
    case 2: return DNP3Class::class1;
    case 3: return DNP3Class::class2;
    case 4: return DNP3Class::class3;
    default: return DNP3Class::class0;
  }
}

void SetObjectClassByGroup(ClassTable* table, int entries, DNP3Class cl) {
  for (int i = 0; table != nullptr && i < entries; ++i)
    if (table[i].objectClassStatus == DNP3ClassStatus::setable) table[i].objectClass = cl;
}

// Works on the classes as they stand now, so a change through SetObjectClassByGroup has to come
// first to count. Entries that are not setable keep their alarm state.
void ControlEventsByClass(ClassTable* table, int entries, DNP3Class cl, DNP3ClassAlarm alarm) {
  for (int i = 0; table != nullptr && i < entries; ++i)
    if (table[i].objectClassStatus == DNP3ClassStatus::setable && table[i].objectClass == cl)
      table[i].objectClassAlarm = alarm;
}

void DisplayDnpObjectHeader(const DnpObjectHeader* header, const char* title) {
  // A zero from StartTelnetDebug ends the call without StopTelnetDebug; past this point there is
  // no other return, so the two stay paired.
  if (header == nullptr || StartTelnetDebug() == 0) return;
  if (title != nullptr && title[0] != '\0') ConsolePrintf("%s\n\r", title);
  ConsolePrintf("Group %u, Variation %u, Qualifier 0x%02X, Prefix %u, Range %u, Start %u, Stop %u, Count %u\n\r",
                header->ucGroup, header->ucVariation, header->ucQualifier, header->ucObjectPrefixCode,
                header->ucRangeSpecifierCode, header->uiStartIndex, header->uiStopIndex, header->uiObjectCount);
  StopTelnetDebug();
}

void DisplayDNP3Error(const char* message, int flag, int value) {
  ConsolePrintf("\n\rDNP3error: %s\a", message != nullptr ? message : "");
  // The separate flag allows a value of 0 to be shown.
  if (flag != 0) ConsolePrintf(" %d", value);
  ConsolePrintf("\n\r");
}
