// What the client transactions do with a received message before it is
// processed: a response stops the retransmission of its request (and a 401
// or 407 challenge is answered once with the request's credentials), an ACK
// stops the retransmission of the INVITE answer it acknowledges, and a
// repeated request gets the response already sent once more instead of
// being processed again; a repeated REGISTER or SUBSCRIBE whose binding
// still waits for the control half is absorbed (its answer comes then).
//
// Server timer thread, under srv_run_mutex.
#pragma once

#include "core/str.h"
#include "sip/pending_packets.h"
#include "sip/sip_message.h"

// True when the received message was dealt with by its transaction and is
// to be dropped: a repeated request answered again, a provisional response
// below 180, a late response to an older request (a failed INVITE's answer
// is acknowledged), a repeated INVITE answer whose ACK was sent again, or a
// challenge answered, or a repeated REGISTER or SUBSCRIBE still in progress.
// The transport argument is not used.
bool message_repetition(sip_message& message, const str& transport);

// Sends the request of the packet again with credentials for the 4xx
// challenge of the response: once per request, only when it carries
// credentials, to the same next hop and with the dialog's next CSeq.  An
// INVITE's challenge is acknowledged first.  True when it was sent.
bool resend_with_credentials(const sip_message& response, const packet_handle& packet);
