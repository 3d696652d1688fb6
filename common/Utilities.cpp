/*
 * Collects helpers for byte order, CSV number output, string handling, Base64 and the network
 * settings of eth0. The display functions each append one field with its comma and return the new
 * end, so calls can be chained to build a line. ipv4_eth0 and get_gatewayip return text to the
 * caller and also store the binary addresses in the shared volatile record when it is mapped.
 * get_gatewayip asks the kernel for its routes over netlink, collects the reply with readNlSock
 * and examines it message by message with parseRoutes.
 */
#include "Utilities.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <signal.h>
#include <linux/rtnetlink.h>
#include <netdb.h>
#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/evp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "CommonMemory.h"
#include "Console.h"
#include "Logging.h"
#include "SharedMemory.h"

namespace {

// Raw values that the one-decimal forms print as "NA,". They are compared before scaling, so
// 3210.0 and 3276.6 cannot be shown as numbers there.
constexpr uint16_t kNoReading = 32100;
constexpr uint16_t kNotGiven = 32766;

// Closes a descriptor when the function leaves, whichever path it takes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  // Not copyable, since two owners would close the same descriptor twice.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  // Hands ownership to the caller; the destructor then finds -1 and closes nothing.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Returns the position of the terminating NUL, where the next field starts. A failed sprintf
// returns a negative count and leaves the position unchanged.
char* Put(char* buffer, int written) { return buffer + (written > 0 ? written : 0); }

}  // namespace

// Uses a bound UDP port as a lock between programs: 0 means this process now holds it, 1 that the
// port is taken or the socket could not be set up. A second call with the same nonzero port in the
// same process also gives 1.
int CheckPort(uint16_t port) {
  // Close-on-exec: a program started from here must not hold the lock.
  Descriptor sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (sock.get() < 0) return 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  if (bind(sock.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 1;
  sock.release();  // held open for the life of the process: that is the lock
  return 0;
}

void InstallCrashHandler(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Without SA_RESETHAND the handler stays installed. It should not simply return from a real
  // fault, as the faulting instruction would run again.
  action.sa_flags = 0;
  sigaction(SIGSEGV, &action, nullptr);
}

// High byte first: 0x12, 0x34 gives 0x1234. CharsToIntLH reads the same bytes as 0x3412.
uint16_t CharsToInt(const uint8_t* pointer) { return static_cast<uint16_t>(pointer[0] << 8 | pointer[1]); }

uint16_t CharsToIntLH(const uint8_t* pointer) { return static_cast<uint16_t>(pointer[1] << 8 | pointer[0]); }

// Bytes 0xFE, 0xFF form 0xFFFE, which is -2 as a signed value.
int16_t CharsToShortLH(const uint8_t* pointer) { return static_cast<int16_t>(CharsToIntLH(pointer)); }

uint32_t CharsToLong(const uint8_t* pointer) {
  // Each byte is widened before the shift; as a plain int, a first byte of 0x80 or more would run
  // into the sign bit.
  return static_cast<uint32_t>(pointer[0]) << 24 | static_cast<uint32_t>(pointer[1]) << 16 |
         static_cast<uint32_t>(pointer[2]) << 8 | static_cast<uint32_t>(pointer[3]);
}

void IntegerToCharsLH(uint16_t value, uint8_t* pointer) {
  pointer[0] = static_cast<uint8_t>(value);
  pointer[1] = static_cast<uint8_t>(value >> 8);
}

// Writes the low byte first, so CharsToIntLH reads it back, not CharsToInt.
void IntegerToChars(uint16_t value, uint8_t* pointer) { IntegerToCharsLH(value, pointer); }

void ShortToChars(uint16_t value, uint8_t* pointer) { IntegerToCharsLH(value, pointer); }

void ShortToCharsHL(uint16_t value, uint8_t* pointer) {
  pointer[0] = static_cast<uint8_t>(value >> 8);
  pointer[1] = static_cast<uint8_t>(value);
}

void IntegerToCharsHL(uint16_t value, uint8_t* pointer) { ShortToCharsHL(value, pointer); }

// 0x12345678 is stored as 78 56 34 12. CharsToLong expects the opposite order.
void LongToCharsLH(uint32_t value, uint8_t* pointer) {
  for (int i = 0; i < 4; ++i) pointer[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The fraction is always printed with all its places ("12.30", "12.000"):
// the device's separate forms for trailing zeros all come out this way.

char* Display0DecimalPlaces(uint16_t value, char* cPtrBuffer) {
  return Put(cPtrBuffer, sprintf(cPtrBuffer, "%d,", value));
}

// Takes tenths: 123 prints "12.3,", while 0 is shortened to "0,".
char* Display1DecimalPlace(uint16_t value, char* cPtrBuffer) {
  if (value == kNoReading || value == kNotGiven) return Put(cPtrBuffer, sprintf(cPtrBuffer, "NA,"));
  if (value == 0) return Put(cPtrBuffer, sprintf(cPtrBuffer, "0,"));
  return Put(cPtrBuffer, sprintf(cPtrBuffer, "%d.%01d,", value / 10, value % 10));
}

char* Display1SignedDecimalPlace(uint16_t value, char* cPtrBuffer) {
  if (value == kNoReading || value == kNotGiven) return Put(cPtrBuffer, sprintf(cPtrBuffer, "NA,"));
  const int signedValue = static_cast<int16_t>(value);
  if (signedValue >= 0) return Display1DecimalPlace(static_cast<uint16_t>(signedValue), cPtrBuffer);
  // The sign is printed apart from the digits because -5 / 10 is 0 and would lose it: 65531 is -5
  // and prints "-0.5,".
  const int magnitude = -signedValue;
  return Put(cPtrBuffer, sprintf(cPtrBuffer, "-%d.%01d,", magnitude / 10, magnitude % 10));
}

// Takes hundredths: 1230 prints "12.30,". There is no check for the "NA" values here, so 32100
// comes out as "321.00,".
char* Display2DecimalPlaces(uint16_t value, char* cPtrBuffer) {
  if (value == 0) return Put(cPtrBuffer, sprintf(cPtrBuffer, "0,"));
  return Put(cPtrBuffer, sprintf(cPtrBuffer, "%d.%02d,", value / 100, value % 100));
}

char* Display3DecimalPlaces(uint16_t value, char* cPtrBuffer) {
  if (value == 0) return Put(cPtrBuffer, sprintf(cPtrBuffer, "0,"));
  return Put(cPtrBuffer, sprintf(cPtrBuffer, "%d.%03d,", value / 1000, value % 1000));
}

char* Display3SignedDecimalPlaces(uint16_t value, char* cPtrBuffer) {
  const int signedValue = static_cast<int16_t>(value);
  if (signedValue >= 0) return Display3DecimalPlaces(static_cast<uint16_t>(signedValue), cPtrBuffer);
  // Computed as int, so even -32768 has a magnitude: it prints "-32.768,".
  const int magnitude = -signedValue;
  return Put(cPtrBuffer, sprintf(cPtrBuffer, "-%d.%03d,", magnitude / 1000, magnitude % 1000));
}

char* DisplayComma(char* cPtrBuffer) { return Put(cPtrBuffer, sprintf(cPtrBuffer, ",")); }

char* DisplayNa(char* cPtrBuffer) { return Put(cPtrBuffer, sprintf(cPtrBuffer, "na,")); }

// Returns 1 if a comma was replaced, otherwise -1 if the text is longer than the span and 0 if it
// fits. The loop does not stop at the NUL, so the buffer must have at least kStripCommasSpan
// bytes, even for a short text.
int StripCommas(char* pointer) {
  int replaced = 0;
  for (size_t i = 0; i < kStripCommasSpan; ++i) {
    if (pointer[i] == ',') {
      pointer[i] = ' ';
      replaced = 1;
    }
  }
  if (replaced) return 1;
  return strnlen(pointer, kStripCommasSpan + 1) > kStripCommasSpan ? -1 : 0;
}

// Copies at most MaxLength - 1 characters, so the result is terminated: "abcdef" with a MaxLength
// of 4 becomes "abc". A null source fills the destination with zeros.
void CopyString(char* destination, const char* source, size_t MaxLength) {
  if (MaxLength == 0) return;
  // Pads with NULs up to and including the last byte, as strncpy would.
  const size_t length = source != nullptr ? strnlen(source, MaxLength - 1) : 0;
  if (length > 0) memcpy(destination, source, length);
  memset(destination + length, 0, MaxLength - length);
}

// Finds the first match that begins before the stop character; the match itself may run past it. A
// stop of '\0' means no stop character.
const char* FindSubString(const char* buffer, const char* subString, char stop) {
  if (buffer == nullptr || subString == nullptr) return nullptr;
  const size_t length = strlen(subString);
  for (const char* p = buffer; *p != '\0'; ++p) {
    // Tested before the comparison, so a match cannot begin on the stop character.
    if (stop != '\0' && *p == stop) return nullptr;
    if (strncmp(p, subString, length) == 0) return p;
  }
  return nullptr;
}

// Returns the text after the next CR LF, or null if '$' or the end comes first. After a final CR
// LF the result points to an empty string, not null.
const char* NextLine(const char* buffer) {
  if (buffer == nullptr) return nullptr;
  for (const char* p = buffer; *p != '\0' && *p != '$'; ++p) {
    if (p[0] == '\r' && p[1] == '\n') return p + 2;
  }
  return nullptr;
}

void CrLf() { ConsolePrintf("\n\r"); }

// Format 1 prints the usual shortened text. Other formats print all eight groups in full, so bytes
// 0x0D, 0xB8 appear as "0DB8".
int DisplayIPv6(const uint8_t* ipArray, int format) {
  if (format == 1) {
    char text[INET6_ADDRSTRLEN];
    if (inet_ntop(AF_INET6, ipArray, text, sizeof text) != nullptr) ConsolePrintf("%s", text);
    return 1;
  }
  for (int group = 0; group < 8; ++group) {
    ConsolePrintf(group == 0 ? "%02X%02X" : ":%02X%02X", ipArray[2 * group], ipArray[2 * group + 1]);
  }
  return 1;
}

void sdelay(uint32_t ms) {
  // One sleep of the whole time, not resumed after a signal.
  timespec request{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  nanosleep(&request, nullptr);
}

// On success *b64text is a malloc'ed, terminated string that the caller must free(); on failure it
// stays null.
int Base64Encode(const uint8_t* buffer, size_t length, char** b64text) {
  *b64text = nullptr;
  std::unique_ptr<BIO, decltype(&BIO_free_all)> chain(BIO_new(BIO_f_base64()), &BIO_free_all);
  BIO* sink = BIO_new(BIO_s_mem());
  if (!chain || sink == nullptr) {
    // The two are not linked yet, so the chain's deleter would not reach the sink.
    BIO_free(sink);
    return -1;
  }
  // From here the chain owns the sink, and BIO_free_all releases both on each return.
  BIO_push(chain.get(), sink);
  // Keeps the output on one line; the filter would otherwise insert line breaks.
  BIO_set_flags(chain.get(), BIO_FLAGS_BASE64_NO_NL);
  size_t done = 0;
  while (done < length) {
    // BIO_write takes an int length, so larger input goes in pieces.
    const int chunk = static_cast<int>(length - done < INT_MAX ? length - done : INT_MAX);
    const int written = BIO_write(chain.get(), buffer + done, chunk);
    if (written <= 0) return -1;
    done += static_cast<size_t>(written);
  }
  // The flush writes out the last incomplete group with its padding: "M" becomes "TQ==" only here.
  if (BIO_flush(chain.get()) != 1) return -1;
  BUF_MEM* memory = nullptr;
  BIO_get_mem_ptr(sink, &memory);
  // The sink's data has no NUL and is freed with the chain, hence a copy with one byte more.
  char* text = static_cast<char*>(malloc(memory->length + 1));
  if (text == nullptr) return -1;
  if (memory->length > 0) memcpy(text, memory->data, memory->length);
  text[memory->length] = '\0';
  *b64text = text;
  return 0;
}

// Gives the decoded size of unbroken, padded Base64: "TWE=" is 4 * 3 / 4 = 3, less 1 for padding,
// so 2 bytes.
size_t calcDecodeLength(const char* b64input) {
  const size_t length = strlen(b64input);
  size_t padding = 0;
  if (length >= 2 && b64input[length - 1] == '=' && b64input[length - 2] == '=')
    padding = 2;
  else if (length >= 1 && b64input[length - 1] == '=')
    padding = 1;
  const size_t decoded = length * 3 / 4;
  // The comparison keeps the unsigned result from wrapping when the input is just "=".
  return decoded > padding ? decoded - padding : 0;
}

// Either output may be null. MAC_str needs 13 bytes for twelve hex digits and the NUL, mac needs
// 6.
int mac_eth0(char* MAC_str, uint8_t* mac) {
  // Serves only as a handle for the ioctl; nothing is sent.
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return HandleErrorNoLog(errno, "socket() open", "", "mac_eth0()");
  ifreq request{};
  strncpy(request.ifr_name, "eth0", IFNAMSIZ - 1);
  if (ioctl(fd, SIOCGIFHWADDR, &request) < 0) {
    // Saved first because close() may change errno.
    const int error = errno;
    close(fd);
    return HandleErrorNoLog(error, "ioctl()", "", "mac_eth0()");
  }
  const uint8_t* address = reinterpret_cast<const uint8_t*>(request.ifr_hwaddr.sa_data);
  if (MAC_str != nullptr) {
    for (int i = 0; i < 6; ++i) sprintf(MAC_str + 2 * i, "%02X", address[i]);
    MAC_str[12] = '\0';
  }
  if (mac != nullptr) memcpy(mac, address, 6);
  if (close(fd) != 0) return HandleErrorNoLog(errno, "close() socket", "", "mac_eth0()");
  return 0;
}

// Takes the first IPv4 entry of eth0 and returns 0, or -1 if there is none or a conversion fails.
// ipString is written only on success but printed at the end in either case, so it must hold a
// terminated string on entry.
int ipv4_eth0(char* ipString) {
  static constexpr const char* kFunction = "ipv4_eth0()";
  ConsolePrintf("%s START \n\r", kFunction);
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return HandleError(errno, "getifaddrs()", "", kFunction);
  std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, &freeifaddrs);
  CommonVolatileMemory* store = ptrCommonVolatileMemory;

  int result = -1;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // getifaddrs lists an interface once per address, and ifa_addr can be null for one without an
    // address.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if (strcmp(entry->ifa_name, "eth0") != 0) continue;
    char host[NI_MAXHOST];
    const int rc = getnameinfo(entry->ifa_addr, sizeof(sockaddr_in), host, sizeof host, nullptr, 0, NI_NUMERICHOST);
    if (rc != 0) {
      HandleError(-1, "getnameinfo()", gai_strerror(rc), kFunction);
      break;
    }
    char netmask[NI_MAXHOST] = "";
    if (entry->ifa_netmask != nullptr) {
      getnameinfo(entry->ifa_netmask, sizeof(sockaddr_in), netmask, sizeof netmask, nullptr, 0, NI_NUMERICHOST);
    }
    ConsolePrintf("%s Netmask %s\n\r", kFunction, netmask);
    if (store != nullptr) {
      CopyString(reinterpret_cast<char*>(store->ipv4NMString), netmask, sizeof store->ipv4NMString);
    }
    in_addr mask{};
    if (inet_pton(AF_INET, netmask, &mask) != 1) {
      HandleError(-1, "inet_pton()", "Invalid IPv4 NM String", kFunction);
      break;
    }
    // Kept in network byte order, as inet_pton delivers it; the same holds for ipv4IP.
    if (store != nullptr) store->ipv4NM = mask.s_addr;
    in_addr ip{};
    if (inet_pton(AF_INET, host, &ip) != 1) {
      HandleError(-1, "inet_pton()", "Invalid IPv4 IP String", kFunction);
      break;
    }
    if (store != nullptr) store->ipv4IP = ip.s_addr;
    strcpy(ipString, host);
    // Every converted IPv4 address counts, the shortest ("1.2.3.4") too.
    result = 0;
    break;
  }
  ConsolePrintf("%s END   '%s'\n\r", kFunction, ipString);
  return result;
}

// Appends datagrams to the buffer until a NLMSG_DONE or a message without NLM_F_MULTI, and returns
// the bytes collected. Only the first header of each datagram is checked, and the DONE message is
// not counted. A full buffer makes recv return 0, which ends in -1.
int readNlSock(int sockFd, char* bufPtr, size_t buf_size, [[maybe_unused]] uint32_t seqNum,
               [[maybe_unused]] uint32_t pId) {
  size_t msgLen = 0;
  for (;;) {
    const ssize_t readLen = recv(sockFd, bufPtr + msgLen, buf_size - msgLen, 0);
    if (readLen < 0) {
      perror("SOCK READ: ");
      return -1;
    }
    const auto received = static_cast<size_t>(readLen);
    const auto* header = reinterpret_cast<const nlmsghdr*>(bufPtr + msgLen);
    if (received < sizeof(nlmsghdr) || header->nlmsg_len < sizeof(nlmsghdr) || header->nlmsg_len > received ||
        header->nlmsg_type == NLMSG_ERROR) {
      fputs("Error in recieved packet\n", stderr);
      return -1;
    }
    if (header->nlmsg_type == NLMSG_DONE) break;
    msgLen += received;
    if ((header->nlmsg_flags & NLM_F_MULTI) == 0) break;
  }
  return static_cast<int>(msgLen);
}

// Returns 1 for an IPv4 route of the main table and 0 for others. Attributes the message lacks
// leave their fields as they were, so the caller passes a zeroed route_info.
int parseRoutes(const nlmsghdr* nlHdr, route_info* rtInfo) {
  if (nlHdr->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return 0;
  const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(nlHdr));
  if (route->rtm_family != AF_INET || route->rtm_table != RT_TABLE_MAIN) return 0;

  const char* attributes = reinterpret_cast<const char*>(route) + NLMSG_ALIGN(sizeof(rtmsg));
  size_t rest = nlHdr->nlmsg_len - NLMSG_LENGTH(sizeof(rtmsg));
  while (rest >= sizeof(rtattr)) {
    const auto* attribute = reinterpret_cast<const rtattr*>(attributes);
    // A length below the header size would stall the walk, and one above rest would read past the
    // message.
    if (attribute->rta_len < sizeof(rtattr) || attribute->rta_len > rest) break;
    const void* payload = attributes + RTA_LENGTH(0);
    const size_t payloadLength = attribute->rta_len - RTA_LENGTH(0);
    // Each case below copies four bytes, so shorter payloads are passed over.
    if (payloadLength >= 4) {
      switch (attribute->rta_type) {
        case RTA_DST: memcpy(&rtInfo->dstAddr, payload, 4); break;
        case RTA_GATEWAY: memcpy(&rtInfo->gateWay, payload, 4); break;
        case RTA_PREFSRC: memcpy(&rtInfo->srcAddr, payload, 4); break;
        case RTA_OIF: {
          int index = 0;
          memcpy(&index, payload, sizeof index);
          // The kernel sends the interface as an index, translated to its name here.
          if_indextoname(static_cast<unsigned>(index), rtInfo->ifName);
          break;
        }
        default: break;
      }
    }
    const size_t step = RTA_ALIGN(attribute->rta_len);
    // Steps are rounded up to the alignment, which the last attribute may not fill; stopping here
    // keeps the unsigned rest from wrapping.
    if (step >= rest) break;
    attributes += step;
    rest -= step;
  }
  return 1;
}

// Returns 1 with the gateway of the first default route, 0 if there is none and -1 on a socket
// error.
int get_gatewayip(char* gatewayip, size_t size) {
  Descriptor sock(socket(PF_NETLINK, SOCK_DGRAM, NETLINK_ROUTE));
  if (sock.get() < 0) {
    perror("Socket Creation: ");
    return -1;
  }
  // Holds the request first and is then overwritten by the reply; the alignment allows it to be
  // read as nlmsghdr.
  alignas(nlmsghdr) char msgBuf[kNetlinkBufferSize] = {};
  auto* request = reinterpret_cast<nlmsghdr*>(msgBuf);
  request->nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  request->nlmsg_type = RTM_GETROUTE;
  // NLM_F_DUMP asks for all routes; the choice among them is made below.
  request->nlmsg_flags = NLM_F_DUMP | NLM_F_REQUEST;
  request->nlmsg_seq = 0;
  request->nlmsg_pid = static_cast<uint32_t>(getpid());
  if (send(sock.get(), request, request->nlmsg_len, 0) < 0) {
    fputs("Write To Socket Failed...\n", stderr);
    return -1;
  }
  const int length = readNlSock(sock.get(), msgBuf, sizeof msgBuf, 0, static_cast<uint32_t>(getpid()));
  if (length < 0) {
    fputs("Read From Socket Failed...\n", stderr);
    return -1;
  }

  size_t rest = static_cast<size_t>(length);
  const char* position = msgBuf;
  while (rest >= sizeof(nlmsghdr)) {
    const auto* message = reinterpret_cast<const nlmsghdr*>(position);
    if (message->nlmsg_len < sizeof(nlmsghdr) || message->nlmsg_len > rest) break;
    route_info info{};
    // The default route is the one that matches every destination (prefix
    // length 0), not any route whose text merely contains "0.0.0.0".
    if (message->nlmsg_type == RTM_NEWROUTE && parseRoutes(message, &info) == 1 &&
        static_cast<const rtmsg*>(NLMSG_DATA(message))->rtm_dst_len == 0) {
      char gateway[INET_ADDRSTRLEN] = "0.0.0.0";
      inet_ntop(AF_INET, &info.gateWay, gateway, sizeof gateway);
      // With a size of 0 no text is written, but the shared record is still updated.
      if (size > 0) snprintf(gatewayip, size, "%s", gateway);
      in_addr converted{};
      if (inet_pton(AF_INET, gateway, &converted) != 1) {
        HandleError(-1, "inet_pton()", "Invalid IPv4 GW String", "get_gatewayip()");
        return 0;
      }
      if (ptrCommonVolatileMemory != nullptr) ptrCommonVolatileMemory->ipv4GW = converted.s_addr;
      return 1;
    }
    const size_t step = NLMSG_ALIGN(message->nlmsg_len);
    if (step >= rest) break;
    position += step;
    rest -= step;
  }
  return 0;
}
