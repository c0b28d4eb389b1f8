/*
 * Serves one CSTA connection: frames are cut from its input one at a time, and each is answered in
 * full before the next is cut. The session map ties the steps together, since a request finds its
 * session by the connection's session_id, and the domain and user numbers stored there as text go
 * to the installed handler. A trusted peer gets its session on the way, so its first request can
 * already be served. The same id keys the map, the connection and the expiry timer.
 */
#include "web/streams/csta_link.h"

#include <array>
#include <string_view>

#include "accounts/account_lookup.h"
#include "channel/message.h"
#include "core/address_text.h"
#include "core/callback.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/random.h"
#include "core/shared_words.h"
#include "core/xml.h"
#include "system/registry.h"
#include "web/streams/csta_frames.h"
#include "web/connection_services.h"
#include "web/http_request.h"
#include "web/http/log_masking.h"
#include "web/http/web_sessions.h"

namespace {

struct csta_row {
    std::string_view name;
    csta_request_kind kind;
    bool served;
};

// Built from the same list as csta_request_kind, so the names and kinds cannot drift apart: a new
// request is added in CSTA_REQUESTS alone.
constexpr std::array csta_rows = {
#define CSTA_ROW(name, wire, served) csta_row{wire, csta_request_kind::name, served},
    CSTA_REQUESTS(CSTA_ROW)
#undef CSTA_ROW
};

// The comparison is exact, so the caller must pass the name already lower-cased and without its
// prefix. The pointer refers to the constant table and stays valid; null means the name is not
// listed.
const csta_row* find_row(const str& name) {
    for (const csta_row& row : csta_rows)
        if (name.view() == row.name) return &row;
    return nullptr;
}

constexpr int32_t session_id_length = 20;

// The length logged counts the whole frame, while the attached XML starts after the 8 header
// bytes. The global log and the domain's own log are switched separately, and the text is built
// only if one of them wants it.
void send_logged(http_request& c, const str& frame) {
    c.send(frame);
    int32_t domain = c.domain_id;
    bool global = log_enabled(log_category::csta, 8);
    bool own = domain > 0 && log_enabled_domain(log_category::csta, 8, domain);
    if (!global && !own) return;
    str text("Send %d bytes", format_arg_int(frame.length()));
    str xml = frame.mid(csta_header_length);
    if (global) log_add_message_global(log_category::csta, 8, domain, text, xml);
    if (own) log_add_message_domain(log_category::csta, 8, domain, text, xml);
}

void log_processing(int32_t domain, const str& name, const str& xml) {
    bool global = log_enabled(log_category::csta, 8);
    bool own = domain > 0 && log_enabled_domain(log_category::csta, 8, domain);
    if (!global && !own) return;
    str text("Processing %s", format_arg_str(name));
    str masked = mask_xml(xml);
    if (global) log_add_message_global(log_category::csta, 8, domain, text, masked);
    if (own) log_add_message_domain(log_category::csta, 8, domain, text, masked);
}

// A missing property reads as 0, the same value handle_frame uses for having no session.
int32_t session_number(const http_session& s, const char* property) {
    auto it = s.properties.find(str(property));
    return it == s.properties.end() ? 0 : it->second.to_int();
}

// One frame: the session check, the handler, the response, the events.
void handle_frame(http_request& c, const str& header, const str& xml) {
    xml_node root(xml, 1);
    str name = strip_colon_prefix(root.name()).to_lower();
    // The test is on the map and not on an empty id: a connection can still carry the id of a
    // session that has since expired, and that counts as having none.
    if (session_map().count(c.session_id) == 0) {
        str domain_name, account_name;
        if (csta_trusted_user(c.peer.address, domain_name, account_name)) {
            csta_create_session(domain_name, account_name, c);
        } else if (name != "startapplicationsession") {
            c.send(csta_error_response(header, str("invalidSessionID")));
            return;
        }
    }
    // Looked up afresh, because creating a session above gives the connection a new id.
    // StartApplicationSession may get here with no session at all, and then domain and user are
    // both 0.
    auto session = session_map().find(c.session_id);
    int32_t domain = session == session_map().end() ? 0 : session_number(session->second, "domain");
    int32_t user = session == session_map().end() ? 0 : session_number(session->second, "user");
    if (domain != 0) c.grant_access();
    log_processing(c.domain_id, name, xml);
    // Stays set until the event queue below is drained, not just while the handler runs.
    c.csta_processing = true;
    const csta_row* row = find_row(name);
    const csta_request_services& services = csta_request_services_to_install();
    str response;
    if (row && row->served && services.handle) {
        csta_request request{row->kind, c, domain, user, header, root.content(), str()};
        services.handle(request);
        response = request.response;
    } else {
        response = csta_error_response(header, str("serviceNotSupported"));
        if (!row)
            log_domain_message(log_category::webserver, 6, c.domain_id, "Unsupported CSTA request %s",
                               format_arg_str(name));
    }
    if (!response.empty()) send_logged(c, response);
    while (!c.csta_pending.empty()) {
        // The frame is copied and taken off the queue before it is sent, so each queued frame goes
        // out once, in the order it was appended.
        str frame = c.csta_pending.front();
        c.csta_pending.pop_front();
        send_logged(c, frame);
    }
    c.csta_processing = false;
}

}  // namespace

csta_request_services& csta_request_services_to_install() {
    // One object for the whole program, built on the first call. Its handle is null until a server
    // installs one, which is why handle_frame tests it.
    static csta_request_services services;
    return services;
}

void process_csta(http_request& c) {
    for (;;) {
        str header, xml;
        switch (csta_next_frame(c.input, header, xml)) {
            case csta_frame_result::incomplete:
                return;
            case csta_frame_result::bad_length:
                // Logged before the input is cleared, as the length is read from it. A bad length
                // is below 8, so byte 2 is 0 and byte 3 alone gives the number: bytes 0 and 5
                // print 5.
                log_message(log_category::webserver, 5, "CSTA frame with length %d from %s: connection closed",
                            format_arg_int(c.input.at(2) << 8 | c.input.at(3)), format_arg_str(c.peer.to_string()));
                c.input.clear();
                c.closed = true;
                return;
            case csta_frame_result::complete:
                handle_frame(c, header, xml);
                break;
        }
        // Handling a frame may have closed the connection; the frames still in the input are then
        // not answered.
        if (c.closed) return;
    }
}

void csta_session_expired(const str& session_id) {
    const connection_services& services = web_connection_services();
    if (services.csta_remove_session)
        services.csta_remove_session(session_id);
    else
        remove_session(session_id);
}

bool csta_trusted_user(const str& peer_address, str& domain_name, str& account_name) {
    str list = ctrl_read_registry(setting_csta_trusted_ip).trim_set(whitespace_str);
    for (int i = 0;; ++i) {
        str entry = list.field(i, ' ').trim_set(whitespace_str);
        if (entry.empty()) return false;
        if (!address_in_networks(peer_address, entry.field(1, ':'))) continue;
        const str login = entry.field(0, ':');
        account_name = login.field(0, '@');
        domain_name = login.field(1, '@');
        return true;
    }
}

bool csta_create_session(const str& domain_name, const str& account_name, http_request& c) {
    // Both lookups return 0 for an unknown name. They come before any change, so a failed call
    // leaves the session map and the connection as they were.
    int32_t domain = find_domain(domain_name);
    int32_t account = domain == 0 ? 0 : find_account(domain, account_name);
    if (account == 0) return false;
    str id = random_alnum(session_id_length);
    http_session& s = session_map()[id];
    s.clear();
    s.level = session_level_user;
    str domain_text(domain, 0), account_text(account, 0);
    // The account number is stored under three keys and its name under login_name; handle_frame
    // reads back only "domain" and "user".
    s.properties[str("domain")] = domain_text;
    s.properties[str("login_domain")] = domain_text;
    s.properties[str("login_name")] = account_name;
    s.properties[str("user")] = account_text;
    s.properties[str("id")] = account_text;
    s.properties[str("login_id")] = account_text;
    s.properties[str("tcp_socket")] = str(c.connection_id, 0);
    int32_t seconds = ctrl_read_registry(setting_web_timeout).to_int();
    // An empty, zero or negative setting gives 60 seconds. The timer is handed the session's id
    // and not a reference to the session, so expiry works through a lookup by that id.
    s.expiry_timer.callback(http_thread_queue, static_cast<int64_t>(s_to_ns(seconds > 0 ? seconds : 60)),
                            callback_argument(csta_session_expired, id));
    c.set_session(id);
    return true;
}
