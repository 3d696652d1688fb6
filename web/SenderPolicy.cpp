/*
 * Decides whether the sender of a UDP request may be served: loopback and the host's own addresses
 * pass, other hosts only when the configuration file says any. SenderAllowed brings the address
 * into IPv6 form, compares it with the known addresses and turns to the file last. The address
 * list and the setting are cached in one Policy and used under its lock. SenderAllowed doesn't
 * count refusals; its caller has to report them through CountRefusedSender, which thins out the
 * log lines.
 */
#include "SenderPolicy.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "ConfigFile.h"
#include "DevicePath.h"
#include "HostActions.h"
#include "Logging.h"
#include "TenfoldReport.h"

namespace {

// The lock guards all the other fields. The helpers below don't take it, so their caller must hold
// it, and they mustn't call the public functions that lock it again.
struct Policy {
  std::mutex lock;
  bool loaded = false;
  bool anySender = false;
  timespec fileTime{};
  bool fileSeen = false;
  std::vector<in6_addr> own;  // own addresses, IPv4 ones as mapped IPv6
  time_t ownRead = 0;
};

Policy& ThePolicy() {
  static Policy policy;
  return policy;
}

TenfoldReport refused;

// Ten zero bytes, two of 0xFF, then the four IPv4 bytes in network order, so one comparison serves
// both families.
in6_addr Mapped(in_addr v4) {
  in6_addr a{};
  a.s6_addr[10] = 0xFF;
  a.s6_addr[11] = 0xFF;
  std::memcpy(&a.s6_addr[12], &v4, 4);
  return a;
}

// The sender as an IPv6 address (IPv4 senders mapped).
bool SenderAddress(const sockaddr* from, socklen_t length, in6_addr* out) {
  if (from->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    *out = reinterpret_cast<const sockaddr_in6*>(from)->sin6_addr;
    return true;
  }
  if (from->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    *out = Mapped(reinterpret_cast<const sockaddr_in*>(from)->sin_addr);
    return true;
  }
  return false;
}

bool IsLoopback(const in6_addr& a) {
  if (IN6_IS_ADDR_LOOPBACK(&a)) return true;
  // Byte 12 is the first IPv4 number, so the whole 127 block counts as loopback.
  return IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127;
}

void ReadOwnAddresses(Policy& p) {
  // Cleared first: if the read fails, the list stays empty and own addresses aren't recognised
  // until a later read succeeds.
  p.own.clear();
  ifaddrs* list = nullptr;
  if (HostGetIfAddrs(&list) != 0) return;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr) continue;
    if (i->ifa_addr->sa_family == AF_INET)
      p.own.push_back(Mapped(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr));
    if (i->ifa_addr->sa_family == AF_INET6) p.own.push_back(reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr);
  }
  freeifaddrs(list);
}

bool IsOwn(Policy& p, const in6_addr& a, bool mayRefresh) {
  for (const in6_addr& own : p.own)
    if (std::memcmp(&own, &a, sizeof a) == 0) return true;
  // Addresses change (DHCP, the web's own network settings): read them again,
  // at most once a second, when an unknown sender comes.
  const time_t now = time(nullptr);
  if (!mayRefresh || now == p.ownRead) return false;
  // Set before reading, so a failed read also waits for the next second.
  p.ownRead = now;
  ReadOwnAddresses(p);
  // Passing false ends the recursion after one retry.
  return IsOwn(p, a, false);
}

// Reads the setting when its file is new or changed.
void LoadSetting(Policy& p) {
  const std::string path = DevicePath(kWebConfigFile);
  struct stat info {};
  const bool exists = stat(path.c_str(), &info) == 0;
  if (p.loaded && exists == p.fileSeen &&
      (!exists || (info.st_mtim.tv_sec == p.fileTime.tv_sec && info.st_mtim.tv_nsec == p.fileTime.tv_nsec)))
    return;
  // Set before parsing, so a file that can't be parsed isn't tried again until it changes.
  p.loaded = true;
  p.fileSeen = exists;
  p.fileTime = info.st_mtim;
  // Each early return below therefore leaves other hosts refused.
  p.anySender = false;
  if (!exists) return;
  static ConfigParamList list;  // large; used under the policy lock only
  InitConfigFile(&list, path.c_str(), path.c_str(), FileType::ftConfig);
  if (DeconstructConfigFile(&list, 0) != 0) return;
  char value[32] = "";
  if (GetConfigString(&list, kRequestSendersKey, value, sizeof value) != 0) return;
  p.anySender = std::strcmp(value, "any") == 0;
  // Anything else is a typing error: said once for this version of the file,
  // and the port stays closed to other hosts.
  if (!p.anySender && std::strcmp(value, "local") != 0) {
    char detail[96];
    std::snprintf(detail, sizeof detail, "%s '%s' is neither local nor any: taken as local", kRequestSendersKey, value);
    HandleError(-1, "gn5web.conf", detail, "SenderAllowed()");
  }
}

}  // namespace

bool SenderAllowed(const sockaddr* from, socklen_t length) {
  in6_addr address{};
  if (from == nullptr || !SenderAddress(from, length, &address)) return false;
  if (IsLoopback(address)) return true;
  Policy& p = ThePolicy();
  std::lock_guard<std::mutex> guard(p.lock);
  if (IsOwn(p, address, true)) return true;
  // Checks the file's time for each foreign sender, so an edited setting takes effect at the next
  // request without a restart.
  LoadSetting(p);
  return p.anySender;
}

void LoadSenderSetting() {
  Policy& p = ThePolicy();
  std::lock_guard<std::mutex> guard(p.lock);
  LoadSetting(p);
}

uint32_t RefusedSenders() { return refused.Total(); }

void CountRefusedSender(const sockaddr* from, socklen_t length) {
  uint32_t count = 0;
  if (!refused.Count(&count)) return;
  in6_addr address{};
  char text[INET6_ADDRSTRLEN] = "?";
  // IPv4 senders print in their mapped IPv6 form, and an address that can't be read stays a
  // question mark.
  if (from != nullptr && SenderAddress(from, length, &address)) inet_ntop(AF_INET6, &address, text, sizeof text);
  char line[kLogTextMax + 1];
  std::snprintf(line, sizeof line, "gn5web,UDP request from %s dropped, %u dropped so far", text, count);
  LogDebug(line);
}

void ResetSenderPolicy() {
  Policy& p = ThePolicy();
  std::lock_guard<std::mutex> guard(p.lock);
  // This alone makes the next load set anySender anew. The count of refused senders isn't reset.
  p.loaded = false;
  p.own.clear();
  p.ownRead = 0;
}
