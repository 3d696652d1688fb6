// gn5remcom: the program frame, the pass over the remote modules and the
// pollers of the input, relay output, ground monitor and float current
// sensor modules.
#pragma once
#include <cstdint>

#include "BusMessage.h"
#include "RemoteModules.h"
#include "RemoteObjects.h"

constexpr const char* kRemcomVersion = "1.43";

constexpr int kAlreadyInState = 108;  // Enable/Disable of a module already so

// ------------------------------------------------------------ program frame

// Start-up up to the polling loop, one turn of the loop, and the whole
// program (the thin main calls it).
int RemComStart();
// One turn: false once shutdownRequest asks the program to stop.
bool RemComLoopTurn();
int Gn5RemCom(int argc, char** argv);
void SignalInit();
void mysighandler(int signal);
void RBusLedTest();
void RemSystemInit();
// The blocked-turn counter of the polling hand-over and the pass counter.
uint32_t RemBlockedTurns();
void ResetRemComProgramState();

// ------------------------------------------------------------ the pass

void RemSystemTask();
void HandleHighPriorityDevices();
void RimTest();
void RomTest();
uint8_t RemAlarmStatus();
int CheckUnitAlarms(uint16_t entity);
void Equalize(uint16_t string, uint16_t jar);
// The draws of discovery and the production tests (0 .. 2^31 - 1); tests
// replace the generator.
uint32_t RemRandom();
void SetRemRandom(uint32_t (*generator)());
// A draw that passes one turn in ten: discovery's, and the production tests'.
bool OneTurnInTen();
bool TestTurn();

void RimPoll(int n);
void RomPoll(int n);
void UgmPoll(int n);
void FcsPoll(int n);
// One scheduling step of Modbus interface module n (1 to 4) and its packs.
int MbiPoll(int n);
// The ground monitor's trouble hint (0 none, 1 negative side, 2 positive
// side, 11 string voltage) from its terminals, 0.1 V; `expected` and
// `tolerance` apply when the string is known.
uint16_t UgmHint(int16_t negative, int16_t positive, bool stringKnown, int32_t expected, int32_t tolerance);
// A reset request to a relay output module.
Message* RomReset(uint16_t port, uint8_t address);

int EnableRIM(uint16_t entity);
int DisableRIM(uint16_t entity);
int EnableROM(uint16_t entity);
int DisableROM(uint16_t entity);
int EnableUGM(uint16_t entity);
int DisableUGM(uint16_t entity);

// ------------------------------------------------------------ shared poll steps

struct ModuleRows {
  uint16_t entity;  // row of the entity (and its status record)
  uint16_t unit;
};

void ModulePlace(const ModuleKindRule& rule, int n, uint16_t* port, uint8_t* address);
// Rows of the module's entity and unit (32766 where missing).
ModuleRows FindModuleRows(uint16_t entity);
VtlRaUnitTableDefinations* UnitRecord(uint16_t unitRow);
VtlEntityStatusTableDefinations* EntityStatus(uint16_t entityRow);
// Step 2 of every poller: false (after a 10 ms pause) while the module is
// not due; otherwise the poll time is stamped.
bool ModuleDue(const ModuleKindRule& rule, VtlRaUnitTableDefinations* unit);
// The exchange of every module poll, probe and production test
// (TxToAndRxFromRemote); tests and fuzzing put scripted modules in its place.
// Null restores the link.
using ModuleExchange = Message* (*)(uint16_t port, uint8_t address, uint8_t type, uint8_t control, uint8_t aux,
                                    uint8_t showErrors);
void SetModuleExchange(ModuleExchange exchange);
// 0 when a reply is the polled module's own and holds every field its kind
// reads: no link error, start byte, length and sum, the address polled, the
// kind's type byte and at least the kind's reply length; else the code of
// the first check that failed (a short reply is never read from the cleared
// rest of the buffer).
int32_t CheckModuleReply(const ModuleKindRule& rule, const Message* reply, uint8_t address);
// A poll of a module of `rule`'s kind whose reply is checked as above; a
// refused reply leaves its code in error (reported when showErrors is 1).
Message* PollModule(const ModuleKindRule& rule, uint16_t port, uint8_t address, uint8_t control, uint8_t aux,
                    uint8_t showErrors);
// Step 3: the one-in-ten discovery probe with control 0 and aux 0; the reply
// when it passed every check, else null.
Message* ProbeModule(const ModuleKindRule& rule, int n);
// Counting of a poll and of a failed one (the unit's counters saturate at
// the same cap, so that errors never exceed polls).
void CountPoll(const ModuleKindRule& rule, VtlRaUnitTableDefinations* unit);
void CountFailure(const ModuleKindRule& rule, VtlRaUnitTableDefinations* unit, VtlEntityStatusTableDefinations* status);
// A good poll: sequential errors 0, communicating, revisions from bytes 4, 5.
void CountSuccess(uint16_t entityRow, const Message* reply);
// The revision texts "%d.%d" of reply bytes 4 and 5 alone.
void StoreRevisions(uint16_t entityRow, const Message* reply);
// Temperature (bytes 7-8) and humidity (9-10), and the AC voltage at
// `acByte` unless it is 0.
void StoreUnitEnvironment(VtlRaUnitTableDefinations* unit, const uint8_t* reply, int acByte);
uint16_t HumidityFromCount(uint16_t count);
uint16_t ReplyWord(const uint8_t* reply, int at);
// The unit's properties (temperature, humidity, AC voltage as the kind has
// them) and the entity's two status properties, ORed into `summary`.
uint8_t UnitSeverity(const ModuleRows& rows, uint8_t summary);
bool UnitNominal(uint16_t unitRow);
