// The remote modules' bootloaders on the R-Bus: a long break resets every
// module of the port it is held on (rules in Bootloader.h).
#include "RBus.h"

namespace gn5sim {

namespace {
// The controller holds 1000 ms.
constexpr uint64_t kModuleResetBreakUs = 500'000;
}  // namespace

BootIdentity ModuleBootIdentity(const RemoteModule& m) {
  return {m.address, static_cast<uint8_t>(m.type), m.hardware, m.firmware};
}

void RBus::Break(uint64_t tUs, bool on) {
  if (on && !frame_.empty()) EndFrame(false);
  if (on && !breakOn_) {
    breakStartUs_ = tUs;
    breakPort_ = selectedPort_();
  }
  if (!on && breakOn_ && breakPort_ != 0 && selectedPort_() == breakPort_ && tUs - breakStartUs_ >= kModuleResetBreakUs)
    for (RemoteModule& m : modules_)
      if (m.port == breakPort_ && !m.boot.faults.breakUnseen) m.boot.Enter(tUs, ModuleBootIdentity(m));
  breakOn_ = on;
}

void RBus::Advance(uint64_t nowUs) {
  nowUs_ = nowUs;
  for (RemoteModule& m : modules_) m.boot.Advance(nowUs);
  FramedLine::Advance(nowUs);
}

std::vector<BootListener> RBus::BootListeners(int port) {
  std::vector<BootListener> listeners;
  for (RemoteModule& m : modules_)
    if (m.port == port) listeners.push_back({&m.boot, &m.firmware});
  return listeners;
}

}  // namespace gn5sim
