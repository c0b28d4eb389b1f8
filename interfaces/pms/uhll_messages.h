// UHLL messages: a 15-character header (type, DMM code, "00", transaction
// and sequence number) and numbered fields (three-digit id, three-digit
// length, value), each message in one framed frame with check byte.
//
// Every received message but an acknowledgement (45, 46) is acknowledged
// with a type-45 message carrying its transaction and sequence numbers
// before its handler acts.  The handlers change the rooms' accounts
// (pms_guest_events.h), switch DND and set the audio language; the other
// known types are only logged.
//
// Outside input: a field list ends at the first field whose id or length
// is not three decimal digits, so a walk over a list always moves forward;
// a value cut short by the end of the text is taken as it is.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct pms_link;

// The header; a DMM code other than three characters gives "zel" (logged).
str pms_header(const pms_link& link, int32_t type, int32_t transaction, int32_t sequence);
// The transaction numbers of the messages the PBX originates, shared by all
// links: 1 to 9999, then 1 again.
int32_t pms_next_transaction();
// One encoded field; the length is the value's byte count.
str pms_field(int32_t id, const str& value);
// Takes the first field off the list; false (and the list emptied) when
// the list holds no further field.
bool pms_next_field(str& list, int32_t& id, str& value);
// The fields for the log: " Name=value" (or " id=value") and CR LF each.
str pms_fields_text(const str& list);

// One received message text.
void pms_receive(pms_link& link, const str& text);
