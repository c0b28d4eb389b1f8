#include "web/browser_clients/websocket_webrtc_commands.h"

#include <string_view>

#include "accounts/account_names.h"
#include "channel/call_posters.h"
#include "core/json.h"
#include "core/log.h"
#include "core/random.h"
#include "crypto/digest.h"
#include "crypto/hmac.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "sip/sip_output.h"
#include "sip/sip_uri.h"
#include "web/webrtc_call.h"
#include "web/browser_clients/webrtc_sip_messages.h"
#include "web/http_request.h"

namespace {

constexpr int web_call_token_length = 8;

str member(const json_value& message, const char* name) { return message.get_string(str(name)); }

// The session description inside the member "sdp".
str sdp_of(const json_value& message) { return message.get_object(str("sdp")).get_string(str("sdp")); }

bool logged_in(const http_request& c) { return c.user_id != 0 && c.domain_id != 0; }

bool has_control_byte(const str& text) {
    for (int i = 0; i < text.length(); ++i)
        if (uint8_t b = text.at(i); b < 0x20 || b == 0x7f) return true;
    return false;
}

// The members that go into a SIP header line or URI unescaped.
constexpr const char* header_members[] = {"to", "callid", "line", "fcmtoken", "device", "useragent", "dtmf", "holdcmd"};

bool texts_are_clean(const http_request& c, const str& action, const json_value& message) {
    for (const char* name : header_members) {
        if (!has_control_byte(member(message, name))) continue;
        log_domain_message(log_category::sip, 3, c.domain_id, "WebRTC %s dropped: control character in \"%s\"",
                           format_arg_str(action), format_arg_cstr(name));
        return false;
    }
    return true;
}

// RFC 3261 25.1: user = 1*( unreserved / escaped / user-unreserved ).
bool is_user_part(const str& text) {
    constexpr std::string_view allowed = "-_.!~*'()&=+$,;?/";
    if (text.empty()) return false;
    for (int i = 0; i < text.length(); ++i) {
        char b = static_cast<char>(text.at(i));
        if (std::isalnum(static_cast<unsigned char>(b)) || allowed.find(b) != std::string_view::npos) continue;
        if (b == '%' && i + 2 < text.length() && std::isxdigit(text.at(i + 1)) && std::isxdigit(text.at(i + 2))) {
            i += 2;
            continue;
        }
        return false;
    }
    return true;
}

// RFC 3261 25.1: callid = word [ "@" word ].
bool is_word(std::string_view text) {
    constexpr std::string_view allowed = "-.!%*_+`'~()<>:\\\"/[]?{}";
    if (text.empty()) return false;
    for (char b : text)
        if (!std::isalnum(static_cast<unsigned char>(b)) && allowed.find(b) == std::string_view::npos) return false;
    return true;
}
bool is_call_id(const str& text) {
    std::string_view v = text.view();
    size_t at = v.find('@');
    if (at == std::string_view::npos) return is_word(v);
    return is_word(v.substr(0, at)) && is_word(v.substr(at + 1));
}

// The Call-ID of the command, or empty (with a log line) when it is no
// RFC 3261 Call-ID.
str checked_call_id(const http_request& c, const str& action, const json_value& message) {
    str call_id = member(message, "callid");
    if (is_call_id(call_id)) return call_id;
    log_domain_message(log_category::sip, 3, c.domain_id, "WebRTC %s dropped: invalid Call-ID",
                       format_arg_str(action));
    return str();
}

webrtc_call* lookup(http_request& c, const str& call_id) {
    auto found = c.webrtc_calls.find(call_id);
    return found == c.webrtc_calls.end() ? nullptr : &found->second;
}

// The record of a Call-ID, created when absent; the known-call line first.
webrtc_call& lookup_or_create(http_request& c, const str& action, const str& call_id) {
    if (c.has_webrtc_call(call_id))
        log_message(log_category::sip, 1, "New WebRTC %s %s", format_arg_str(action), format_arg_str(call_id));
    return c.webrtc_calls[call_id];
}

void erase(http_request& c, const char* action, const str& call_id) {
    c.webrtc_calls[call_id].reset();
    log_message(log_category::sip, 5, "Erase WebRTC %s %s", format_arg_cstr(action), format_arg_str(call_id));
    c.webrtc_calls.erase(call_id);
}

// The user part of the account's own URI: its name.
str own_user(const http_request& c) { return name_addr(account_name_addr(c.user_id)).uri().get_user(); }

uint32_t cseq_of(const json_value& message) { return member(message, "cseq").to_unsigned(); }

void sip_register(http_request& c, const json_value& message) {
    cleanup_webrtc(c);
    wrtc_register(c, member(message, "fcmtoken"), member(message, "device"), member(message, "useragent"));
}

void sdp_packet(http_request& c, const str& call_id, const json_value& message) {
    str to = member(message, "to");
    if (!is_user_part(to)) {
        log_domain_message(log_category::sip, 3, c.domain_id, "WebRTC sdp-packet dropped: invalid destination");
        return;
    }
    webrtc_call& call = lookup_or_create(c, str("sdp-packet"), call_id);
    if (call.state != "idle") return;
    call.state = str("seized");
    call.proxy_mode = member(message, "proxymode") == "true";
    call.browser_sdp = sdp_of(message);
    str domain = domain_name(c.domain_id);
    sip_uri from(str("sip"), own_user(c), domain, str());
    sip_uri called(str("sip"), to, domain, str());
    call.local_party = str("<%s>;tag=%s", format_arg_str(from.to_string()), format_arg_str(random_alnum(6)));
    call.remote_party = str("<%s>", format_arg_str(called.to_string()));
    wrtc_send_invite(call, call.browser_sdp, call.local_party, called.to_string(), call.remote_party, call_id, c, str(),
                     str(), str(), str());
}

void sdp_200ok(http_request& c, const str& call_id, const json_value& message) {
    if (!logged_in(c)) {
        log_domain_message(log_category::sip, 5, c.domain_id, "WebRTC 200 Ok has no domain/user");
        return;
    }
    webrtc_call* call = lookup(c, call_id);
    if (!call) {
        log_domain_message(log_category::sip, 5, c.domain_id, "WebRTC 200 Ok call-ID %s not found",
                           format_arg_str(call_id));
        return;
    }
    call->state = str("connected");
    if (uint32_t cseq = cseq_of(message); cseq != 0)
        call->cseq = cseq;
    else
        log_domain_message(log_category::sip, 5, c.domain_id, "WebRTC 200 Ok has no sequence number, keeping %d",
                           format_arg_uint(call->cseq));
    call->proxy_mode = member(message, "proxymode") == "true";
    call->browser_sdp = sdp_of(message);
    wrtc_send_ok(*call, own_user(c), call->browser_sdp, c);
}

void wrtc_hold(http_request& c, const str& call_id, const json_value& message) {
    str direction = member(message, "holdcmd");
    if (direction != "sendonly" && direction != "recvonly" && direction != "sendrecv") return;
    webrtc_call* call = lookup(c, call_id);
    if (!call) return;
    str sdp = sdp_of(message);
    wrtc_send_invite(*call, sdp.empty() ? call->browser_sdp : sdp, call->local_party,
                     name_addr(call->remote_party).uri().to_string(), call->remote_party, call_id, c, direction, str(),
                     str(), str());
}

// The commands of a logged-in client on a call it already holds.
void own_call(http_request& c, const str& action, const str& call_id, const json_value& message) {
    webrtc_call* call = lookup(c, call_id);
    if (!call) return;
    if (action == "sip-ringing") {
        call->state = str("ringback");
        call->cseq = cseq_of(message);
        wrtc_send_ringing(*call, own_user(c), c);
    } else if (action == "sip-ack") {
        wrtc_send_ack(*call, c);
    } else if (action == "sip-bye") {
        wrtc_send_bye(*call, c.wrtc_line, c);
        erase(c, "sip-bye", call_id);
    } else if (action == "sip-info") {
        if (str dtmf = member(message, "dtmf"); !dtmf.empty()) wrtc_send_info(*call, c.wrtc_line, dtmf, c);
    } else if (action == "bye-response") {
        call->cseq = cseq_of(message);
        wrtc_answer_bye(*call, c);
        erase(c, "bye-response", call_id);
    } else if (action == "cancel-response") {
        call->cseq = cseq_of(message);
        wrtc_answer_cancel(*call, c);
        erase(c, "cancel-response", call_id);
    } else if (action == "sip-busy") {
        call->cseq = cseq_of(message);
        wrtc_send_busy(*call, c);
        erase(c, "sip-busy", call_id);
    }
}

// An anonymous caller of the trunk's public web call page.
void web_sdp_packet(http_request& c, const str& call_id, const json_value& message) {
    webrtc_call& call = lookup_or_create(c, str("web-sdp-packet"), call_id);
    call.browser_sdp = sdp_of(message);
    db_table& trunks = memory_table(table_id::trunks);
    int32_t trunk = member(message, "trunk").to_int();
    str domain = domain_name(member(message, "domain").to_int());
    str dest_name = trunks.get(trunk, str("wrtc_dest_name"));
    str dest_number = trunks.get(trunk, str("wrtc_dest_number"));
    if (dest_number.empty()) dest_number = str("webrtc");
    if (dest_name.empty()) dest_name = trunks.get(trunk, str("name"));
    str from_name = member(message, "from");
    if (from_name.empty()) from_name = str("Internet Call");
    sip_uri from_uri(str("sip"), str("webrtc"), domain, str());
    sip_uri to_uri(str("sip"), dest_number, domain, str());
    str from("%s <%s>", format_arg_str(quote_display_name(from_name)), format_arg_str(from_uri.to_string()));
    str to("%s <%s>", format_arg_str(quote_display_name(dest_name)), format_arg_str(to_uri.to_string()));
    wrtc_send_invite(call, call.browser_sdp, from, to_uri.to_string(), to, call_id, c, str(), member(message, "line"),
                     str(), str());
}

void web_call(http_request& c, const str& action, const str& call_id, const json_value& message) {
    if (!web_call_token_valid(member(message, "domain"), member(message, "trunk"), member(message, "line"))) return;
    str line = member(message, "line");
    if (action == "web-sdp-packet") {
        web_sdp_packet(c, call_id, message);
    } else if (action == "web-endcall") {
        wrtc_send_bye(lookup_or_create(c, action, call_id), line, c);
        erase(c, "web-endcall", call_id);
    } else if (action == "web-bye-response") {
        webrtc_call* call = lookup(c, call_id);
        if (!call) return;
        wrtc_answer_bye(*call, c);
        erase(c, "web-bye-response", call_id);
    } else if (action == "web-info") {
        str dtmf = member(message, "dtmf");
        if (dtmf.empty()) return;
        wrtc_send_info(lookup_or_create(c, action, call_id), line, dtmf, c);
    }
}

// The client claims the calls that waited for its app; only calls of its
// own account are handed over.
void fcm_reply(http_request& c, const json_value& message) {
    json_value list(member(message, "data"));
    bool confirm = member(message, "confirm") == "true";
    db_table& legs = memory_table(table_id::legs);
    str ua = upgrade_user_agent(c);
    for (const json_value& item : list.items()) {
        str id = item.get_string(str("id"));
        auto waiting = fcm_calls().find(id.to_int());
        bool found = waiting != fcm_calls().end() && id.is_integer() && c.user_id != 0 &&
                     legs.get(legs.find(str("cid"), waiting->second.call_id), str("ext")).to_int() == c.user_id;
        if (found) {
            int32_t port = waiting->first;
            if (!waiting->second.packet.empty()) hand_over_waiting_call(c, waiting->second);
            if (ua.field(0, ' ') == "ZelboPhone/13") {
                log_domain_message(log_category::sip, 5, c.domain_id, "Keeping call %d", format_arg_int(port));
            } else {
                log_domain_message(log_category::sip, 5, c.domain_id, "Erasing call %d for UA %s",
                                   format_arg_int(port), format_arg_str(ua));
                fcm_calls().erase(waiting);
            }
            post_update_socket(str(port, 0), wrtc_connection_key(c));
        }
        if (confirm)
            c.send_websocket_frame(1, str("{\"action\":\"fcm-confirm\",\"id\":%j,\"confirm\":%j}", format_arg_str(id),
                                          format_arg_str(str(found ? "true" : "false"))));
    }
}

}  // namespace

bool web_call_token_valid(const str& domain, const str& trunk, const str& line) {
    int32_t trunk_id = trunk.to_int();
    if (trunk_id == 0 || line.empty() || domain.empty()) return false;
    db_table& trunks = memory_table(table_id::trunks);
    if (!trunks.exists(trunk_id) || trunks.get(trunk_id, str("domain")) != domain) return false;
    str token = md5_hex(trunks.get(trunk_id, str("uuid"))).left(web_call_token_length);
    return secret_equals(token, line);
}

bool cancel_own_webrtc_call(http_request& c, const str& call_id) {
    webrtc_call* call = lookup(c, call_id);
    if (!call) return false;
    wrtc_send_cancel(*call, c);
    erase(c, "clear-call", call_id);
    return true;
}

void websocket_webrtc_command(http_request& c, const str& action, const json_value& message) {
    if (!texts_are_clean(c, action, message)) return;
    if (action == "fcm-reply") {
        fcm_reply(c, message);
        return;
    }
    if (action == "sip-register") {
        if (logged_in(c)) sip_register(c, message);
        return;
    }
    str call_id = checked_call_id(c, action, message);
    if (call_id.empty()) return;
    if (action.left(4) == "web-") {
        web_call(c, action, call_id, message);
    } else if (action == "sdp-200ok") {
        sdp_200ok(c, call_id, message);
    } else if (action == "sip-busy") {
        if (c.is_system_admin() || c.is_admin() || logged_in(c)) own_call(c, action, call_id, message);
    } else if (!logged_in(c)) {
        return;
    } else if (action == "sdp-packet") {
        sdp_packet(c, call_id, message);
    } else if (action == "ice-candidate") {
        lookup_or_create(c, action, call_id);
    } else if (action == "wrtc-hold") {
        wrtc_hold(c, call_id, message);
    } else {
        own_call(c, action, call_id, message);
    }
}
