// Small helpers every program links: the single-instance UDP port, byte-order
// packing for frames, the CSV number writers of log records and e-mails, text
// helpers, Base64, eth0's addresses and default gateway, console output.
#pragma once
#include <linux/netlink.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

// Single-instance guard: 0 when the port is ours for the life of the process,
// 1 when another instance holds it (or no socket could be made).
int CheckPort(uint16_t port);
// Routes SIGSEGV to a program's crash handler (no signals blocked, no flags).
void InstallCrashHandler(void (*handler)(int));

// Byte order. The frames are byte arrays; both byte types are accepted.
uint16_t CharsToInt(const uint8_t* pointer);      // first byte most significant
uint16_t CharsToIntLH(const uint8_t* pointer);    // first byte least significant
int16_t CharsToShortLH(const uint8_t* pointer);   // first byte least significant
uint32_t CharsToLong(const uint8_t* pointer);     // first byte most significant
void IntegerToChars(uint16_t value, uint8_t* pointer);    // least significant first
void ShortToChars(uint16_t value, uint8_t* pointer);      // least significant first
void IntegerToCharsLH(uint16_t value, uint8_t* pointer);  // least significant first
void ShortToCharsHL(uint16_t value, uint8_t* pointer);    // most significant first
void IntegerToCharsHL(uint16_t value, uint8_t* pointer);  // most significant first
void LongToCharsLH(uint32_t value, uint8_t* pointer);     // least significant first

inline uint16_t CharsToInt(const char* p) { return CharsToInt(reinterpret_cast<const uint8_t*>(p)); }
inline uint16_t CharsToIntLH(const char* p) { return CharsToIntLH(reinterpret_cast<const uint8_t*>(p)); }
inline int16_t CharsToShortLH(const char* p) { return CharsToShortLH(reinterpret_cast<const uint8_t*>(p)); }
inline uint32_t CharsToLong(const char* p) { return CharsToLong(reinterpret_cast<const uint8_t*>(p)); }
inline void IntegerToChars(uint16_t v, char* p) { IntegerToChars(v, reinterpret_cast<uint8_t*>(p)); }
inline void ShortToChars(uint16_t v, char* p) { ShortToChars(v, reinterpret_cast<uint8_t*>(p)); }
inline void IntegerToCharsLH(uint16_t v, char* p) { IntegerToCharsLH(v, reinterpret_cast<uint8_t*>(p)); }
inline void ShortToCharsHL(uint16_t v, char* p) { ShortToCharsHL(v, reinterpret_cast<uint8_t*>(p)); }
inline void IntegerToCharsHL(uint16_t v, char* p) { IntegerToCharsHL(v, reinterpret_cast<uint8_t*>(p)); }
inline void LongToCharsLH(uint32_t v, char* p) { LongToCharsLH(v, reinterpret_cast<uint8_t*>(p)); }

// CSV number writers: each writes the value and a comma and returns the
// position behind the comma. They take the raw 16 bits of a record field; the
// signed forms read them as two's complement.
char* Display0DecimalPlaces(uint16_t value, char* cPtrBuffer);
char* Display1DecimalPlace(uint16_t value, char* cPtrBuffer);
char* Display1SignedDecimalPlace(uint16_t value, char* cPtrBuffer);
char* Display2DecimalPlaces(uint16_t value, char* cPtrBuffer);
char* Display3DecimalPlaces(uint16_t value, char* cPtrBuffer);
char* Display3SignedDecimalPlaces(uint16_t value, char* cPtrBuffer);
char* DisplayComma(char* cPtrBuffer);
char* DisplayNa(char* cPtrBuffer);

// Texts.
constexpr size_t kStripCommasSpan = 32;
int StripCommas(char* pointer);
void CopyString(char* destination, const char* source, size_t MaxLength);
const char* FindSubString(const char* buffer, const char* subString, char stop);
inline char* FindSubString(char* buffer, const char* subString, char stop) {
  return const_cast<char*>(FindSubString(static_cast<const char*>(buffer), subString, stop));
}
const char* NextLine(const char* buffer);
inline char* NextLine(char* buffer) { return const_cast<char*>(NextLine(static_cast<const char*>(buffer))); }
void CrLf();
int DisplayIPv6(const uint8_t* ipArray, int format);
void sdelay(uint32_t ms);

// Base64: *b64text receives a NUL-terminated text from malloc; the caller frees it.
int Base64Encode(const uint8_t* buffer, size_t length, char** b64text);
inline int Base64Encode(const char* buffer, size_t length, char** b64text) {
  return Base64Encode(reinterpret_cast<const uint8_t*>(buffer), length, b64text);
}
size_t calcDecodeLength(const char* b64input);

// Network queries of eth0 and the default IPv4 route.
constexpr size_t kNetlinkBufferSize = 8192;

struct route_info {
  in_addr dstAddr;
  in_addr srcAddr;
  in_addr gateWay;
  char ifName[IF_NAMESIZE];
};

int mac_eth0(char* MAC_str, uint8_t* mac);
int ipv4_eth0(char* ipString);
int get_gatewayip(char* gatewayip, size_t size);
int readNlSock(int sockFd, char* bufPtr, size_t buf_size, uint32_t seqNum, uint32_t pId);
// 1 when the message is an IPv4 route of the main table (then parsed into
// rtInfo), 0 when it is not taken.
int parseRoutes(const nlmsghdr* nlHdr, route_info* rtInfo);
