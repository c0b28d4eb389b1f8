// The two hash rules of the SIP stack: the local To tag given to a request
// that opens a dialog here, and the key of the Via branch of every request
// and response the server half sends.
//
// Both are hashes rather than random values on purpose: a retransmitted
// request gets the same tag again, and two sends of one transaction (an
// INVITE, its CANCEL, the ACK of a non-2xx answer) get the same branch.
// Pure functions of the message; any thread.
#pragma once

#include "core/str.h"
#include "sip/sip_message.h"

// Sets the To tag to the first 10 hex digits of the MD5 of the request URI's
// text, a blank and the Call-ID.
void make_local_tag(sip_message& message);
// 32 lower-case hex digits: the MD5 of the Call-ID, a blank, the branch of
// the top Via and a blank (when that branch is not empty), the CSeq number
// and the method ("INVITE" when `cancel_of_invite` is set), the number and
// method not separated.
str branch_key(const sip_message& message);
