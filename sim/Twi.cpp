// The two-wire controller, the clock chip with its watchdog, and the board
// temperature sensor.
#include <cmath>

#include "Peripherals.h"

namespace gn5sim {

const char* TwiFaultName(TwiFault fault) {
  switch (fault) {
    case TwiFault::None: return "none";
    case TwiFault::Absent: return "absent";
    case TwiFault::Nack: return "nack";
    case TwiFault::Stuck: return "stuck";
  }
  return "?";
}

// Compares against TwiFaultName, so parsing and printing share one spelling. On an unknown name
// *fault is left alone.
bool ParseTwiFault(std::string_view text, TwiFault* fault) {
  for (const TwiFault f : {TwiFault::None, TwiFault::Absent, TwiFault::Nack, TwiFault::Stuck}) {
    if (text == TwiFaultName(f)) {
      *fault = f;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- controller

void Twi::Reset() {
  Abandon();
  masterEnabled_ = false;
  mmr_ = smr_ = iadr_ = cwgr_ = imr_ = 0;
  rhr_ = 0;
  rxrdy_ = false;
  txcomp_ = true;
  nack_ = false;
}

// Drops the transfer without reporting a result: nack_ and rxrdy_ keep their values, unlike in
// End. It is also the only way out of the Hung state.
void Twi::Abandon() {
  if (current_ && state_ != State::Hung) current_->Stop();
  current_ = nullptr;
  state_ = State::Idle;
  txcomp_ = true;
  stopRequested_ = false;
  lastInRhr_ = false;
}

// Finishes a transfer, good or refused. The NACK flag is only ever set here, so an earlier NACK
// survives a later good transfer until TWI_SR is read or the controller is reset.
void Twi::End(bool nack) {
  if (current_) current_->Stop();
  current_ = nullptr;
  state_ = State::Idle;
  txcomp_ = true;
  rxrdy_ = false;
  stopRequested_ = false;
  lastInRhr_ = false;
  if (nack) nack_ = true;
}

// Needs a current device. On refusal End has already cleared current_ and gone back to Idle, so a
// caller must stop using the transfer when this returns false.
bool Twi::Send(uint8_t byte) {
  const bool refused = current_->fault == TwiFault::Nack && firstByte_;
  firstByte_ = false;
  if (refused || !current_->WriteByte(byte)) {
    End(true);
    return false;
  }
  return true;
}

// Selects the device and opens the transfer. Null means it was refused or hangs, with the flags
// already set; on success the caller still has to set state_ to Reading or Writing.
TwiDevice* Twi::Address(bool read) {
  Abandon();
  ++transfers_;
  const auto it = devices_.find(static_cast<uint8_t>((mmr_ >> 16) & 0x7F));
  TwiDevice* device = it == devices_.end() ? nullptr : it->second;
  if (!device || device->fault == TwiFault::Absent) {
    End(true);
    return nullptr;
  }
  // A stuck bus shows neither TXCOMP nor TXRDY nor NACK, so a driver without a timeout would wait
  // forever. current_ stays null, and the state lasts until Abandon runs.
  if (device->fault == TwiFault::Stuck) {
    state_ = State::Hung;
    txcomp_ = false;
    rxrdy_ = false;
    return nullptr;
  }
  current_ = device;
  firstByte_ = true;
  txcomp_ = false;
  // The internal address is 0 to 3 bytes long and goes out high byte first: IADR 0x0123 with
  // length 2 sends 0x01, then 0x23. It travels in the write direction even for a read, because it
  // sets the device's register pointer.
  const int internalBytes = static_cast<int>((mmr_ >> 8) & 3);
  if (internalBytes > 0) {
    device->Start(false);
    for (int i = internalBytes - 1; i >= 0; --i)
      if (!Send(static_cast<uint8_t>(iadr_ >> (8 * i)))) return nullptr;
  }
  device->Start(read);
  if (read) firstByte_ = false;
  return device;
}

// Reading a byte changes the device: it moves the register pointer and may serve the watchdog. So
// this must run once per byte, and only when the holding register is free. After a stop request
// the byte loaded here is the last one.
void Twi::LoadNext() {
  rhr_ = current_->ReadByte();
  rxrdy_ = true;
  if (stopRequested_) lastInRhr_ = true;
}

uint32_t Twi::Register(uint32_t offset) const {
  using namespace board;
  switch (offset) {
    case TWI_MMR: return mmr_;
    case TWI_SMR: return smr_;
    case TWI_IADR: return iadr_;
    case TWI_CWGR: return cwgr_;
    case TWI_IMR: return imr_;
    case TWI_RHR: return rhr_;
    case TWI_SR: {
      uint32_t sr = 0;
      if (txcomp_) sr |= TWI_SR_TXCOMP;
      if (rxrdy_) sr |= TWI_SR_RXRDY;
      if (masterEnabled_ && state_ != State::Hung) sr |= TWI_SR_TXRDY;  // nothing waits in TWI_THR
      if (nack_) sr |= TWI_SR_NACK;
      return sr;
    }
    default: return 0;
  }
}

uint32_t Twi::Read(uint32_t offset) {
  using namespace board;
  switch (offset) {
    case TWI_SR: {
      // Later bytes are fetched when the status is polled, not when TWI_RHR is emptied. Reading
      // TWI_RHR twice without a poll between returns the same byte twice.
      if (state_ == State::Reading && !rxrdy_) LoadNext();
      const uint32_t sr = Register(TWI_SR);
      // Cleared after the value is built, so a NACK is reported by exactly one status read.
      nack_ = false;
      return sr;
    }
    case TWI_RHR: {
      const uint32_t value = rhr_;
      if (rxrdy_) {
        rxrdy_ = false;
        // The transfer completes when the last byte is collected, so TXCOMP stays low while that
        // byte still waits.
        if (state_ == State::Reading && lastInRhr_) End(false);
      }
      return value;
    }
    default: return Register(offset);
  }
}

void Twi::Write(uint32_t offset, uint32_t value) {
  using namespace board;
  switch (offset) {
    case TWI_CR:
      if (value & TWI_CR_SWRST) {
        Reset();
        break;
      }
      if (value & TWI_CR_MSDIS) {
        Abandon();
        masterEnabled_ = false;
      } else if (value & TWI_CR_MSEN) {
        // Setting up the master again ends whatever transfer was left behind.
        Abandon();
        masterEnabled_ = true;
      }
      // START opens reads only; a write is opened by its first byte in TWI_THR.
      if ((value & TWI_CR_START) && masterEnabled_ && (mmr_ & TWI_MMR_MREAD)) {
        if (Address(true)) {
          state_ = State::Reading;
          LoadNext();
        }
      }
      // Handled after START so that both bits in one write give a one-byte read: the byte just
      // loaded becomes the last. If TWI_RHR is empty when STOP arrives, one more byte is loaded at
      // the next status poll and ends the transfer.
      if (value & TWI_CR_STOP) {
        if (state_ == State::Reading) {
          stopRequested_ = true;
          if (rxrdy_) lastInRhr_ = true;
        } else if (state_ == State::Writing) {
          End(false);
        }
      }
      break;
    case TWI_MMR:
      // A new mode can change device and direction, so no transfer may live on across it.
      Abandon();
      mmr_ = value;
      break;
    case TWI_SMR: smr_ = value; break;
    case TWI_IADR: iadr_ = value; break;
    case TWI_CWGR: cwgr_ = value; break;
    case TWI_IER: imr_ |= value; break;
    case TWI_IDR: imr_ &= ~value; break;
    case TWI_THR:
      if (!masterEnabled_ || (mmr_ & TWI_MMR_MREAD) || state_ == State::Hung) break;
      // The first data byte addresses the device, and then falls through to be sent itself. Later
      // bytes find the state at Writing and skip the addressing.
      if (state_ == State::Idle) {
        if (!Address(false)) break;
        state_ = State::Writing;
        txcomp_ = true;  // the controller keeps up with the writer: TWI_THR never runs dry mid-transfer
      }
      if (state_ == State::Writing) Send(static_cast<uint8_t>(value));
      break;
    default: break;
  }
}

const char* Twi::RegisterName(uint32_t offset) const {
  using namespace board;
  switch (offset) {
    case TWI_CR: return "CR";
    case TWI_MMR: return "MMR";
    case TWI_SMR: return "SMR";
    case TWI_IADR: return "IADR";
    case TWI_CWGR: return "CWGR";
    case TWI_SR: return "SR";
    case TWI_IER: return "IER";
    case TWI_IDR: return "IDR";
    case TWI_IMR: return "IMR";
    case TWI_RHR: return "RHR";
    case TWI_THR: return "THR";
    default: return nullptr;
  }
}

// ---------------------------------------------------------------- clock chip

namespace {

constexpr uint64_t kSecondUs = 1'000'000;

// Does not check the digits, so ValidBcd has to come first: 0x59 gives 59, but 0x5A would give 60.
int FromBcd(uint8_t value) { return (value >> 4) * 10 + (value & 0xF); }
bool ValidBcd(uint8_t value) { return (value >> 4) <= 9 && (value & 0xF) <= 9; }
// Holds for 0 to 99 only; 47 becomes 0x47.
uint8_t ToBcd(int value) { return static_cast<uint8_t>(((value / 10) << 4) | (value % 10)); }

// Days since 1970-01-01 of a civil date, and back.
int64_t DaysFromCivil(int y, int m, int d) {
  // January and February count as the end of the previous year, which puts the leap day last and
  // keeps the month formula free of leap cases.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the year counted from 1 March: 1 March gives 0 and 1 January gives 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
  // 2000-03-01 this is 5 * 146097 - 719468 = 11017.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The corrections take out the leap days before dividing by 365. On the last day of an era,
  // 146096, they leave 145999, which gives year 399 and not 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

// The month indexes the table, so it must be 1 to 12 when this is called.
int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

}  // namespace

// The month range is tested before DaysInMonth runs, since a bad month would index outside its
// table.
bool ValidClockDate(int year, int month, int day) {
  return year >= 2000 && year <= 2099 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

// secondStartUs_ has to be set before the body runs, because SetTime reaches Tick through
// SetRegister and Tick measures from it.
ClockChip::ClockChip(TimeSource* time) : time_(time), secondStartUs_(time->NowUs()) {
  SetTime(2024, 1, 1, 0, 0, 0);
}

// False when the registers hold no real date, with the outputs untouched. The masks drop the bits
// that share a register with the hour, weekday, day and month; the weekday counts from 1 to 7.
bool ClockChip::GetTime(int* year, int* month, int* day, int* hour, int* minute, int* second,
                        int* weekday) {
  Tick();
  const uint8_t s = regs_[1], mi = regs_[2], h = regs_[3] & 0x3F, wd = regs_[4] & 7, d = regs_[5] & 0x3F,
                mo = regs_[6] & 0x1F, y = regs_[7];
  if (!ValidBcd(s) || !ValidBcd(mi) || !ValidBcd(h) || !ValidBcd(d) || !ValidBcd(mo) || !ValidBcd(y))
    return false;
  const int yy = 2000 + FromBcd(y), mm = FromBcd(mo), dd = FromBcd(d);
  if (FromBcd(s) > 59 || FromBcd(mi) > 59 || FromBcd(h) > 23 || mm < 1 || mm > 12 || dd < 1 ||
      dd > DaysInMonth(yy, mm) || wd < 1)
    return false;
  *year = yy;
  *month = mm;
  *day = dd;
  *hour = FromBcd(h);
  *minute = FromBcd(mi);
  *second = FromBcd(s);
  *weekday = wd;
  return true;
}

// Brings the registers up to the present by whole seconds. Nothing runs in the background, so
// register accesses call this first.
void ClockChip::Tick() {
  const uint64_t now = time_->NowUs();
  if (now < secondStartUs_ + kSecondUs) return;
  const uint64_t seconds = (now - secondStartUs_) / kSecondUs;
  // Only whole seconds are used up: after 2.5 s the clock moves by 2 and the half second stays for
  // the next call. This comes before the validity checks, so time spent with an invalid date is
  // not added once the date becomes valid.
  secondStartUs_ += seconds * kSecondUs;
  // Registers that hold no valid date stand still.
  const uint8_t s = regs_[1], mi = regs_[2], h = regs_[3] & 0x3F, d = regs_[5] & 0x3F, mo = regs_[6] & 0x1F,
                y = regs_[7];
  const int wd = regs_[4] & 7;
  if (!ValidBcd(s) || !ValidBcd(mi) || !ValidBcd(h) || !ValidBcd(d) || !ValidBcd(mo) || !ValidBcd(y))
    return;
  const int yy = 2000 + FromBcd(y), mm = FromBcd(mo), dd = FromBcd(d);
  if (FromBcd(s) > 59 || FromBcd(mi) > 59 || FromBcd(h) > 23 || mm < 1 || mm > 12 || dd < 1 ||
      dd > DaysInMonth(yy, mm) || wd < 1)
    return;
  const int64_t days0 = DaysFromCivil(yy, mm, dd);
  int64_t t = days0 * 86400 + FromBcd(h) * 3600 + FromBcd(mi) * 60 + FromBcd(s) +
              static_cast<int64_t>(seconds);
  const int64_t days = t / 86400;
  t %= 86400;
  int ny, nm, nd;
  CivilFromDays(days, &ny, &nm, &nd);
  // The chip stores two year digits, so the year after 2099 is 2000 again.
  if (ny > 2099) ny = 2000 + (ny - 2000) % 100;
  regs_[1] = ToBcd(static_cast<int>(t % 60));
  regs_[2] = ToBcd(static_cast<int>(t / 60 % 60));
  // The bits above the digits are written back unchanged here and in the weekday, day and month,
  // so a carry does not erase them.
  regs_[3] = static_cast<uint8_t>((regs_[3] & 0xC0) | ToBcd(static_cast<int>(t / 3600)));
  // Advances by the days passed and wraps within 1 to 7: from 7, one day later is (6 + 1) % 7 + 1
  // = 1. It follows the stored weekday and is not recomputed from the date.
  regs_[4] = static_cast<uint8_t>((regs_[4] & 0xF8) | ((wd - 1 + (days - days0)) % 7 + 1));
  regs_[5] = static_cast<uint8_t>((regs_[5] & 0xC0) | ToBcd(nd));
  regs_[6] = static_cast<uint8_t>((regs_[6] & 0xE0) | ToBcd(nm));
  regs_[7] = ToBcd(ny - 2000);
}

uint8_t ClockChip::Register(int index) {
  Tick();
  index &= 0xF;
  // Hundredths are computed from the time since the second began, not stored: 370000 us reads as
  // 0x37. Tick has just run, so less than a second remains.
  if (index == 0) return ToBcd(static_cast<int>((time_->NowUs() - secondStartUs_) / 10'000 % 100));
  return regs_[index];
}

// Tick runs first so that time already passed counts against the old contents and not the new
// value.
void ClockChip::SetRegister(int index, uint8_t value) {
  Tick();
  index &= 0xF;
  regs_[index] = value;
  // Writing the seconds starts a fresh second, so the next carry is a full second away.
  if (index == 1) secondStartUs_ = time_->NowUs();
  if (index == 12) {
    // The watchdog runs only with both low bits set, and any other value turns it off. Writing 3
    // again restarts the countdown.
    watchdogEnabled_ = (value & 3) == 3;
    if (watchdogEnabled_) lastServeUs_ = time_->NowUs();
  }
}

void ClockChip::SetTime(int year, int month, int day, int hour, int minute, int second) {
  const int64_t days = DaysFromCivil(year, month, day);
  // Adding 11 keeps the sum positive for dates before 1970: day -1 gives 10 % 7 = 3, a Wednesday.
  const int weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday (wday 4)
  regs_[0] = 0;
  regs_[2] = ToBcd(minute);
  regs_[3] = ToBcd(hour);
  regs_[4] = static_cast<uint8_t>(weekday + 1);
  regs_[5] = ToBcd(day);
  regs_[6] = ToBcd(month);
  regs_[7] = ToBcd(year % 100);
  SetRegister(1, ToBcd(second));
}

// After a write start the next byte is the register pointer. A read start leaves the pointer
// alone, so reading goes on from where it was set.
void ClockChip::Start(bool read) {
  if (!read) pointerNext_ = true;
}

bool ClockChip::WriteByte(uint8_t byte) {
  if (pointerNext_) {
    pointer_ = byte & 0xF;
    pointerNext_ = false;
    return true;
  }
  SetRegister(pointer_, byte);
  pointer_ = (pointer_ + 1) & 0xF;
  return true;
}

uint8_t ClockChip::ReadByte() {
  pointerNext_ = false;
  const uint8_t value = Register(pointer_);
  // Reading register 9 serves the watchdog, also when a longer read merely passes through it: two
  // bytes from register 8 are enough. The read is counted even while the watchdog is off.
  if (pointer_ == 9) {
    ++serves_;
    if (watchdogEnabled_) lastServeUs_ = time_->NowUs();
  }
  pointer_ = (pointer_ + 1) & 0xF;
  return value;
}

// Zero means off as well as run out, so a caller that must tell them apart has to look at
// watchdogEnabled_ too, as Poll does.
uint64_t ClockChip::WatchdogRemainingUs() {
  if (!watchdogEnabled_) return 0;
  const uint64_t elapsed = time_->NowUs() - lastServeUs_;
  return elapsed >= watchdogTimeoutUs ? 0 : watchdogTimeoutUs - elapsed;
}

// Expiry is noticed only when this is called. With force it fires even if the watchdog is off.
void ClockChip::Poll(bool force) {
  if (!force && !(watchdogEnabled_ && WatchdogRemainingUs() == 0)) return;
  // Turned off before the callback so that one expiry fires once; it runs again only after
  // register 12 is written.
  watchdogEnabled_ = false;
  ++expiries_;
  if (onExpiry) onExpiry();
}

// ---------------------------------------------------------------- temperature sensor

void TemperatureSensor::Start(bool read) {
  // Each start begins again at the high byte. Only reads that start at register 0, the
  // temperature, are counted.
  byteIndex_ = 0;
  if (!read)
    pointerNext_ = true;
  else if (pointer_ == 0)
    ++reads_;
}

bool TemperatureSensor::WriteByte(uint8_t byte) {
  if (pointerNext_) {
    pointer_ = byte & 3;
    pointerNext_ = false;
    byteIndex_ = 0;
    return true;
  }
  // Register 1 holds one byte and the first one counts. Registers 2 and 3 take two, high byte
  // first: 0x02, 0x4B, 0x00 stores 0x4B00 in register 2. Further bytes, and writes to register 0,
  // are accepted but change nothing.
  if (pointer_ == 1) {
    if (byteIndex_ == 0) regs_[1] = byte;
  } else if (pointer_ != 0 && byteIndex_ < 2) {
    regs_[pointer_] = byteIndex_ == 0 ? static_cast<uint16_t>((byte << 8) | (regs_[pointer_] & 0xFF))
                                      : static_cast<uint16_t>((regs_[pointer_] & 0xFF00) | byte);
  }
  ++byteIndex_;
  return true;
}

// The pointer does not move, so a long read repeats the same register: high and low byte in turn,
// or the single byte of register 1.
uint8_t TemperatureSensor::ReadByte() {
  pointerNext_ = false;
  uint8_t value;
  if (pointer_ == 1)
    value = static_cast<uint8_t>(regs_[1]);
  else
    value = static_cast<uint8_t>(byteIndex_ % 2 == 0 ? regs_[pointer_] >> 8 : regs_[pointer_] & 0xFF);
  ++byteIndex_;
  return value;
}

void TemperatureSensor::SetTemperature(double celsius) {
  // The register counts sixteenths of a degree in its upper 12 bits, limited to -55 to 125
  // degrees. 25.0625 becomes 401 sixteenths, stored as 0x1910; -55 becomes 0xC900.
  long sixteenths = std::lround(celsius * 16.0);
  if (sixteenths < -55 * 16) sixteenths = -55 * 16;
  if (sixteenths > 125 * 16) sixteenths = 125 * 16;
  regs_[0] = static_cast<uint16_t>(static_cast<int16_t>(sixteenths * 16));
}

}  // namespace gn5sim
