// The control half's commands for requests in a call port's dialog: REFER
// (56), the answer (39) and progress NOTIFYs (40) of a received REFER, INFO
// (59), advice of charge (51) and the desk phone's talk/hold NOTIFY (54).
// Item 19 names the port (`lookup_index`); a reference that names no port
// ends the command (39, 40 and 54 log it).  The requests continue as client
// transactions; their answers arrive later, never inside the handler.
//
// Server timer thread, under srv_run_mutex (the dispatcher checks it).
#pragma once

#include "core/str.h"

// 56: 19, 144 the Refer-To target.  With 115 naming a registrar binding,
// the REFER goes outside any dialog to that binding's contact instead, From
// and To item 57.
void soap_send_refer(const str& payload);
// 39: 19, 36 CSeq number of the received REFER, 26 status (200 when
// absent), 51 reason.
void soap_refer_response(const str& payload);
// 40: 19, 15 a SIP message whose body reports the transfer's progress.
void soap_refer_notify(const str& payload);
// 59: 19, 149 content type, 15 body.
void soap_send_info(const str& payload);
// 51: 19, 8 the advice-of-charge XML.
void soap_send_aoc(const str& payload);
// 54: 19, 49 the event ("talk", "hold").
void soap_send_notify_talk(const str& payload);
