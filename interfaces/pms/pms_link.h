// The link of a domain to a hotel property-management system (PMS): one
// outbound TCP connection per domain, to the address that the domain's
// administrator set (`uhll_adr`: a numeric IPv4 address or a bracketed IPv6
// address, a colon and the port; names are not resolved, and nothing
// connects while the address is empty).
//
// Two message variants share the link: "gcpabx" in `uhll_type` selects
// pipe-delimited link records, anything else UHLL messages.  The main loop
// polls the links (`pms_poll_row`), hands every read to `pms_on_input`,
// which cuts frames and passes each to the variant's reader, and reports
// the end of the stream to `pms_on_closed`.  Each link has one timer: the
// refresh (a CR LF frame 30 s after the last send) or, after the PMS closed
// the connection, the reconnect (60 s); a send on a closed link reconnects
// at once.  Timers carry the domain id and look the link up again, doing
// nothing when it is gone.
//
// Every log line is of category BILL, for the link's domain.  Control half
// only, under ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"
#include "core/time_zone.h"
#include "core/timer.h"
#include "net/tcp_socket.h"
#include "system/control_loop.h"

struct pms_link {
    tcp_socket socket;
    int32_t domain = 0;
    str address;    // host, colon, port
    str input;      // received bytes not yet cut into frames
    str dmm;        // the domain's DMM code for UHLL headers
    str variant;    // the domain's "uhll_type"
    timeout timer;  // the reconnect or the refresh

    bool link_records() const { return variant == "gcpabx"; }
};

constexpr int32_t pms_reconnect_s = 60;
constexpr int32_t pms_refresh_s = 30;

// By domain id.
std::map<int32_t, pms_link>& pms_links();
// The domain's link, or null.
pms_link* find_pms_link(int32_t domain);

// At start: connects every domain whose "uhll_adr" is set.
void pms_connect_all();
// Creates or updates the domain's link and starts a new connection; nothing
// for domain 0.
void pms_connect(int32_t domain, const str& address, const str& dmm, const str& variant);
// Closes and removes the domain's link.
void pms_disconnect(int32_t domain);

// One UHLL frame (with check byte); reconnects first when closed.
void pms_send(pms_link& link, const str& text);
// One link-record frame; on a closed link it reconnects (which sends the
// link start first) and queues the record behind it.
void pms_send_record(pms_link& link, const str& record);

// A date and a time in the link's variant: YYMMDD and HHMMSS for link
// records, M/D/YYYY and H:M:S without leading zeros for UHLL.
struct pms_date_time_text {
    str date;
    str time;
};
pms_date_time_text pms_date_time(const pms_link& link, const local_time& t);
// Now in the time zone of the link's domain.
local_time pms_local_now(const pms_link& link);

// The main loop's side of the links.
void pms_on_input(int32_t domain, const str& bytes);
void pms_on_closed(int32_t domain);
poll_source_row pms_poll_row();
// Names the timer callbacks in the callback statistics.
void name_pms_callbacks();
