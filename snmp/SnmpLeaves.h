// Leaf routines that serve one field of a shared record, and the index
// handling that finds a table's row for a request's instance arcs.
#pragma once
#include <cstdint>
#include <ctime>

#include "BatteryObjects.h"
#include "IndexTable.h"
#include "SnmpEngine.h"

bool IsGetNext(const snmp_context* ctx);
bool IsSet(const snmp_context* ctx);
// A SET's action pass (not the validation pass).
bool IsSetAction(const snmp_context* ctx);

// 16-bit signed places; 32100 has no reading. A range of max == min is
// read-only.
int HandleInteger(snmp_context* ctx, int16_t* place, int32_t maximum, int32_t minimum);
int HandleFarInteger(snmp_context* ctx, int16_t* place, int32_t maximum, int32_t minimum);
int HandleIntegerRO(snmp_context* ctx, const int16_t* place);
// The same for an unsigned 16-bit place: read 0 to 65535 (32100 no reading).
int HandleUnsignedInteger(snmp_context* ctx, uint16_t* place, int32_t maximum, int32_t minimum);
int HandleUnsignedIntegerRO(snmp_context* ctx, const uint16_t* place);
// 32-bit places; 0x7FFFFFF8 has no reading; a write asks for the settings save.
int Handle4ByteInteger(snmp_context* ctx, int32_t* place, int32_t maximum, int32_t minimum);
int HandleFarLongInteger(snmp_context* ctx, int32_t* place, int32_t maximum, int32_t minimum);
int Handle4ByteIntegerRO(snmp_context* ctx, const int32_t* place);
// Unsigned 8-bit places; 250 has no reading; a write asks for the settings save.
int HandleIntegerFromChar(snmp_context* ctx, uint8_t* place, int32_t maximum, int32_t minimum);
int HandleIntegerFromCharRO(snmp_context* ctx, const uint8_t* place);
// A text place of at least maximumLength + 1 bytes. GET answers fixedLength
// bytes, or up to the terminator (at most 32) when it is 0. SET refuses a
// longer text, control characters and, when maximumFirstByte is not 0, a
// first byte above it (badValue); a maximum length of 0 is read-only. The
// text written is always terminated.
int HandleString(snmp_context* ctx, char* place, uint16_t maximumLength, uint16_t fixedLength,
                 uint8_t maximumFirstByte);
int HandleStringRO(snmp_context* ctx, const char* place);
// The 8-byte DateAndTime of the local day of `posixTime` (time of day 0).
int HandleDateRO(snmp_context* ctx, time_t posixTime);
// An 8-byte DateAndTime of a broken-down local time.
int HandleDateAndTimeRO(snmp_context* ctx, const struct tm* local);
// OBJECT IDENTIFIER of `arcs` (length first).
int OIDleafValue(snmp_context* ctx, const uint16_t* arcs);
// A plain INTEGER answer; read-only.
int HandleConstantInteger(snmp_context* ctx, int32_t value);

// Plain reads with the global context's conventions.
int snmp_leaf_CharRO(snmp_context* ctx, const uint8_t* place);
int snmp_leaf_FarInteger(snmp_context* ctx, const int16_t* place);
int snmp_leaf_String(snmp_context* ctx, const char* place);

// ------------------------------------------------------------------ indexes

// Instance arcs of an index table's row: the integer indexes, or an OID key
// with its length first. Answers the count.
int RowInstance(IndexColumn* table, uint16_t row, uint16_t* arcs);

// The row whose instance is exactly `arcs`, or 32766.
uint16_t RowNamed(IndexColumn* table, const uint16_t* arcs, int length);
// The row whose instance is the smallest one strictly greater than `arcs`
// (any row for an empty instance), or 32766.
uint16_t RowAfter(IndexColumn* table, const uint16_t* arcs, int length);

// Finds the row of a request (exact for GET and SET, the next for GETNEXT)
// and writes its instance after `position`. 32766 when there is none.
uint16_t HandleIntegerIndex(snmp_context* ctx, IndexColumn* table, uint16_t position);
uint16_t HandleOIDorStringIndex(snmp_context* ctx, IndexColumn* table, uint16_t position);
// Scalars served by a handler: 0 when instance 0 is to be served, 6 when a
// GETNEXT moves on, 2 when a GET or SET names another instance.
int HandleScalarGetNext(snmp_context* ctx, uint16_t position);
// Writes an OID's length and arcs at `position`; with extra < 100 the OID
// ends that many arcs after them. Answers the length plus one.
int CopyOIDtoOp(snmp_context* ctx, const OID* oid, uint16_t position, int extra);
