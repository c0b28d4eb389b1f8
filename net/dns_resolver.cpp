// The request half of the resolver: ids, sending, resending, accepting
// answers and completing requests (the cache half is dns_cache.cpp).
#include "net/dns_resolver.h"

#include <algorithm>

#include "core/clock.h"
#include "core/encoding.h"
#include "core/format.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "core/random.h"
#include "net/host_address.h"

namespace {
// Constant initialisation makes the mutex usable by the static initialisers of other source files,
// whatever order they run in.
constinit no_destroy<named_mutex> dns_mutex_storage;

// Builds the one resolver on the first call, which the initialiser of server_dns_resolver makes.
dns_resolver& resolver_storage() {
    static no_destroy<dns_resolver> r;
    return r.value;
}

// Null until set_dns_query_sender is called; send_to then records the server but sends nothing.
void (*dns_query_sender)(const str& server, const str& query) = nullptr;

bool resolver_contains(const std::vector<str>& list, const str& address) {
    return std::find(list.begin(), list.end(), address) != list.end();
}


// The cache type of an answer record's wire type; false for the types that
// are not stored by owner.
bool resolver_address_type(uint16_t wire, dns_record_type& type) {
    if (wire == dns_wire_a) type = dns_record_type::a;
    else if (wire == dns_wire_aaaa) type = dns_record_type::aaaa;
    else return false;
    return true;
}

// True when the zone (an SOA owner) is the name or one of its ancestors.
bool resolver_in_zone(const str& name, const str& zone) {
    // An empty zone is the DNS root, which contains all names.
    if (zone.empty() || name == zone) return true;
    // The dot check keeps the match on a label boundary. For zone "example.com" (11 characters),
    // "a.example.com" (13) has its dot at index 1 and matches, while "badexample.com" (14) has a
    // "d" at index 2 and does not.
    return name.length() > zone.length() && name.right(zone.length()) == zone &&
           name.at(name.length() - zone.length() - 1) == '.';
}

// RFC 2308 5: the smaller of the SOA's TTL and its MINIMUM field.
int32_t resolver_negative_ttl(const dns_response& response, const str& question) {
    // An SOA of a foreign zone says nothing about the question, so it counts as absent and the 60
    // s default applies.
    if (!response.has_soa || !resolver_in_zone(question, response.soa_owner)) return dns_negative_ttl;
    // A negative TTL counts as 0. With a TTL of 3600 and a MINIMUM of 300, the entry lives 300 s.
    int64_t ttl = std::max<int64_t>(response.soa_ttl, 0);
    return static_cast<int32_t>(std::min<int64_t>(ttl, response.soa_minimum));
}

// Keeps the smallest TTL of a multi-record text; the first TTL replaces 0.
void resolver_take_ttl(int32_t& lifetime, int32_t ttl) { lifetime = lifetime == 0 ? ttl : std::min(lifetime, ttl); }
}  // namespace

named_mutex& dns_mutex = dns_mutex_storage.value;
dns_resolver& server_dns_resolver = resolver_storage();

void set_dns_query_sender(void (*sender)(const str& server, const str& query)) { dns_query_sender = sender; }
bool dns_query_sender_installed() { return dns_query_sender != nullptr; }

str dns_resolver::lookup_name(const str& name) { return with_search_domain(dns_query_name(name)); }

str dns_resolver::with_search_domain(const str& query_name) {
    // An empty name stays empty: that is how callers recognise an unaskable one, so no domain may
    // be added to it.
    if (query_name.empty() || query_name.contains_char('.')) return query_name;
    str domain = get_default_domain();
    // The domain comes unprocessed from the host's settings, so the joined name goes through
    // dns_query_name again and can still turn out empty.
    return domain.empty() ? query_name : dns_query_name(query_name + dot_str + domain);
}

// pending_ uses this key, so one name can have an A and an AAAA query in flight at the same time.
str dns_resolver::key_of(dns_record_type type, const str& name) {
    const str& type_name = dns_record_type_name(type);
    str key;
    key.reserve(type_name.length() + 1 + name.length());
    key += type_name;
    key += ' ';
    key += name;
    return key;
}

int32_t dns_resolver::new_id() {
    // Random ids (RFC 5452 9.2); few tries suffice while at most
    // dns_request_limit of the 65535 are in use.
    for (int i = 0; i < 64; ++i) {
        int32_t id = random_range(1, 65536);
        if (requests_.find(id) == requests_.end()) return id;
    }
    // The fallback walks all ids once from a random start, wrapping within 1 to 65535: start 65534
    // gives 65535 for k = 0 and 1 for k = 1.
    int32_t start = random_range(0, 65535);
    for (int32_t k = 0; k < 65535; ++k) {
        int32_t id = (start + k) % 65535 + 1;
        if (requests_.find(id) == requests_.end()) return id;
    }
    // Reached when all 65535 ids are taken, which the check against dns_request_limit in
    // request_dns prevents. 0 is not a valid id, and pending_id uses it for "none".
    return 0;
}

void dns_resolver::send_to(dns_request& request, const str& server) {
    // on_pdu_available accepts answers from the servers in this list, so the server must be
    // entered before its answer can arrive. A resend to the same server adds no second entry.
    if (!resolver_contains(request.asked, server)) request.asked.push_back(server);
    if (dns_query_sender) dns_query_sender(server, request.query);
}

// Works in three stages: normalise the name, join a query in flight for the same key, or else
// create a request, arm its timer and send. The outcome reaches the caller through its callback,
// run by call_and_delete.
void dns_resolver::request_dns(const str& name, dns_record_type type, const callback_argument& callback) {
    if (name.empty()) {
        log_message(log_category::dns, 6, "DNS: Cannot resolve empty DNS address");
        return;
    }
    str n = lookup_name(name);
    if (n.empty()) {
        log_message(log_category::dns, 6, "DNS: Cannot resolve DNS address %s", format_arg_str(hex_encode(name, false)));
        return;
    }
    named_lock guard(dns_mutex, "request_dns", 1);
    str key = key_of(type, n);
    auto joined = pending_.find(key);
    if (joined != pending_.end()) {
        // pending_ and requests_ change together under dns_mutex, so the id found here has a
        // request and operator[] does not create an empty one.
        dns_request& request = requests_[joined->second];
        if (static_cast<int32_t>(request.callbacks.size()) >= dns_callback_limit) {
            log_message(log_category::dns, 2, "DNS: %d callers wait for %s already, one more is dropped", format_arg_int(dns_callback_limit),
                         format_arg_str(key));
            return;
        }
        request.callbacks.push_back(callback);
        log_message(log_category::dns, 8, "DNS: we have already a request pending for this address %s", format_arg_str(key));
        return;
    }
    // Tested after the join, so a full table still lets callers share a query that is already in
    // flight.
    if (static_cast<int32_t>(requests_.size()) >= dns_request_limit) {
        log_message(log_category::dns, 2, "DNS: %d requests in flight, %s is dropped", format_arg_int(dns_request_limit),
                     format_arg_str(key));
        return;
    }
    int32_t id = new_id();
    // A std::map element keeps its address while others come and go, so this reference and the
    // timer inside the request stay valid.
    dns_request& request = requests_[id];
    request.id = id;
    request.callbacks.push_back(callback);
    request.name = n;
    request.type = type;
    // Built once with the id inside. Resends repeat the same bytes, so an answer to an earlier
    // copy still matches the request.
    request.query = dns_build_query(n, type, static_cast<uint16_t>(id));
    pending_[key] = id;
    // Armed whether or not a server is known. A request that cannot be sent now still gets its
    // resends and is completed at the latest by the give-up.
    request.resend.callback(sip_thread_queue, ms_to_ns(dns_resend_delays_ms[0]),
                            callback_argument(dns_resolver::resend_request, id));
    // The first configured server is taken once and then kept; on_pdu_available may later move to
    // another one that answered.
    if (current_server_.empty()) {
        std::vector<str> servers = get_dns_servers();
        if (servers.empty()) {
            log_message(log_category::dns, 4, "DNS: No server found");
        } else {
            current_server_ = servers[0];
            log_message(log_category::dns, 8, "DNS: Use DNS server %s", format_arg_str(ip_bytes_to_string(current_server_, true)));
        }
    }
    if (!current_server_.empty()) {
        send_to(request, current_server_);
        log_message(log_category::dns, 8, "DNS: Request %s from server %s", format_arg_str(n),
                     format_arg_str(ip_bytes_to_string(current_server_, true)));
    }
}

// Runs at 0.5, 1.5, 3.5, 7.5, 11.5, 15.5 and 19.5 s after the start of a request. The first six
// firings resend; the seventh has retries at 7, above dns_resend_count, and gives up.
void dns_resolver::resend_request(int32_t id) {
    dns_resolver& self = server_dns_resolver;
    named_lock guard(dns_mutex, "resend_request", 1);
    // The timer carries the id and not a pointer, so a request that has gone since is noticed
    // here.
    auto it = self.requests_.find(id);
    if (it == self.requests_.end()) {
        log_message(log_category::dns, 0, "DNS: Resending packet %d not found", format_arg_int(id));
        return;
    }
    dns_request& request = it->second;
    ++request.retries;
    if (request.retries > dns_resend_count) {
        log_message(log_category::dns, 6, "DNS: %d retry attempts failed for Id %d. Giving up...", format_arg_int(request.retries),
                     format_arg_int(id));
        // The negative entry must be stored before the callbacks run, because they look in the
        // cache again. Its name is a reference into the request, which call_and_delete destroys.
        self.add_cache(request.name, str(), dns_give_up_ttl, request.type, false);
        self.call_and_delete(id);
        return;
    }
    // The first resend of a request reads the host's list afresh. The list is shared, so later
    // resends of other requests use the new one too.
    if (request.retries == 1) self.server_list_ = get_dns_servers();
    for (const str& server : self.server_list_) self.send_to(request, server);
    // The delay table has seven entries and retries is 1 to 6 here, so the index stays inside it.
    // After the first resend the wait is entry 1, 1000 ms.
    request.resend.callback(sip_thread_queue, ms_to_ns(dns_resend_delays_ms[request.retries]),
                            callback_argument(dns_resolver::resend_request, id));
}

// Matches a datagram to its request by id and source, lets process_answer fill the cache, then
// completes the request.
void dns_resolver::on_pdu_available(const str& datagram, const ip_adr& source) {
    srv_run_mutex.must_own("on_pdu_available", 1);
    if (datagram.length() < 2) return;
    // The id is the first two bytes, high byte first: 0x12 0x34 gives 0x1234, or 4660.
    int32_t id = datagram.at(0) << 8 | datagram.at(1);
    named_lock guard(dns_mutex, "on_pdu_available", 2);
    auto it = requests_.find(id);
    // Normal after resends to several servers: the first usable answer completes the request and
    // the later ones find nothing.
    if (it == requests_.end()) {
        log_message(log_category::dns, 8, "DNS: Answer %d from %s matches no request", format_arg_int(id),
                     format_arg_str(source.to_string()));
        return;
    }
    // RFC 5452 9.1: only the server asked, from the port asked.
    if (source.port != dns_port || !resolver_contains(it->second.asked, source.address)) {
        log_message(log_category::dns, 5, "DNS: Answer %d from %s, which was not asked, is dropped", format_arg_int(id),
                     format_arg_str(source.to_string()));
        return;
    }
    // An unusable datagram leaves the request and its resend timer as they were, so another server
    // can still answer.
    if (!process_answer(datagram, id)) return;
    // New requests then start with a server that has just replied. server_list_ is empty until
    // some request has been resent, so before that the current server does not change.
    if (resolver_contains(server_list_, source.address)) current_server_ = source.address;
    // Comes after the cache was filled, since the callbacks read their result there.
    call_and_delete(id);
}

bool dns_resolver::process_answer(const str& datagram, int32_t id) {
    // dns_mutex is recursive, so taking it again below on_pdu_available does not block.
    named_lock guard(dns_mutex, "process_answer", 1);
    auto it = requests_.find(id);
    if (it == requests_.end()) return false;
    const dns_request& request = it->second;
    dns_response response;
    dns_parse_result result = parse_dns_response(datagram, response);
    if (result != dns_parse_result::response) {
        if (result == dns_parse_result::malformed)
            log_message(log_category::dns, 5, "DNS: Malformed answer %d for %s is dropped", format_arg_int(id),
                         format_arg_str(request.name));
        return false;
    }
    // on_pdu_available took the id from the same bytes; the test matters for a caller that passes
    // an id of its own.
    if (response.id != id) return false;
    // Success, SERVFAIL, NXDOMAIN and REFUSED settle the question. Any other code, such as 1 or 4,
    // keeps the request waiting for another server.
    if (response.rcode != 0 && response.rcode != 2 && response.rcode != 3 && response.rcode != 5) return false;
    // The response must repeat the question exactly; a matching id alone is not enough, as ids are
    // reused over time.
    if (response.question_count != 1 || !(response.question_name == request.name) ||
        response.question_type != dns_query_type(request.type) || response.question_class != dns_class_in) {
        log_message(log_category::dns, 5, "DNS: Answer %d is not for %s and is dropped", format_arg_int(id),
                     format_arg_str(request.name));
        return false;
    }
    if (!response.answers.empty())
        log_message(log_category::dns, 9, "DNS: Received response for %s with %d answers", format_arg_str(response.answers[0].owner),
                     format_arg_int(static_cast<int32_t>(response.answers.size())));
    store_answer(response, request);
    return true;
}

// First follows the CNAMEs from the question, then stores the records owned by names on that
// chain, and last adds a negative entry if the question got no answer. With a response code other
// than 0 the records are not looked at.
void dns_resolver::store_answer(const dns_response& response, const dns_request& request) {
    const str& question = response.question_name;
    // Set when the question name itself gets a CNAME or a record of the type asked. Records
    // further along the chain do not set it.
    bool answered = false;
    if (response.rcode == 0) {
        // The names reached from the question through this answer's CNAMEs.
        std::vector<str> chain{question};
        // Records may come in any order, so each step searches the whole answer. With "a CNAME b"
        // and "b CNAME c" the chain becomes a, b, c.
        for (int step = 0; step < dns_cname_chain_limit; ++step) {
            const dns_record* next = nullptr;
            for (const dns_record& r : response.answers)
                if (r.type == dns_wire_cname && r.fault == dns_record_fault::none && r.owner == chain.back()) {
                    next = &r;
                    break;
                }
            // A target already on the chain means a loop, such as a to b to a, and ends the walk.
            if (!next || resolver_contains(chain, next->value)) break;
            chain.push_back(next->value);
        }
        std::vector<str> stored;  // keys stored by this answer: later records append
        str srv_text;
        str naptr_text;
        int32_t srv_ttl = 0;
        int32_t naptr_ttl = 0;
        for (const dns_record& r : response.answers) {
            if (r.fault == dns_record_fault::other_type) continue;
            if (r.fault == dns_record_fault::zero_port) {
                log_message(log_category::dns, 3, "Received DNS SRV answer with port set to zero for domain %s", format_arg_str(r.owner));
                continue;
            }
            if (r.fault == dns_record_fault::invalid_name) {
                log_message(log_category::dns, 1, "DNS: Received invalid address specification %s",
                             format_arg_str(hex_encode(r.bad_name, false)));
                continue;
            }
            if (r.fault == dns_record_fault::bad_data) {
                log_message(log_category::dns, 5, "DNS: Record of type %d for %s has bad data", format_arg_int(r.type),
                             format_arg_str(r.owner));
                continue;
            }
            dns_record_type address_type = dns_record_type::a;
            if (resolver_address_type(r.type, address_type) || r.type == dns_wire_cname) {
                if (!resolver_contains(chain, r.owner)) {
                    log_message(log_category::dns, 5, "DNS: Record of type %d for %s, which was not asked, is dropped",
                                 format_arg_int(r.type), format_arg_str(r.owner));
                    continue;
                }
                if (r.type == dns_wire_cname) {
                    // Each link is stored under its own owner; cache_lookup follows the links from
                    // there.
                    add_cache(r.owner, r.value, r.ttl, dns_record_type::cname, false);
                    // The alias counts as an answer even without an address for its target: the
                    // caller's next lookup moves on to the target name.
                    if (r.owner == question) answered = true;
                    continue;
                }
                str key = key_of(address_type, r.owner);
                // The first address for a key in this answer is stored without append, the
                // following ones as further lines, so two A records end up in one entry.
                bool again = resolver_contains(stored, key);
                if (!again) stored.push_back(key);
                add_cache(r.owner, r.value, r.ttl, address_type, again);
                // An AAAA record in the answer to an A question is cached, but does not count as
                // its answer.
                if (r.owner == question && r.type == response.question_type) answered = true;
                continue;
            }
            // SRV and NAPTR: lines of the question name's text.
            if (!(r.owner == question)) {
                log_message(log_category::dns, 1, "DNS: Received invalid address specification %s",
                             format_arg_str(hex_encode(r.owner, false)));
                continue;
            }
            if (r.type == dns_wire_srv) {
                srv_text += r.value + crlf_str;
                resolver_take_ttl(srv_ttl, r.ttl);
            } else {
                naptr_text += r.value + crlf_str;
                resolver_take_ttl(naptr_ttl, r.ttl);
            }
            if (r.type == response.question_type) answered = true;
        }
        // The lines were collected first so that the whole text goes in as one entry with the
        // smallest TTL: 300, 60 and 120 give 60 s.
        if (!srv_text.empty()) add_cache(question, srv_text, srv_ttl, dns_record_type::srv, false);
        if (!naptr_text.empty()) add_cache(question, naptr_text, naptr_ttl, dns_record_type::naptr, false);
    }
    if (answered) return;
    str known;
    // An empty value marks the name as known not to resolve. It is left out if the cache still
    // knows something for the name, which it would otherwise overwrite.
    if (!cache_lookup(request.name, request.type, known, false))
        add_cache(request.name, str(), resolver_negative_ttl(response, question), request.type, false);
}

// Takes the request out of both maps before running its callbacks, which may call back into the
// resolver.
void dns_resolver::call_and_delete(int32_t id) {
    named_lock guard(dns_mutex, "call_and_delete", 1);
    auto it = requests_.find(id);
    if (it == requests_.end()) return;
    // Copied because erasing the request destroys its own list.
    std::vector<callback_argument> callbacks = it->second.callbacks;
    str key = key_of(it->second.type, it->second.name);
    log_message(log_category::dns, 9, "DNS: erasing %s, id %d retry count %d,", format_arg_str(key), format_arg_int(id),
                 format_arg_int(it->second.retries));
    auto p = pending_.find(key);
    // The key is removed only while it still points to this id, so an entry belonging to another
    // request stays.
    if (p != pending_.end() && p->second == id) pending_.erase(p);
    // Erased before the callbacks run: one that asks for the same name again starts a new query
    // and does not join the finished one.
    requests_.erase(it);
    for (const callback_argument& c : callbacks) c.run();
}

int32_t dns_resolver::request_count() {
    named_lock guard(dns_mutex, "request_count", 1);
    return static_cast<int32_t>(requests_.size());
}

int32_t dns_resolver::pending_id(dns_record_type type, const str& name) {
    named_lock guard(dns_mutex, "pending_id", 1);
    // Uses the same normalisation and key as request_dns, so a short or differently cased name
    // finds its request.
    auto it = pending_.find(key_of(type, lookup_name(name)));
    return it == pending_.end() ? 0 : it->second;
}

void dns_resolver::reset() {
    named_lock guard(dns_mutex, "reset", 1);
    requests_.clear();
    pending_.clear();
    current_server_.clear();
    server_list_.clear();
    // The cache, its expiry order and its byte count describe the same entries and must be cleared
    // together.
    cache_.clear();
    by_expiry_.clear();
    cache_text_ = 0;
}

str enum_domain(const str& number, const str& suffix) {
    str digits;
    for (int i = 0; i < number.length(); ++i) {
        int c = number.at(i);
        if (c >= '0' && c <= '9') {
            digits += static_cast<char>(c);
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            // A letter means the text is no telephone number, so even digits already collected are
            // discarded.
            return str();
        }
    }
    str out;
    // "+1 23-4" leaves the digits 1234 and yields "4.3.2.1." before the suffix.
    for (int i = digits.length() - 1; i >= 0; --i) {
        out += static_cast<char>(digits.at(i));
        out += '.';
    }
    return out + suffix;
}
