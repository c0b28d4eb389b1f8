// The server half's registrar as the receive path needs it: the Call-IDs
// of the registrations bound to a connection, the domain of an entry, and
// the removal of a registration.
//
// Stand-in for the server-side registrar with its bindings and connection index.
// It keeps only the connection index and the domain of each entry; the
// registration code binds entries with `registrar_bind_connection`.
//
// One process-wide table of the server half, under srv_run_mutex.
#pragma once

#include <cstdint>
#include <set>

#include "core/str.h"
#include "sip/name_addr.h"
#include "sip/sip_message.h"

// Notes that the registration with the Call-ID, of the domain, arrived over
// the connection-index key ("tls:192.0.2.10:5061").
void registrar_bind_connection(const str& key, const str& call_id, int32_t domain);
// The Call-IDs listed under the key, in order.
std::set<str> registrar_call_ids_on(const str& key);
// True when the registrar holds an entry for the Call-ID; `domain` receives
// its domain id.
bool registrar_entry(const str& call_id, int32_t& domain);
// Removes the registration and its index entries; nothing when absent.
void remove_registration(const str& call_id);

// What inbound request processing reads of an entry: whether it was
// accepted, its domain, its address-of-record and the count of requests it
// still accepts without a new digest challenge.
struct registrar_entry_state {
    bool active = false;
    int32_t domain = 0;
    name_addr aor;
    int32_t remaining = 0;
};
// False when the registrar holds no entry for the Call-ID (the stand-in
// holds no accepted entries).
bool registrar_entry_state_of(const str& call_id, registrar_entry_state& out);
// The Call-ID of the registration through which the request came (the same
// transport, address and port, the From's address-of-record); empty when
// none (the stand-in knows none).
str registration_of_sender(const sip_message& request);
