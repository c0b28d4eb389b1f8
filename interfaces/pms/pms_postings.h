// What the PBX posts to a domain's PMS: the charge of a finished outside
// call of a room, a room-status code entered at the room's phone, and a
// change of a room's DND state, each as a UHLL message (sequence number
// 9999, a fresh transaction number) or a link record, as the link speaks.
// Each kind is off for a domain whose column "uhll_call_charge",
// "uhll_maid_code" or "uhll_dnd" is exactly "false".  Nothing is repeated
// when the PMS does not acknowledge.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "core/time_zone.h"

struct pms_link;

// The dialled number as stored with the call ("+" for global form), the
// charge text (may be empty), the room's account name, the start in the
// domain's time zone and the duration in seconds.
void pms_post_call_charge(pms_link& link, const str& number, const str& charge, const str& room,
                          const local_time& start, int32_t duration);
// The status code as decimal text.
void pms_send_room_status(pms_link& link, const str& room, const str& status);
// "1" for DND on, anything else for off.
void pms_send_dnd(pms_link& link, const str& room, const str& state);

// The same for the domain's link, for the slots of the lower folders;
// nothing (false for the charge) when the domain has no link.
bool pms_domain_call_charge(int32_t domain, const str& number, const str& charge, const str& room,
                            const local_time& start, int32_t duration);
void pms_domain_room_status(int32_t domain, const str& room, const str& status);
void pms_domain_dnd(int32_t domain, const str& room, const str& state);
