/*
 * Plays a battery pack's Modbus server by running libmodbus in the calling thread, with a
 * pseudo-terminal in place of the serial line. Open builds the terminal pair, the libmodbus
 * context and the register tables once; Exchange then carries one request through them at a time.
 * Because one thread plays both ends, the order is fixed: empty the line, refresh the tables,
 * write the request, let libmodbus receive and reply, and read the answer back. Failures are
 * reported as text, through *error in Open and refusal_ in Exchange.
 */
#include "PackLibmodbus.h"

#include <fcntl.h>
#include <modbus.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace gn5sim {

namespace {
// The request is in the pseudo-terminal before libmodbus looks, so these
// only bound a frame that never completes.
constexpr uint32_t kIndicationTimeoutUs = 1'000'000;
constexpr uint32_t kByteTimeoutUs = 100'000;
// libmodbus pauses this long before some exception replies, and waits this
// long for another server's answer after a request that is not its own.
constexpr uint32_t kResponseUs = 1000;
constexpr int kAnswerWaitMs = 1000;
}  // namespace

std::unique_ptr<LibmodbusPack> LibmodbusPack::Open(PackMake make, uint8_t server, std::string* error) {
  // The constructor is private, so make_unique cannot be used. From here on an early return
  // destroys the half-built pack, and the destructor releases just what was opened.
  std::unique_ptr<LibmodbusPack> pack(new LibmodbusPack);
  pack->map_ = RegisterMapOf(make);
  pack->master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pack->master_ < 0 || grantpt(pack->master_) != 0 || unlockpt(pack->master_) != 0) {
    *error = std::string("pseudo-terminal: ") + std::strerror(errno);
    return nullptr;
  }
  // Drain reads the master end until nothing is left; on a blocking descriptor that last read
  // would hang.
  fcntl(pack->master_, F_SETFL, fcntl(pack->master_, F_GETFL) | O_NONBLOCK);
  char slave[128];
  if (ptsname_r(pack->master_, slave, sizeof slave) != 0) {
    *error = std::string("ptsname: ") + std::strerror(errno);
    return nullptr;
  }
  pack->context_ = modbus_new_rtu(slave, 9600, 'N', 8, 1);
  if (pack->context_ == nullptr || modbus_set_slave(pack->context_, server) != 0 ||
      modbus_connect(pack->context_) != 0) {
    *error = std::string("libmodbus on ") + slave + ": " + modbus_strerror(errno);
    return nullptr;
  }
  modbus_set_indication_timeout(pack->context_, 0, kIndicationTimeoutUs);
  modbus_set_byte_timeout(pack->context_, 0, kByteTimeoutUs);
  modbus_set_response_timeout(pack->context_, 0, kResponseUs);
  const PackRegisterMap& m = pack->map_;
  // No coils or discrete inputs are mapped. Each table starts at the map's first address, so index
  // 0 holds register holdingFirst or inputFirst.
  pack->mapping_ =
      modbus_mapping_new_start_address(0, 0, 0, 0, m.holdingFirst, m.holdingCount, m.inputFirst, m.inputCount);
  if (pack->mapping_ == nullptr) {
    *error = std::string("libmodbus mapping: ") + modbus_strerror(errno);
    return nullptr;
  }
  return pack;
}

LibmodbusPack::~LibmodbusPack() {
  if (mapping_) modbus_mapping_free(mapping_);
  if (context_) {
    modbus_close(context_);
    modbus_free(context_);
  }
  if (master_ >= 0) close(master_);
}

void LibmodbusPack::Refresh(const BatteryPack& pack) {
  for (uint16_t i = 0; i < map_.holdingCount; ++i)
    PackRegister(pack, kModbusReadHolding, static_cast<uint16_t>(map_.holdingFirst + i), &mapping_->tab_registers[i]);
  for (uint16_t i = 0; i < map_.inputCount; ++i)
    PackRegister(pack, kModbusReadInput, static_cast<uint16_t>(map_.inputFirst + i),
                 &mapping_->tab_input_registers[i]);
}

// Empties both directions, the flush at libmodbus's end and the reads at the master end, so that
// leftovers of one exchange cannot be taken for part of the next.
void LibmodbusPack::Drain() {
  modbus_flush(context_);
  uint8_t junk[256];
  while (read(master_, junk, sizeof junk) > 0) {
  }
}

std::vector<uint8_t> LibmodbusPack::Exchange(const BatteryPack& pack, const std::vector<uint8_t>& request) {
  Drain();
  Refresh(pack);
  refusal_.clear();
  if (write(master_, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    refusal_ = std::string("write: ") + std::strerror(errno);
    return {};
  }
  uint8_t indication[MODBUS_RTU_MAX_ADU_LENGTH];
  const int received = modbus_receive(context_, indication);
  if (received <= 0) {
    // The reason is stored before the calls below, which can change errno.
    refusal_ = received == 0 ? "another server" : modbus_strerror(errno);
    // After a request for another server libmodbus takes the next frame for
    // that server's answer; the module hands it none, so let it time out.
    if (received == 0) modbus_receive(context_, indication);
    Drain();
    return {};
  }
  const int sent = modbus_reply(context_, indication, received, mapping_);
  if (sent <= 0) {
    refusal_ = sent == 0 ? "no reply" : modbus_strerror(errno);
    return {};
  }
  std::vector<uint8_t> answer;
  uint8_t chunk[MODBUS_RTU_MAX_ADU_LENGTH];
  while (answer.size() < static_cast<size_t>(sent)) {
    pollfd p{master_, POLLIN, 0};
    // The wait applies to each chunk, not to the whole answer, which may arrive in several reads.
    if (poll(&p, 1, kAnswerWaitMs) <= 0) break;
    const ssize_t n = read(master_, chunk, sizeof chunk);
    if (n <= 0 && errno != EAGAIN) break;
    if (n > 0) answer.insert(answer.end(), chunk, chunk + n);
  }
  if (answer.size() != static_cast<size_t>(sent)) refusal_ = "answer lost in the pseudo-terminal";
  return answer;
}

}  // namespace gn5sim
