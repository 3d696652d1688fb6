// The Modbus interface module: its replies, the tunnel to its packs and its
// control keys.
#include "ModbusInterface.h"

#include <cstdio>

#include "ControlWords.h"
#include "PackLibmodbus.h"
#include "RBus.h"
#include "RBusLink.h"

namespace gn5sim {

namespace {

constexpr size_t kCommandsKept = 256;
constexpr size_t kPollReply = 30, kShortReply = 12, kAnswerAt = 10;
constexpr size_t kSendFrame = 18;
constexpr uint8_t kTunnelBytes = 8;

// `length` must leave room for the answer from byte 10 on, since the copy does not grow the frame.
// Sealing runs last so that it works on the finished contents.
std::vector<uint8_t> Frame(const RemoteModule& m, size_t length, uint8_t flags, const std::vector<uint8_t>& answer) {
  std::vector<uint8_t> r(length, 0);
  r[0] = kRbusReplyStart;
  r[2] = kRbusTypeMbi;
  r[3] = m.address;
  r[4] = m.firmware;
  r[5] = m.hardware;
  r[6] = flags;
  const uint16_t bus = BusVoltageCount(m.busVolts);
  r[7] = static_cast<uint8_t>(bus >> 8);
  r[8] = static_cast<uint8_t>(bus);
  std::copy(answer.begin(), answer.end(), r.begin() + kAnswerAt);
  SealRbusFrame(r);
  return r;
}

}  // namespace

std::vector<uint8_t> ModbusInterface::Reply(const RemoteModule& m, const std::vector<uint8_t>& f) {
  const uint8_t control = f[4];
  if (control > kMbiStatus) return {};
  commands_.push_back({control, f[5], {}});
  if (control == kMbiSend && f.size() == kSendFrame) commands_.back().modbus.assign(f.begin() + 7, f.begin() + 15);
  while (commands_.size() > kCommandsKept) commands_.pop_front();
  switch (control) {
    case kMbiPoll:
      return Frame(m, kPollReply, shown_, {});
    case kMbiSend:
      Tunnel(f);
      return Frame(m, kShortReply, shown_, {});
    case kMbiFetch:
      // Only a status poll moves outcome_ into shown_, so a fetch straight after a send finds no
      // ready flag and gets the 13-byte reply, even with an answer stored. Fetching removes
      // nothing and can be repeated.
      if (shown_ & kMbiReady) {
        // The flip works on a copy, so repeated fetches do not undo it. With flipAt 4, a 0x02 in
        // answer[3] goes out as 0x03; a position past the end changes nothing.
        std::vector<uint8_t> answer = answer_;
        if (flipAt >= 1 && flipAt <= answer.size()) answer[flipAt - 1] ^= 1;
        return Frame(m, kAnswerAt + answer.size() + 3, shown_, answer);
      }
      return Frame(m, kAnswerAt + 3, shown_, {});
    case kMbiClear:
      answer_.clear();
      outcome_ = shown_ = 0;
      pollsToWait_ = 0;
      return Frame(m, kShortReply, shown_, {});
    default:  // status
      // With delayPolls 2, the first two polls after a send count down to 0 and still show no
      // flag; the third shows the outcome. neverReady stops the countdown too, so it resumes where
      // it stood once the knob is off.
      if (!neverReady && pollsToWait_ > 0) {
        --pollsToWait_;
      } else if (!neverReady) {
        shown_ = outcome_;
      }
      return Frame(m, kShortReply, shown_, {});
  }
}

// State from the send before is dropped first, so the early returns leave no old answer behind.
// Refusals and faults only set outcome_, so they wait out delayPolls just as an answer does.
void ModbusInterface::Tunnel(const std::vector<uint8_t>& f) {
  answer_.clear();
  refusal_.clear();
  shown_ = 0;
  pollsToWait_ = delayPolls;
  if (f.size() != kSendFrame || f[6] != kTunnelBytes) {
    outcome_ = kMbiRefused;
    return;
  }
  // A faulted send does not reach the packs, and no answer is stored even if faultFlags contains
  // the ready bit. With faultRequests 4, the fourth such send clears faultFlags and the fifth is
  // tunnelled.
  if (faultFlags) {
    outcome_ = faultFlags;
    if (faultRequests > 0 && --faultRequests == 0) faultFlags = 0;
    return;
  }
  const std::vector<uint8_t> request(f.begin() + 7, f.begin() + 15);
  int answered = 0;
  // The loop goes on after an answer, because a second one has to be noticed.
  for (const std::unique_ptr<BatteryPack>& pack : packs_) {
    if (!pack) continue;
    std::string error;
    std::vector<uint8_t> a = PackAnswer(*pack, request, &error);
    if (a.empty()) {
      // Silence from packs with another server number is normal, so only the pack addressed by the
      // first request byte gives a reason.
      if (request[0] == PackServer(pack->make, pack->address))
        refusal_ = !error.empty() ? error : pack->server ? pack->server->LastRefusal() : "";
      continue;
    }
    if (++answered == 1) answer_ = std::move(a);
  }
  if (answered > 1) answer_.clear();
  outcome_ = answered == 1 ? kMbiReady : answered > 1 ? kMbiGarbled : kMbiNoAnswer;
  // The swap hands out the answer kept from the send before and keeps the new one for the next. If
  // A and B are the first sends with the knob on, A finds previous_ empty and shows no answer, and
  // B shows A's answer.
  if (oneBehind) {
    std::swap(answer_, previous_);
    outcome_ = answer_.empty() ? kMbiNoAnswer : kMbiReady;
  }
}

BatteryPack& ModbusInterface::AddPack(int address, PackMake make, PackBackend backend) {
  std::unique_ptr<BatteryPack>& slot = packs_.at(static_cast<size_t>(address - 1));
  slot = std::make_unique<BatteryPack>(make, address);
  slot->backend = backend;
  return *slot;
}

BatteryPack* ModbusInterface::Pack(int address) {
  return address >= 1 && address <= kMbiPacks ? packs_[static_cast<size_t>(address - 1)].get() : nullptr;
}

void ModbusInterface::RemovePack(int address) {
  if (address >= 1 && address <= kMbiPacks) packs_[static_cast<size_t>(address - 1)].reset();
}

size_t ModbusInterface::ControlKeys(const std::vector<std::string_view>& w, size_t i, std::string* error) {
  const auto arg = [&w](size_t k) { return k < w.size() ? w[k] : std::string_view(); };
  int64_t a = 0, b = 0;
  const std::string_view key = w[i];
  if (key == "delay" && arg(i + 1) == "forever") {
    neverReady = true;
    return 2;
  }
  if (key == "delay" && ControlInteger(arg(i + 1), &a) && a >= 0) {
    neverReady = false;
    delayPolls = static_cast<uint32_t>(a);
    return 2;
  }
  if (key == "flip" && ControlInteger(arg(i + 1), &a) && a >= 0) {
    flipAt = static_cast<uint32_t>(a);
    return 2;
  }
  if (key == "behind" && (arg(i + 1) == "on" || arg(i + 1) == "off")) {
    oneBehind = arg(i + 1) == "on";
    previous_.clear();
    return 2;
  }
  if (key == "fault" && ControlInteger(arg(i + 1), &a) && a >= 0 && a <= 0xFF) {
    faultFlags = static_cast<uint8_t>(a);
    // The count is optional: "fault 8 4" takes three words, while "fault 8 flip 2" takes two and
    // leaves "flip" as the next key.
    const bool counted = ControlInteger(arg(i + 2), &b) && b >= 0;
    faultRequests = counted ? static_cast<uint32_t>(b) : 0;
    return counted ? 3 : 2;
  }
  if (key != "pack") return 0;
  if (!ControlInteger(arg(i + 1), &a) || a < 1 || a > kMbiPacks) {
    *error = "pack 1..8";
    return 0;
  }
  const int address = static_cast<int>(a);
  size_t next = i + 2;
  if (arg(next) == "narada" || arg(next) == "delta") {
    const PackBackend backend = arg(next + 1) == "libmodbus" ? PackBackend::libmodbus : PackBackend::model;
    AddPack(address, arg(next) == "narada" ? PackMake::narada : PackMake::delta, backend);
    next += backend == PackBackend::libmodbus || arg(next + 1) == "model" ? 2 : 1;
  } else if (arg(next) == "remove") {
    RemovePack(address);
    return w.size() - i;
  }
  BatteryPack* pack = Pack(address);
  if (pack == nullptr) {
    *error = "no pack at address " + std::to_string(address);
    return 0;
  }
  *error = PackControl(*pack, w, next);
  // PackControl is given the line from `next` on, so success takes all remaining words. A pack
  // added above stays in place even if a later word is rejected.
  return error->empty() ? w.size() - i : 0;
}

std::string ModbusInterface::CommandsText(std::string_view argument, bool* ok) {
  if (argument == "clear") {
    ClearCommands();
    return "commands cleared\n";
  }
  int64_t n = 16;
  if (!argument.empty() && (!ControlInteger(argument, &n) || n < 0)) {
    *ok = false;
    return "error: commands [N|clear]\n";
  }
  std::string out;
  // With 20 commands kept and n 16, the listing starts at index 4. The comparison keeps the
  // unsigned subtraction from wrapping when fewer are kept.
  const size_t first = commands_.size() > static_cast<size_t>(n) ? commands_.size() - static_cast<size_t>(n) : 0;
  char line[64];
  for (size_t k = first; k < commands_.size(); ++k) {
    std::snprintf(line, sizeof line, "control %u config %u", commands_[k].control, commands_[k].config);
    out += line;
    if (!commands_[k].modbus.empty()) out += " modbus " + FrameText(commands_[k].modbus);
    out += "\n";
  }
  return out;
}

std::string ModbusInterface::Describe() const {
  char line[200];
  std::snprintf(line, sizeof line,
                "  delay %s%u fault 0x%02X requests %u flip %u %soutcome 0x%02X shown 0x%02X answer %zu bytes%s%s\n",
                neverReady ? "forever " : "", delayPolls, faultFlags, faultRequests, flipAt, oneBehind ? "behind " : "",
                outcome_, shown_, answer_.size(),
                refusal_.empty() ? "" : " refused: ", refusal_.c_str());
  std::string out = line;
  for (const std::unique_ptr<BatteryPack>& pack : packs_)
    if (pack) out += DescribePack(*pack);
  return out;
}

}  // namespace gn5sim
