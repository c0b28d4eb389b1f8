// The server half's registrar: bindings, their requests and their removal.
#include "sip/registrar.h"

#include <algorithm>
#include <climits>
#include <string_view>
#include <utility>

#include "channel/reports.h"
#include "channel/server_settings.h"
#include "core/callback.h"
#include "core/clock.h"
#include "core/date_text.h"
#include "core/http_date.h"
#include "core/format.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "core/quoted_text.h"
#include "core/random.h"
#include "core/split_join.h"
#include "sip/digest_gates.h"
#include "sip/local_cseq.h"
#include "sip/receive_path.h"
#include "sip/send_packet.h"
#include "sip/server_identity.h"
#include "sip/srv_packet_log.h"
#include "sip/via_text.h"

namespace {
// A fresh challenge that outlives its binding: a challenged sender that
// never answers loses its binding after 15 s (`reg_pending_life_s`), while
// its phone repeats the unanswered request for the transaction's 32 s, and
// a repeat must get the answer already sent, not a new nonce (RFC 3261
// section 17.2.2).  What rebuilds the challenge leaves with the binding.
struct parted_challenge {
    str call_id;
    reg_sent_answer sent;
    str realm;
    uint32_t domain_id = 0;
};

struct registrar_state {
    std::map<str, reg_instance> instances;
    // (source key, Call-ID): a source may carry thousands of bindings (a
    // proxy in front of many phones, a phone that restarts with new
    // Call-IDs), so filing and unfiling must not walk them.
    std::set<std::pair<str, str>> by_source;
    // The address of record and contact of each REGISTER binding last
    // accepted (`superseding_key`) to its Call-ID.
    std::map<str, str> by_contact;
    // Bindings not `proven` yet, and how many of them each source key
    // files (only keys with at least one).
    size_t unproven = 0;
    std::map<str, size_t> unproven_by_source;
    // The fresh challenges of bindings that went before their requests'
    // transactions ended (`parted_challenge`), in the order they were
    // parted, and their sequence numbers by Call-ID.
    std::map<uint64_t, parted_challenge> parted;
    std::multimap<str, uint64_t> parted_by_call_id;
    uint64_t next_parted = 1;
};

registrar_state& registrar() {
    static no_destroy<registrar_state> s;
    return s.value;
}

// Seconds a new or challenged binding lives without further progress, and
// the time a refused one lingers for its repeats.
constexpr int64_t reg_pending_life_s = 15;
constexpr int64_t reg_answer_wait_s = 1;
// A phone's transaction: 64 times T1 (RFC 3261 section 17.1.2.2).
constexpr int64_t reg_transaction_life_s = 32;
// Seconds an authenticated request waits for the control half's answer:
// the phone's transaction, whose repeats meanwhile are absorbed.  A
// control half that runs behind under load answers late, and the binding
// with the request must still be there when it does.
constexpr int64_t reg_control_answer_wait_s = reg_transaction_life_s;

void count_unproven(const str& key, bool more) {
    std::map<str, size_t>& counts = registrar().unproven_by_source;
    if (more) {
        ++counts[key];
        return;
    }
    auto it = counts.find(key);
    if (it != counts.end() && --it->second == 0) counts.erase(it);
}

// The binding has passed the authentication step.
void prove(reg_instance& b) {
    b.proven = true;
    --registrar().unproven;
    str key = reg_source_key(b.transport, b.source_address);
    if (registrar().by_source.count({key, b.call_id})) count_unproven(key, false);
}

void arm_removal(reg_instance& b, int64_t seconds) {
    if (seconds > INT32_MAX / 1000) seconds = INT32_MAX / 1000;
    b.removal_timer.callback(sip_thread_queue, static_cast<int64_t>(s_to_ns(static_cast<int32_t>(seconds))),
                             callback_argument(static_cast<callback_fn_str>(remove_registration), b.call_id));
}

// Blanks and tabs taken out.
str without_blanks(const str& text) {
    str out;
    for (char c : text.view())
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out += c;
    return out;
}

// The Event header up to its first ";", blanks removed, lower case; and the
// rest after that ";".
str event_package(const sip_message& m) {
    str e = m.get_header(str("Event"), str("o"));
    int semi = e.find_char(';');
    return without_blanks(semi < 0 ? e : e.left(semi)).to_lower();
}
str event_parameters(const sip_message& m) {
    str e = m.get_header(str("Event"), str("o"));
    int semi = e.find_char(';');
    return semi < 0 ? str() : without_blanks(e.mid(semi + 1));
}

// The seconds of Retry-After on a refusal: sub_expires, 3600 when it is 0.
int32_t retry_after_s() {
    int32_t n = srv_read_registry(setting_sub_expires).to_int();
    return n == 0 ? 3600 : n;
}

void send_answer(reg_instance& b, sip_message& answer) {
    answer.connection = b.connection;
    answer.domain = b.domain_id;
    send_packet(answer);
}

void answer_with_retry(reg_instance& b, const sip_message& request, int32_t status, const str& reason) {
    sip_message answer = sip_message::response(status, reason, request);
    if (status == 404 || status == 480)
        answer.add_header(str("Retry-After"), str(), str("%d", format_arg_int(retry_after_s())));
    send_answer(b, answer);
}

// The line goes to the global log and to the domain's own.
void log_global_and_domain(int level, uint32_t domain, const str& text) {
    log_domain_message_lazy(log_category::sip, level, static_cast<int32_t>(domain), [&] { return text; });
}

// The user name of the first Authorization header that names one.
str authorization_user(const sip_message& request) {
    for (const str& value : request.get_header_values(str("Authorization"), str(), false, ',')) {
        int blank = value.find_char(' ');
        if (blank < 0) continue;
        str user = get_param_value(value.mid(blank + 1), str("username"), ',');
        if (!user.empty()) return user;
    }
    return str();
}

// An integer text: optional blanks, an optional "-", digits only.
bool integer_text(const str& text) {
    str t = text.trim_set(whitespace_str);
    if (!t.empty() && t.view()[0] == '-') t = t.mid(1);
    if (t.empty()) return false;
    for (char c : t.view())
        if (c < '0' || c > '9') return false;
    return true;
}

// The port of a Via's sent-by (host, ":" port; IPv6 in brackets); empty
// when it has none.
std::string_view sent_by_port(std::string_view sent_by) {
    size_t close = sent_by.find(']');
    if (close != std::string_view::npos) {
        std::string_view rest = sent_by.substr(close + 1);
        return rest.substr(0, 1) == ":" ? rest.substr(1) : std::string_view();
    }
    size_t colon = sent_by.find(':');
    // No port, or a bare IPv6 address.
    if (colon == std::string_view::npos || sent_by.find(':', colon + 1) != std::string_view::npos) return {};
    return sent_by.substr(colon + 1);
}

bool nat_detected_for(const sip_message& request, const name_addr& contact) {
    const std::vector<str>& via = request.via();
    if (via.empty()) return false;
    if (via.size() > 1 && !(srv_read_registry(setting_register_via_count) == "false")) return false;
    switch (request.transport) {
        case transport_kind::tcp:
        case transport_kind::tls:
            return integer_text(srv_read_registry(setting_nat_tcp2)) || !contact.get_parameter(str("reg-id")).empty();
        case transport_kind::udp: {
            sip_via_view top = request.top_via();
            if (!via_parameter_value(top.parameters, "received").empty()) return true;
            std::string_view rport = via_parameter_value(top.parameters, "rport");
            return !rport.empty() && rport != sent_by_port(top.sent_by);
        }
        case transport_kind::other:
            return false;
    }
    return false;
}

// The WWW contact: the printed URI of the WWW-Contact values (a later one
// beginning with "https" wins), else of the Contact entries with an http or
// https scheme.
str www_contact_of(const sip_message& request) {
    str found;
    for (const str& value : request.get_header_values(str("WWW-Contact"), str(), true, ',')) {
        str uri = name_addr(value.trim_set(whitespace_str)).uri().to_string();
        if (found.empty() || uri.left(5) == "https") found = uri;
    }
    if (!found.empty()) return found;
    for (const name_addr& c : request.contact()) {
        str scheme = c.uri().get_scheme().to_lower();
        if (scheme == "sip" || scheme == "sips") continue;
        str text = c.to_string().trim_set(whitespace_str);
        if (text.left(1) == "<" && text.right(1) == ">") text = text.substr(1, text.length() - 2);
        int colon = text.find_char(':');
        str word = colon < 0 ? str() : text.left(colon);
        if (!(word == "http") && !(word == "https")) continue;
        if (found.empty() || text.left(5) == "https") found = text;
    }
    return found;
}

str first_body_text(const sip_message& request) {
    const std::vector<sip_body_part>& bodies = request.bodies();
    if (bodies.empty() || bodies.front().texts.empty()) return str();
    return bodies.front().texts.front();
}

bool usable_contact(const name_addr& c) {
    str scheme = c.uri().get_scheme().to_lower();
    return (scheme == "sip" || scheme == "sips") && !(c.uri().get_parameter(str("expires")) == "0");
}

void queue_bounded(std::vector<sip_message>& queue, const sip_message& request, uint32_t domain, const char* format) {
    queue.push_back(request);
    if (queue.size() <= registrar_queue_limit) return;
    log_global_and_domain(4, domain, str(format, format_arg_int(static_cast<int32_t>(queue.size()))));
    queue.erase(queue.begin());
}

// The nonces that the request's Authorization values name.
std::set<str> answered_nonces(const sip_message& request) {
    std::set<str> out;
    for (const str& value : request.get_header_values(str("Authorization"), str(), false, ',')) {
        int blank = value.find_char(' ');
        if (blank >= 0) out.insert(get_param_value(value.mid(blank + 1), str("nonce"), ','));
    }
    return out;
}

// A binding that has never authenticated keeps at most
// `registrar_unproven_nonce_limit` challenges: before the gate may issue one
// more, the oldest go (never one that the request answers), so that a
// sender who never answers holds only a few.
void keep_room_for_a_challenge(reg_instance& b, const sip_message& request) {
    if (b.nonces.size() < registrar_unproven_nonce_limit) return;
    log_global_and_domain(5, b.domain_id,
                          str("Registration %s: %d challenges unanswered, the oldest dropped",
                              format_arg_str(b.call_id), format_arg_int(static_cast<int32_t>(b.nonces.size()))));
    const std::set<str> answered = answered_nonces(request);
    while (b.nonces.size() >= registrar_unproven_nonce_limit) {
        auto oldest = b.nonces.end();
        for (auto it = b.nonces.begin(); it != b.nonces.end(); ++it)
            if ((oldest == b.nonces.end() || it->second.issued < oldest->second.issued) && !answered.count(it->first))
                oldest = it;
        if (oldest == b.nonces.end()) return;
        b.nonces.erase(oldest);
    }
}

// The next slot of the binding's sent answers, filled for the request (the
// answer's own values are the caller's to add).
reg_sent_answer& keep_sent_answer(reg_instance& b, const sip_message& request) {
    reg_sent_answer& a = b.sent_answers[b.next_sent_answer];
    b.next_sent_answer = static_cast<uint8_t>((b.next_sent_answer + 1) % b.sent_answers.size());
    a = reg_sent_answer{};
    a.request = reg_request_key(request);
    a.until = clock_ns() + s_to_ns(static_cast<int32_t>(reg_transaction_life_s));
    const std::string_view tag = request.to().tag().view();
    if (tag.size() <= a.to_tag.size()) {
        std::copy(tag.begin(), tag.end(), a.to_tag.begin());
        a.to_tag_length = static_cast<uint8_t>(tag.size());
    }
    return a;
}

// The 200 "Ok" to the request with the expiry shown and the Date of
// `date_s` (none for 0).
sip_message register_ok(const reg_instance& b, const sip_message& request, const str& require, int32_t shown,
                        uint32_t date_s) {
    sip_message answer = sip_message::response(200, str("Ok"), request);
    if (!b.event.empty()) {
        answer.set_expires(str("%d", format_arg_int(shown)));
        sip_uri contact(str("sip"), str(), str("{x-pre-adr}"), str("{x-pre-port}"));
        contact.set_parameter(str("transport"), str("{x-pre-trans}"));
        answer.contact().push_back(name_addr::from_uri(contact));
    } else if (b.granted_expiry > 0) {
        for (const name_addr& c : request.contact()) {
            name_addr bare = c;
            bare.clear_parameters();
            bare.set_parameter(str("expires"), str("%d", format_arg_int(shown)));
            answer.contact().push_back(bare);
        }
    }
    if (b.path_supported) answer.add_header(str("Supported"), str("k"), str("path"));
    if (date_s != 0) answer.add_header(str("Date"), str(), format_http_date(date_s));
    answer.add_header(str("Server"), str(), server_identity());
    if (!require.empty()) answer.add_header(str("Require"), str(), require);
    return answer;
}

// The accepted path for one contact of the request.
void accept_contact(reg_instance& b, sip_message& request, const name_addr& contact, const str& www_contact) {
    const bool subscribe = !b.event.empty();
    str source_key = reg_source_key(request.transport, request.source);
    str contact_uri = contact.uri().to_string();

    // A pass without a challenge holds only for the source and the contact
    // URI that authenticated.  The Contact's header parameters are left out:
    // an un-REGISTER (";expires=0", RFC 3261 section 10.2.2) or another
    // expiry is the same binding.
    if (b.reauth_countdown > 0 && (!(b.auth_source == source_key) || !(b.auth_contact == contact_uri)))
        b.reauth_countdown = 0;

    bool authenticated_now = false;
    if (b.reauth_countdown == 0) {
        if (!b.proven) keep_room_for_a_challenge(b, request);
        str nonce;
        if (authenticate_register(request, b.allowed_networks, b.realm, b.credentials, b.nonces, nonce)) {
            arm_removal(b, reg_pending_life_s);
            if (!subscribe && nonce.length() == static_cast<int>(reg_sent_answer{}.nonce.size())) {
                reg_sent_answer& kept = keep_sent_answer(b, request);
                kept.challenge = true;
                std::copy(nonce.view().begin(), nonce.view().end(), kept.nonce.begin());
            }
            return;
        }
        authenticated_now = true;
        arm_removal(b, reg_control_answer_wait_s);
        b.reauth_countdown = 96 + (random_int() & 63);
        b.add_date = true;
        if (b.auth_user.empty()) b.auth_user = authorization_user(request);
        b.auth_source = source_key;
        b.auth_contact = contact_uri;
    }
    request.authenticated = true;
    if (!b.proven) prove(b);
    if (b.reauth_countdown > 0) --b.reauth_countdown;

    b.source_address = request.source;
    b.transport = request.transport;

    str supported = joined_header_values(request, str("Supported"), str("k"));
    str proxy_require = joined_header_values(request, str("Proxy-Require"), str());
    str user_agent = request.get_header(str("User-Agent"), str());
    if (!user_agent.empty()) b.user_agent = user_agent;
    for (const str& element : split(supported, ','))
        if (without_blanks(element).equals_nocase("path")) b.path_supported = true;

    b.nat_detected = nat_detected_for(request, contact);

    str contact_text;
    for (const name_addr& r : subscribe ? request.record_route() : request.path())
        contact_text += r.to_string() + str(",");
    contact_text += contact.to_string();
    str expiry, instance;
    if (subscribe) {
        expiry = request.expires().empty() ? str("3600") : request.expires();
    } else {
        expiry = contact.get_parameter(str("expires"));
        if (expiry.empty()) expiry = request.expires();
        if (expiry.empty()) expiry = str("3600");
        instance = contact.get_parameter(str("+sip.instance"));
        if (b.nat_detected) {
            str forced =
                srv_read_registry(request.transport == transport_kind::udp ? setting_nat_udp : setting_nat_tcp2);
            if (integer_text(forced) && expiry.to_int() != 0) expiry = forced.trim_set(whitespace_str);
        }
    }

    std::array<str, reg_value_count> values = {source_key,
                                               request.from().to_string(),
                                               request.to().to_string(),
                                               contact_text,
                                               b.event,
                                               b.event_params,
                                               instance,
                                               www_contact,
                                               user_agent,
                                               supported,
                                               proxy_require};

    if (!authenticated_now && values == b.remembered_values && expiry.to_int() > 0) {
        report_register_refresh(b.call_id, request.cseq(), expiry, first_body_text(request), request.source,
                                transport_name(request.transport));
        send_register_ok(b, request, eventlist_requirement(request));
    } else {
        srv_run_mutex.must_own("handle_register_request", 9);
        queue_bounded(b.waiting_for_answer, request, b.domain_id, "%d registration messages pending");
        register_request_report r;
        r.connection = b.connection;
        r.event = b.event;
        r.from = values[static_cast<size_t>(reg_value::from)];
        r.to = values[static_cast<size_t>(reg_value::to)];
        r.call_id = b.call_id;
        r.event_parameters = b.event_params;
        r.cseq = request.cseq();
        r.expiry = expiry;
        r.route_and_contact = contact_text;
        r.source = request.source;
        r.transport = transport_name(request.transport);
        r.instance = instance;
        r.web_address = www_contact;
        r.user_agent = user_agent;
        r.supported = supported;
        r.proxy_require = proxy_require;
        r.body = first_body_text(request);
        r.mac = b.auth_user;
        report_register_request(r);
    }
    b.remembered_values = std::move(values);
}
}  // namespace

std::map<str, reg_instance>& reg_instances() { return registrar().instances; }
std::set<std::pair<str, str>>& reg_source_index() { return registrar().by_source; }

reg_instance* find_reg_instance(const str& call_id) {
    auto it = registrar().instances.find(call_id);
    return it == registrar().instances.end() ? nullptr : &it->second;
}

reg_instance& reg_instance_for(const str& call_id) {
    auto [it, made] = registrar().instances.try_emplace(call_id);
    if (made) {
        it->second.call_id = call_id;
        ++registrar().unproven;
    }
    return it->second;
}

bool reg_room_for_binding(const str& source_key) {
    if (registrar().unproven >= registrar_unproven_limit) {
        log_message(log_category::sip, 4, "Registrar: %d bindings wait for authentication, no new one is made",
                    format_arg_int(static_cast<int32_t>(registrar().unproven)));
        return false;
    }
    // A source alone may fill half the room: a proxy or a fleet behind one
    // address registering at once is not refused while the others have
    // the rest.
    if (registrar().unproven < registrar_unproven_limit / 2) return true;
    const std::map<str, size_t>& counts = registrar().unproven_by_source;
    auto it = counts.find(source_key);
    if (it == counts.end() || it->second < registrar_unproven_per_source_limit) return true;
    log_message(log_category::sip, 4, "Registrar: %d bindings from %s wait for authentication, no new one is made",
                format_arg_int(static_cast<int32_t>(it->second)), format_arg_str(source_key));
    return false;
}

str reg_source_key(transport_kind transport, const ip_adr& source) {
    return transport_name(transport) + str(":") + source.to_string();
}

void file_reg_source(const str& key, const str& call_id) {
    if (!registrar().by_source.emplace(key, call_id).second) return;
    const reg_instance* b = find_reg_instance(call_id);
    if (b && !b->proven) count_unproven(key, true);
}

void unfile_reg_source(const str& key, const str& call_id) {
    if (registrar().by_source.erase({key, call_id}) == 0) return;
    const reg_instance* b = find_reg_instance(call_id);
    if (b && !b->proven) count_unproven(key, false);
}

std::vector<str> reg_call_ids_on(const str& key) {
    std::vector<str> out;
    const std::set<std::pair<str, str>>& index = registrar().by_source;
    for (auto it = index.lower_bound({key, str()}); it != index.end() && it->first == key; ++it)
        out.push_back(it->second);
    return out;
}

bool reg_answered_on(const str& key) {
    for (const str& call_id : reg_call_ids_on(key)) {
        const reg_instance* b = find_reg_instance(call_id);
        if (b && b->answered) return true;
    }
    return false;
}

void handle_register_request(reg_instance& b, sip_message& request) {
    log_sip_rx(request, static_cast<int32_t>(b.domain_id), -1);
    if (!b.removal_timer.is_armed()) arm_removal(b, reg_pending_life_s);
    str www_contact = www_contact_of(request);

    const bool subscribe = request.method == "SUBSCRIBE";
    const std::vector<name_addr>& routes = subscribe ? request.record_route() : request.path();
    if (routes.size() > registrar_route_limit) {
        sip_message answer = sip_message::response(500, str("Too Many Route Entries"), request);
        send_answer(b, answer);
        return;
    }

    // The contacts are copied: the request's own list may change when its To
    // gets a tag.
    const std::vector<name_addr> contacts = request.contact();
    for (const name_addr& contact : contacts) {
        if (!usable_contact(contact)) continue;
        if (request.to().tag().empty()) request.to().set_tag(str("%d", format_arg_int(random_int())));
        if (b.from.to_string().empty() && !request.from().to_string().empty()) b.from = request.from();
        if (b.to.to_string().empty()) b.to = request.to();
        if (b.call_id.empty()) b.call_id = request.call_id();
        if (subscribe) {
            b.event = event_package(request);
            b.event_params = event_parameters(request);
        } else {
            b.event = str();
        }
        b.route_set = routes;
        b.route_set.push_back(contact);
        b.connection = request.connection;

        if (!b.policy_known) {
            if (!b.policy_asked) {
                report_check_registration(b.call_id, reg_source_key(request.transport, request.source),
                                          request.from().to_string(), request.to().to_string(), b.connection);
                b.policy_asked = true;
            }
            queue_bounded(b.waiting_for_policy, request, b.domain_id, "Security has %d pending packets");
            return;
        }
        if (!b.allowed) {
            answer_with_retry(b, request, 404, str("Not Found"));
            arm_removal(b, reg_answer_wait_s);
            return;
        }
        accept_contact(b, request, contact, www_contact);
    }
}

bool reg_request_in_progress(const sip_message& request) {
    const reg_instance* b = find_reg_instance(request.call_id());
    if (!b || (b->waiting_for_policy.empty() && b->waiting_for_answer.empty())) return false;
    const sip_via_view asked = request.top_via();
    auto repeats = [&](const sip_message& waiting) {
        if (waiting.cseq() != request.cseq() || !(waiting.method == request.method) ||
            !(waiting.from().tag() == request.from().tag()))
            return false;
        const sip_via_view first = waiting.top_via();
        return first.branch == asked.branch && first.sent_by == asked.sent_by;
    };
    for (const sip_message& waiting : b->waiting_for_policy)
        if (repeats(waiting)) return true;
    for (const sip_message& waiting : b->waiting_for_answer)
        if (repeats(waiting)) return true;
    return false;
}

void register_response(reg_instance& b, uint32_t cseq, int32_t status, const str& reason, int32_t expiry) {
    srv_run_mutex.must_own("register_response", 1);
    auto it = b.waiting_for_answer.begin();
    while (it != b.waiting_for_answer.end() && it->cseq() != cseq) ++it;
    if (it == b.waiting_for_answer.end()) {
        log_global_and_domain(4, b.domain_id, str("RegisterResponse %d not found", format_arg_uint(cseq)));
        return;
    }
    if (status > 299) {
        answer_with_retry(b, *it, status, reason);
        arm_removal(b, reg_answer_wait_s);
    } else {
        b.granted_expiry = expiry;
        send_register_ok(b, *it, eventlist_requirement(*it));
    }
    b.waiting_for_answer.erase(it);
}

namespace {
// "user@host" of the To and the route-and-contact text of a REGISTER
// binding without an instance id; empty for every other binding
// (subscriptions, and instance ids, which the control half keeps apart).
str superseding_key(const reg_instance& b) {
    const str& contact = b.remembered_values[static_cast<size_t>(reg_value::contact)];
    if (!b.event.empty() || contact.empty() || !b.remembered_values[static_cast<size_t>(reg_value::instance)].empty())
        return str();
    return str("%s@%s\n%s", format_arg_str(b.to.uri().get_user()), format_arg_str(b.to.uri().host_lowercase()),
               format_arg_str(contact));
}

// RFC 3261 section 10.3 step 7: a REGISTER with another Call-ID for a
// contact already bound updates that binding, and the control half has moved
// its row to the new Call-ID.  The older Call-ID's binding here then has
// nothing left to do: it goes now instead of at its expiry, so that a phone
// that restarts with a fresh Call-ID (or a load generator) does not leave
// one behind each time.  One that still waits for an answer stays.
void supersede_older_binding(const reg_instance& b) {
    str key = superseding_key(b);
    if (key.empty()) return;
    str older = registrar().by_contact[key];
    registrar().by_contact[key] = b.call_id;
    if (older.empty() || older == b.call_id) return;
    const reg_instance* old = find_reg_instance(older);
    if (old && old->waiting_for_policy.empty() && old->waiting_for_answer.empty()) remove_registration(older);
}
}  // namespace

void send_register_ok(reg_instance& b, const sip_message& request, const str& require) {
    if (b.granted_expiry > 0) {
        int32_t grace = srv_read_registry(setting_reg_grace).to_int();
        arm_removal(b, int64_t{b.granted_expiry} + grace);
    } else {
        arm_removal(b, 0);
    }
    b.answered = true;
    if (b.granted_expiry > 0) supersede_older_binding(b);
    int32_t shown = b.granted_expiry > 0 ? b.granted_expiry + random_int() % 5 - 2 : 0;
    uint32_t date_s = 0;
    if (b.add_date) {
        date_s = static_cast<uint32_t>(now_ms() / 1000);
        b.add_date = false;
    }
    sip_message answer = register_ok(b, request, require, shown, date_s);
    send_answer(b, answer);
    // The pending answers keep every other 200 (sip/kept_answers.cpp).
    if (b.event.empty() && b.granted_expiry > 0) {
        reg_sent_answer& kept = keep_sent_answer(b, request);
        kept.shown = shown;
        kept.date_s = date_s;
    }
}

uint64_t reg_request_key(const sip_message& request) {
    uint64_t h = 14695981039346656037u;
    auto add = [&h](std::string_view part) {
        for (char c : part) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211u;
        h = (h ^ 0x100u) * 1099511628211u;  // ends the part
    };
    const sip_via_view via = request.top_via();
    const uint8_t transport = static_cast<uint8_t>(request.transport);
    const uint32_t numbers[2] = {static_cast<uint32_t>(request.source.port), request.cseq()};
    add(std::string_view(reinterpret_cast<const char*>(&transport), 1));
    add(request.source.address.view());
    add(std::string_view(reinterpret_cast<const char*>(numbers), sizeof numbers));
    add(request.from().tag().view());
    add(request.method.view());
    add(via.branch);
    add(via.sent_by);
    return h == 0 ? 1 : h;
}

namespace {
// The request as its first copy was answered: its top Via marked with
// received and rport, and its To tag; false when it came without a tag and
// the answer gave none.
bool as_answered(const sip_message& request, const reg_sent_answer& a, sip_message& repeat) {
    repeat = request;
    set_via_received(repeat, repeat.source);
    if (!repeat.to().tag().empty()) return true;
    if (a.to_tag_length == 0) return false;
    repeat.to().set_tag(str(a.to_tag.data(), a.to_tag_length));
    return true;
}

void send_challenge_again(sip_message& repeat, const reg_sent_answer& a, const str& realm, uint32_t domain) {
    log_sip_rx(repeat, static_cast<int32_t>(domain), -1);
    send_packet(challenge_answer(repeat, realm, str(a.nonce.data(), static_cast<int>(a.nonce.size()))));
}

void forget_parted(registrar_state& r, std::map<uint64_t, parted_challenge>::iterator it) {
    auto [first, last] = r.parted_by_call_id.equal_range(it->second.call_id);
    for (auto at = first; at != last; ++at)
        if (at->second == it->first) {
            r.parted_by_call_id.erase(at);
            break;
        }
    r.parted.erase(it);
}

// Forgets parted challenges in the order they were parted, while the
// oldest one's transaction has ended or there are more than the bound (one
// that ends earlier than an older one waits for its turn, unused).
void drop_ended_parted(registrar_state& r, uint64_t now) {
    while (!r.parted.empty()) {
        auto oldest = r.parted.begin();
        if (oldest->second.sent.until > now && r.parted.size() <= registrar_parted_limit) return;
        forget_parted(r, oldest);
    }
}

// Keeps the binding's fresh challenges whose transactions go on.
void part_challenges(const reg_instance& b) {
    registrar_state& r = registrar();
    const uint64_t now = clock_ns();
    for (const reg_sent_answer& a : b.sent_answers) {
        if (a.request == 0 || !a.challenge || a.until <= now) continue;
        const uint64_t number = r.next_parted++;
        r.parted.emplace(number, parted_challenge{b.call_id, a, b.realm, b.domain_id});
        r.parted_by_call_id.emplace(b.call_id, number);
    }
    drop_ended_parted(r, now);
}

bool parted_answer_again(const sip_message& request, uint64_t now) {
    registrar_state& r = registrar();
    if (r.parted.empty()) return false;
    drop_ended_parted(r, now);
    const uint64_t key = reg_request_key(request);
    auto [first, last] = r.parted_by_call_id.equal_range(request.call_id());
    for (auto at = first; at != last; ++at) {
        const parted_challenge& p = r.parted.at(at->second);
        sip_message repeat;
        if (p.sent.until <= now || p.sent.request != key || !as_answered(request, p.sent, repeat)) continue;
        send_challenge_again(repeat, p.sent, p.realm, p.domain_id);
        return true;
    }
    return false;
}
}  // namespace

bool reg_answer_again(const sip_message& request) {
    if (!(request.method == "REGISTER")) return false;
    const uint64_t now = clock_ns();
    reg_instance* b = find_reg_instance(request.call_id());
    if (!b) return parted_answer_again(request, now);
    uint64_t key = 0;
    for (const reg_sent_answer& a : b->sent_answers) {
        if (a.request == 0 || a.until <= now) continue;
        if (key == 0) key = reg_request_key(request);
        sip_message repeat;
        if (a.request != key || !as_answered(request, a, repeat)) continue;
        if (a.challenge) {
            send_challenge_again(repeat, a, b->realm, b->domain_id);
        } else {
            log_sip_rx(repeat, static_cast<int32_t>(b->domain_id), -1);
            sip_message answer = register_ok(*b, repeat, eventlist_requirement(repeat), a.shown, a.date_s);
            send_answer(*b, answer);
        }
        return true;
    }
    // A binding made anew for the Call-ID after the one that challenged
    // went.
    return parted_answer_again(request, now);
}

void remove_registration(const str& call_id) {
    auto it = registrar().instances.find(call_id);
    if (it == registrar().instances.end()) {
        if (!(call_id.left(5) == "wrtc-"))
            log_message(log_category::sip, 4, "Cannot find registration %s", format_arg_str(call_id));
        return;
    }
    reg_instance& b = it->second;
    remove_local_cseq(call_id, str());
    remove_local_cseq(call_id, b.to.tag());
    report_registration_expired(call_id);
    unfile_reg_source(reg_source_key(b.transport, b.source_address), call_id);
    auto held = registrar().by_contact.find(superseding_key(b));
    if (held != registrar().by_contact.end() && held->second == call_id) registrar().by_contact.erase(held);
    if (!b.proven) --registrar().unproven;
    part_challenges(b);
    registrar().instances.erase(it);
}

void reset_registrar() {
    registrar().instances.clear();
    registrar().by_source.clear();
    registrar().by_contact.clear();
    registrar().unproven = 0;
    registrar().unproven_by_source.clear();
    registrar().parted.clear();
    registrar().parted_by_call_id.clear();
}

str find_registration_of_request(const sip_message& request) {
    str found;
    int matches = 0;
    str user = request.from().uri().get_user();
    for (const str& call_id : reg_call_ids_on(reg_source_key(request.transport, request.source))) {
        const reg_instance* b = find_reg_instance(call_id);
        if (!b || !b->answered || !b->event.empty() || !(b->from.uri().get_user() == user)) continue;
        found = call_id;
        ++matches;
    }
    if (matches > 1) log_message(log_category::sip, 5, "Cannot determine from what registration the request was sent");
    return found;
}

str eventlist_requirement(const sip_message& request) {
    if (!(event_package(request) == "dialog")) return str();
    for (const str& value : request.get_header_values(str("Supported"), str("k"), true, ',')) {
        int semi = value.find_char(';');
        if (without_blanks(semi < 0 ? value : value.left(semi)).equals_nocase("eventlist")) return str("eventlist");
    }
    return str();
}

str joined_header_values(const sip_message& request, const str& name, const str& compact) {
    str out;
    for (const str& value : request.get_header_values(name, compact, true, ',')) {
        if (!out.empty()) out += ",";
        out += value.trim_set(whitespace_str);
    }
    return out;
}
