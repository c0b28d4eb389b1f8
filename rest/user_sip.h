// /rest/user/{account}/sip: a REST client has the SIP server process a SIP
// request as if the user's phone had sent it over TCP, and gets the final
// response back as the HTTP answer (a JSON string of the whole SIP text).
//
// The request enters the server half as a packet received on the client's
// own HTTP connection, whose peer name is "rest:" and the connection id;
// the server half's packets for that name come back through
// `send_sip_to_rest_client`.  The registrar lets that connection register
// the account it is logged in as without further authentication, so the
// text must be a SIP request whose From names the account (the user one of
// its names, the host one of its domain's names): another From answers 403
// "Permission Denied", a text that is no SIP request 400 "Bad Request", and
// nothing is posted.
//
// A synchronous POST waits for the first final response of its connection;
// later final responses (a retransmitted 200, another fork's answer) find
// no request waiting and are dropped, as are requests and provisional
// responses.  An ACK, which SIP never answers, gets an empty 200 at once.
// With the query parameter "async" the answer is an empty 200 at once and
// every SIP packet for the connection is dropped from then on; the mark
// goes with the connection.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"

struct http_request;

void rest_user_sip(http_request& connection, int32_t account, const str& method, const str& body, const str& query);
// A packet of the server half for "rest:CONNECTION" (the printer's items).
void send_sip_to_rest_client(int32_t domain, int32_t index, int32_t connection, const str& items,
                             const str& media_port);
// Connections marked asynchronous, with the "async" text they gave.
std::map<int32_t, str>& rest_async_sip_connections();
// A connection closed: its mark goes.
void forget_async_sip_connection(int32_t connection);
