// The SIP packet log: which SIP packets reach the global log and the
// domains' logs, and the copies that go to a call port's packet capture.
//
// SIP traffic is what the system can log most of, so it is filtered by kind
// (REGISTER; SUBSCRIBE and NOTIFY; packets of a call port; the rest), by
// peer address (a watch list) and by domain before a line is formatted.
// All lines go to category PACKETS at level 5 with the packet as the
// line's second text.
//
// Globally the four switches log_sip_register, log_sip_subnot,
// log_sip_dialog and log_sip_other ("false" is off, anything else on) and
// the watch list log_sip_watchlist decide.  A domain decides with its own
// `sip_log_filter`, made from the "log_level" text of its row in "domains"
// the first time one of its packets is tested, and kept until its log
// settings are applied again (`erase_sip_log_filter`).  An INVITE or
// CANCEL without a call port counts as "other" globally but as "dialog" for
// a domain.
//
// `sip_log_filter`, `sip_log_category` and `sip_watchlist` keep no shared
// state and serve both halves (the server half keeps its own map of
// filters and its own watch list).  Everything else here is the control
// half's and runs under ctrl_run_mutex: the filter cache, the watch list
// cache and the senders' logging.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "core/str.h"
#include "net/ip_adr.h"

// A call-port index from 0 to 1023 names a call port; the senders pass
// 65536 for a packet without one.
constexpr int32_t no_call_port = 65536;
inline bool is_call_port_index(int32_t index) { return index >= 0 && index < 1024; }

// One domain's choice of packets.
struct sip_log_filter {
    bool regs = false;    // REGISTER
    bool subnot = false;  // SUBSCRIBE and NOTIFY
    bool dialog = false;  // INVITE, CANCEL and every packet of a call port
    bool other = false;   // everything else
    std::set<str> watch;  // address bytes (4 or 16) whose packets are always wanted

    // The flag that the packet's kind selects (methods compare exactly, in
    // upper case), or else whether the peer's address is watched.
    bool wants(const str& method, const ip_adr& peer, int32_t index) const;
};

// A filter from a domain's filter text: blank-separated items "name=value";
// "regs", "subnot", "dialog" and "other" are on exactly for "true";
// "watchlist" is form-encoded, decoded to blank-separated addresses (IPv4 or
// IPv6; other words are skipped).  Later flags override earlier ones;
// watched addresses accumulate; other names are ignored.
void sip_log_category(sip_log_filter& filter, const str& text);

// The addresses of a log_sip_watchlist text, split again only when the
// text changed (words that are host names are skipped).  Each half keeps
// its own under its own lock.
class sip_watchlist {
public:
    // Whether the address bytes are among the addresses of `text`.
    bool contains(const str& text, const str& address);

private:
    str text_;                    // the text as last split
    std::vector<str> addresses_;  // its addresses as bytes
};

// Whether the address bytes are on the setting log_sip_watchlist (the
// control half's reading; the list is split again whenever the setting's
// text changed).
bool on_sip_watchlist(const str& address);

// Logs one packet that the control half sent: to the call port's capture
// (index 0 to 1023), to the global log and to the domain's log as the
// switches and filters say.  A packet that is blank after trimming is
// neither captured nor logged.  `direction` is "Tx" at every sender.
void log_sip_packet(int32_t domain, int32_t index, const str& packet, const str& method, const char* direction,
                    const ip_adr& local, const ip_adr& peer);
// Writes an incoming call's first packet to its domain's log when the
// domain's filter wants an INVITE from the peer; no level test of its own.
void log_sip_rx_to_domain(int32_t domain, int32_t index, const ip_adr& peer, const str& packet);
// Forgets the domain's cached filter; its next packet reads the domain's
// filter text again.  The application of a domain's log settings calls it.
void erase_sip_log_filter(int32_t domain);
