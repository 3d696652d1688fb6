// Which master record serves which peer. A record whose address is set
// serves that address; the default records ("0.0.0.0") are bound one per
// peer address, the first free one to a new address, so that masters on
// different hosts each have their own record and each get every event. A
// record stays in use (events wait for its confirmation) while a connection
// serves it and for a while after its last one ended, so that a master that
// reconnects gets what it missed.
#pragma once
#include <cstdint>
#include <string>

constexpr int kNoMaster = -1;

// The record for a new connection from `peer` (dotted IPv4), now bound to
// it and to connection `connectionId`: the record set to that address, else
// the default record already bound to it, else a free default record, else
// the default record whose master left longest ago (its events start
// afresh for the new master). kNoMaster when every record is taken or none
// accepts the peer. `*replaced` gets the connection the record served until
// now (-1: none), which the caller ends.
int Dnp3BindMaster(const std::string& peer, int connectionId, int* replaced);
// Connection `connectionId` of the record ended; when it is still the
// record's connection, what it was sent and did not confirm is ready for
// the record's master again.
void Dnp3ConnectionEnded(int master, int connectionId);
// Whether `peer` is a configured master's address: a record's own address,
// or the address a default record is bound to.
bool Dnp3IsMasterAddress(const std::string& peer);
// The records in use, bit m for record m.
uint8_t Dnp3MastersInUse();
// How long a record stays in use after its last connection ended.
void SetDnp3MasterHoldMs(uint32_t ms);
// Every record unbound (tests, and a fresh start of the bindings).
void Dnp3ForgetBindings();
