// Which master record serves which connection. A record whose address is
// set serves that address; the default records ("0.0.0.0") are bound one per
// peer address (and master link address), the first free one to a new
// address, so that masters on different hosts each have their own record and
// each get every event. A connection is bound with its first valid frame, so
// that connections that say nothing hold no record. A record stays in use
// (events wait for its confirmation) while a connection serves it and for a
// while after its last one ended, so that a master that reconnects gets what
// it missed.
#pragma once
#include <cstdint>
#include <string>

constexpr int kNoMaster = -1;
// A connection accepted after this one holds the record: the newest wins.
constexpr int kSuperseded = -2;
// Records would accept the peer, but each is held by another master's
// connection.
constexpr int kNoRecordFree = -3;

// The record for connection `connectionId` (numbered in accept order) from
// `peer` (dotted IPv4), whose first valid frame came from master link address
// `source`; now bound to it: the first record set to that address, else the
// default record of that link address already bound to the peer, else a free
// one, else the one whose master left longest ago (its events start afresh
// for the new master). kNoMaster when no record accepts the peer and source,
// kNoRecordFree or kSuperseded (above). `*replaced` gets the connection the
// record served until now (-1: none), which the caller ends.
int Dnp3BindMaster(const std::string& peer, int connectionId, int* replaced, uint16_t source = 0);
// Connection `connectionId` of the record ended; when it is still the
// record's connection, what it was sent and did not confirm is ready for
// the record's master again.
void Dnp3ConnectionEnded(int master, int connectionId);
// Whether a record may serve `peer`: one set to its address, or a default one.
bool Dnp3MayServe(const std::string& peer);
// The records in use, bit m for record m.
uint8_t Dnp3MastersInUse();
// How long a record stays in use after its last connection ended.
void SetDnp3MasterHoldMs(uint32_t ms);
// Every record unbound (tests, and a fresh start of the bindings).
void Dnp3ForgetBindings();
