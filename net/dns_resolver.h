// The server half's DNS client and its cache: `dns_resolver`, one global
// object (`server_dns_resolver`).
//
// Users never receive an answer directly.  They look in the cache first and,
// when it knows nothing, start a request whose callback looks again:
//
//   str target = r.dns_canonical_name(name);
//   if (!r.cache_lookup(target, type, out, false))
//       r.request_dns(target, type, callback_argument(retry_fn, key, requester));
//
// A true lookup with an empty `out` means the name is known not to resolve
// (a negative entry, or a CNAME chain too long to follow); false means that
// nothing is known yet.  Every request ends with a cache entry for its name
// and type or for the CNAME that the answer gave, so a caller that repeats
// the two steps from its callback always makes progress.
//
// Queries and answers (RFC 1035 over UDP):
//  - A request sends one query to the current server, then resends it to
//    every server of the host's list after 0.5, 1, 2, 4, 4 and 4 s, and
//    gives up 4 s after the last resend (19.5 s in all) with a negative
//    entry of 10 s.  Every resend runs on the server timer queue.
//  - Query ids come from the kernel's random source and are never reused
//    while a request is in flight.
//  - An answer counts only when it comes from port 53 of a server that the
//    request's query was sent to and carries the request's id and question;
//    anything else is dropped and the request keeps waiting.
//  - Only records whose owner is the question name, or a name reached from
//    it through the CNAME records of the same answer, are cached.  A
//    negative answer (NXDOMAIN, SERVFAIL, REFUSED, or no record of the type)
//    is cached for the SOA's negative lifetime (RFC 2308: the smaller of its
//    TTL and its MINIMUM field), 60 s without SOA.
//
// The cache maps "TYPE name" to the answer text (forms in dns_message.h;
// several addresses separated by LF, SRV and NAPTR lines each ended by CR
// LF) with a lifetime per entry.  A and AAAA lookups consult the hosts file
// first.  Bounds: at most `dns_request_limit` requests in flight and
// `dns_callback_limit` callers per request (more are refused with a log
// line and their callback dropped), at most `dns_cache_entry_limit` entries
// and `dns_cache_text_limit` bytes of keys and values (the entry nearest to
// its expiry makes room), values of at most `dns_cache_value_limit` bytes
// (a longer one is not stored), CNAME chains followed for
// `dns_cname_chain_limit` steps.
//
// Threads and locks: the requests, the resends and the expiry timers run on
// the server timer thread, answers on the server network thread, both under
// srv_run_mutex; the control half lists the cache (REST).  The recursive
// `dns_mutex` guards everything; callbacks run with it held and may look up,
// store or start requests.  Order: srv_run_mutex, then dns_mutex, then
// host_address_lock (the server list), hosts_file_lock, timer_lock and the
// log lock.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "core/callback.h"
#include "core/named_mutex.h"
#include "core/str.h"
#include "core/timer.h"
#include "net/dns_message.h"
#include "net/ip_adr.h"

extern named_mutex& dns_mutex;

constexpr int32_t dns_request_limit = 4096;
constexpr int32_t dns_callback_limit = 256;
constexpr int32_t dns_cache_entry_limit = 16384;
constexpr int64_t dns_cache_text_limit = int64_t{8} << 20;
constexpr int32_t dns_cache_value_limit = 256 * 1024;
constexpr int32_t dns_cname_chain_limit = 8;
// Resends before a request is given up, and the delays before each timer
// firing (the first arms the first resend).
constexpr int32_t dns_resend_count = 6;
constexpr int32_t dns_resend_delays_ms[dns_resend_count + 1] = {500, 1000, 2000, 4000, 4000, 4000, 4000};
constexpr int32_t dns_give_up_ttl = 10;
constexpr int32_t dns_negative_ttl = 60;
constexpr int32_t dns_port = 53;

// One query in flight.
struct dns_request {
    int32_t id = 0;  // the message id, 1 to 65535
    std::vector<callback_argument> callbacks;
    str name;  // as queried (dns_query_name form, search domain added)
    dns_record_type type = dns_record_type::a;
    str query;  // kept for resending
    int32_t retries = 0;
    timeout resend;
    std::vector<str> asked;  // the servers the query went to (address bytes)
};

struct dns_cache_entry {
    str value;  // empty for a negative entry
    timeout expiry;
    uint64_t due = 0;  // clock_ns of the expiry, the eviction order
};

class dns_resolver {
public:
    // Starts a query for the name and type, or joins the one in flight for
    // both; the callback runs once when it completes (answered or given up)
    // and then reads the cache.  An empty or unaskable name (see
    // dns_query_name) is logged and its callback dropped, as is a request
    // beyond the bounds.  A name without a dot gets the search domain.
    void request_dns(const str& name, dns_record_type type, const callback_argument& callback);
    // One datagram from a DNS client socket and its source; the caller (the
    // server network thread) holds srv_run_mutex.
    void on_pdu_available(const str& datagram, const ip_adr& source);
    // Reads a response to request `id` into the cache: false when the
    // datagram is no usable response to that request (not a response, a
    // response code other than 0, 2, 3 and 5, malformed, another question),
    // which leaves the request waiting.
    bool process_answer(const str& datagram, int32_t id);
    // Completes a request: removes it and runs its callbacks in the order
    // they were added.
    void call_and_delete(int32_t id);
    // The resend timer's callback.
    static void resend_request(int32_t id);

    // True when something is known for (name, type), with the text in
    // `out`; `whole` asks for every address of an A or AAAA entry instead
    // of the first.  The name is compared as it is queried (lower case, the
    // search domain added to a name without a dot).  Follows CNAME entries;
    // a chain longer than dns_cname_chain_limit answers true with an empty
    // text.
    bool cache_lookup(const str& name, dns_record_type type, str& out, bool whole);
    // Stores the value for (name, type) for `ttl` seconds (1 for a TTL of 0
    // or less); `append` adds it as a further line to an existing entry,
    // which then expires at the earlier of its expiry and the new one.  A
    // value that would grow beyond dns_cache_value_limit is not stored.
    void add_cache(const str& name, const str& value, int32_t ttl, dns_record_type type, bool append);
    // The expiry timer's callback, with the entry's key.
    static void unregister_entry(const str& key);
    // The end of the CNAME chain that starts at the name (the name itself
    // when it has no CNAME entry).
    str dns_canonical_name(const str& name);
    // The cache as a JSON array in key order: {"type","name","value",
    // "duration"} with the remaining lifetime in whole seconds.
    str json_stringify();

    // Requests in flight, cache entries and their text bytes (statistics and
    // tests).
    int32_t request_count();
    int32_t cache_entry_count();
    int64_t cache_text_bytes();
    // The query in flight for the type and name (its id), 0 when none.
    int32_t pending_id(dns_record_type type, const str& name);
    // Forgets every request (without running callbacks), the servers and the
    // cache (tests).
    void reset();

private:
    // The name as queried and keyed: dns_query_name, with the search domain
    // added to a name without a dot; empty for an unaskable name.
    static str lookup_name(const str& name);
    // The same for a name already in dns_query_name form.
    static str with_search_domain(const str& query_name);
    // "TYPE name", the key of pending requests and cache entries.
    static str key_of(dns_record_type type, const str& name);
    int32_t new_id();
    void send_to(dns_request& request, const str& server);
    // Makes room for `text_bytes` more text, and for one more entry when
    // `new_entry`, by removing the entries nearest to their expiry.
    void evict_for(int64_t text_bytes, bool new_entry);
    void erase_entry(std::map<str, dns_cache_entry>::iterator it);
    void store_answer(const dns_response& response, const dns_request& request);

    std::map<int32_t, dns_request> requests_;
    std::map<str, int32_t> pending_;  // "TYPE name" -> id
    str current_server_;              // address bytes; empty until chosen
    std::vector<str> server_list_;
    std::map<str, dns_cache_entry> cache_;  // "TYPE name" -> entry
    std::set<std::pair<uint64_t, str>> by_expiry_;
    int64_t cache_text_ = 0;
};

extern dns_resolver& server_dns_resolver;

// How a query leaves: the server network thread's DNS client sockets, to
// port 53 of the server (4 or 16 address bytes).  Installed at start-up by
// the message channel; without it queries are lost and requests give up.
void set_dns_query_sender(void (*sender)(const str& server, const str& query));
bool dns_query_sender_installed();

// The ENUM domain (RFC 6116) of a telephone number under the suffix: the
// digits in reverse order, each followed by ".", then the suffix; a leading
// "+" is dropped and other characters skipped; empty when the number holds
// an ASCII letter.
str enum_domain(const str& number, const str& suffix);
