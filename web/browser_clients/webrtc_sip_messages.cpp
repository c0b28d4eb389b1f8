/*
 * Writes the SIP requests and answers of a browser or app client as text and posts each one
 * through `inject`, which ties it to the client's connection. The dialog lives in the
 * `webrtc_call`: parties with their tags, Call-ID, CSeq, branch, ICE values and DTLS session. One
 * message often leaves there what a later one reads, so the order of calls matters: ringing stores
 * the branch that the 200 repeats, and an INVITE raises the CSeq that its ACK reuses. Registration
 * keeps its line token and Call-ID in the connection instead, where the Contact headers of later
 * answers and the cleanup find them. The SDP of an INVITE may be rewritten line by line first; a
 * 200 carries its SDP unchanged.
 */
#include "web/browser_clients/webrtc_sip_messages.h"

#include "accounts/account_names.h"
#include "accounts/account_registrations.h"
#include "channel/call_posters.h"
#include "channel/sip_handover.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/random.h"
#include "crypto/tls_services.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "net/ip_adr.h"
#include "sip/name_addr.h"
#include "system/process.h"
#include "system/registry.h"
#include "core/clock.h"
#include "web/webrtc_call.h"
#include "web/connection_services.h"
#include "web/http_request.h"
#include "sip/sip_output.h"
#include "web/browser_clients/browser_call_messages.h"

namespace {

// Lengths of the random texts.
constexpr int branch_length = 10;
constexpr int line_length = 8;
constexpr int tag_length = 6;
// ICE demands at least 4 characters for the user fragment and 22 for the password, so the password
// length below can hardly be shortened.
constexpr int ufrag_length = 16;
constexpr int password_length = 24;

str peer_host(const http_request& c) { return ip_bytes_to_string(c.peer.address, true); }

// The message reaches the SIP stack as received from the client.
void inject(const http_request& c, const str& message) {
    // The key names the connection rather than an address, so it must be the same text that
    // `wrtc_register` gives to `post_update_socket`.
    post_sip_packet(wrtc_connection_key(c), message, c.peer, c.local, str("ws"), str());
}

// Drops the display name and header parameters such as the tag, because a request line takes a
// bare URI: `"Ann" <sip:40@pbx>;tag=a1` gives `sip:40@pbx`.
str uri_of(const str& party) { return name_addr(party).uri().to_string(); }

str uri_with_line(const str& party, const str& line) {
    // The parameter goes into a separate URI object; the party text stored in the call stays as it
    // was.
    sip_uri uri = name_addr(party).uri();
    uri.set_parameter(str("line"), line);
    return uri.to_string();
}

// Either a complete header line with its CR LF or nothing at all, so it can stand between two
// headers of a template. A lone CR LF in its place would end the headers early.
str proxy_header(const webrtc_call& call) { return call.proxy_mode ? str("Proxy-Mode: true\r\n") : str(); }

// The lines of an SDP split at CR LF, without the empty piece after the last.
template <class F>
str rebuild_sdp(const str& sdp, F&& change_value) {
    str out;
    int start = 0;
    while (start < sdp.length()) {
        // `end` counts from `start`, not from the beginning of the SDP, and so serves as the
        // length of the line. With "v=0\r\ns=-\r\n" the first pass finds end 3 and moves start to
        // 5, the second moves it to 10, the length, and the loop ends. A last line without CR LF
        // is taken up to the end of the text.
        int end = sdp.mid(start).find(str("\r\n"));
        str line = end < 0 ? sdp.mid(start) : sdp.substr(start, end);
        start = end < 0 ? sdp.length() : start + end + 2;
        int equals = line.find_char('=');
        // Lines without '=' are left out of the result, blank ones included.
        if (equals < 0) continue;
        // Only the first '=' splits, so "a=fmtp:101 x=1" has the key "a" and the value "fmtp:101
        // x=1".
        str key = line.left(equals);
        str value = line.mid(equals + 1);
        out += str("%s=%s\r\n", format_arg_str(key), format_arg_str(change_value(key, value)));
    }
    return out;
}

// Every direction line takes the direction; for "sendonly" the server half
// also drops the call's SRTP keys, once per such line.
str set_direction(const str& sdp, const str& direction, const str& call_id) {
    return rebuild_sdp(sdp, [&](const str& key, const str& value) {
        // The whole value has to match, so other attributes pass unchanged, and so does
        // "inactive".
        if (key != "a" || (value != "sendrecv" && value != "sendonly" && value != "recvonly")) return value;
        // The reset is a side effect of rewriting a line: an SDP without a matching direction line
        // posts none, and one with matching lines for audio and video posts two.
        if (direction == "sendonly") post_wrtc_dtls_output(call_id, str("reset"), str());
        return direction;
    });
}

// The blank-separated fields of a value, empty ones kept.
std::vector<str> blank_fields(const str& value) {
    std::vector<str> fields;
    int start = 0;
    // The loop runs one step past the last character so that the end of the text closes the last
    // field like a blank would. "a  b" with two blanks gives "a", "" and "b", and an empty value
    // gives one empty field; joining the fields with single blanks restores the text exactly.
    for (int i = 0; i <= value.length(); ++i) {
        if (i < value.length() && value.at(i) != ' ') continue;
        fields.push_back(value.substr(start, i - start));
        start = i + 1;
    }
    return fields;
}

str set_media_address(const str& sdp, const str& address, const str& port) {
    return rebuild_sdp(sdp, [&](const str& key, const str& value) {
        std::vector<str> fields = blank_fields(value);
        // The positions follow the SDP grammar: in "o=- 1 1 IN IP4 host" the address is field 5,
        // in "c=IN IP4 host" field 2, and in "m=audio 9 RTP/AVP 0" the port is field 1. With port
        // 5004 the last becomes "m=audio 5004 RTP/AVP 0". Every m= line gets the same port, a line
        // with too few fields stays as it is, and a= lines, candidates among them, keep their own
        // addresses.
        if (key == "o" && fields.size() > 5)
            fields[5] = address;
        else if (key == "c" && fields.size() > 2)
            fields[2] = address;
        else if (key == "m" && fields.size() > 1)
            fields[1] = port;
        else
            return value;
        str joined;
        for (size_t i = 0; i < fields.size(); ++i) joined += (i == 0 ? str() : str(" ")) + fields[i];
        return joined;
    });
}

// The media's DTLS session for the SDP that the server half sends the
// client: a new handshake of the domain's certificate, with its fingerprint.
void prepare_call_dtls(webrtc_call& call, int32_t domain) {
    str name = domain_name(domain);
    // The order counts: the old session is dropped first, and the domain and server name are set
    // before the fingerprint is prepared, since it belongs to that domain's certificate.
    call.dtls.reset();
    call.dtls.set_log_domain(domain);
    call.dtls.set_domain(name);
    call.dtls.set_server_name(name);
    call.dtls.prepare_dtls_fingerprint();
}

// The first blank-separated word must match in full, so a version of 130 is not taken for 13,
// while further words after a blank do not matter.
bool is_mobile_app(const str& ua) { return ua.field(0, ' ') == "ZelboPhone/13"; }

void store_push_token(http_request& c, const str& token, const str& device, const str& ua) {
    db_table& tokens = memory_table(table_id::fcmregs);
    // A device id is the stronger key: when an app comes back with a new push token, its row is
    // found by device and the token replaced, instead of a second row being added. Without a
    // device id the token itself is the key. Row 0 means not found.
    int row = device.empty() ? tokens.find(str("token"), token) : tokens.find(str("device"), device);
    if (row == 0) {
        row = tokens.new_row(true);
        tokens.set(row, str("device"), device, db_write::notify);
    }
    int64_t now = static_cast<int64_t>(now_ms());
    // These fields are written for old and new rows alike, so a device on which another user logs
    // in moves to that user and domain.
    tokens.set(row, str("ua"), ua, db_write::notify);
    tokens.set(row, str("token"), token, db_write::notify);
    // Seconds and milliseconds as decimal text: 1700000000005 ms becomes "1700000000.005". The
    // padding to three digits keeps 5 ms from reading as half a second.
    tokens.set(row, str("ts"),
               str("%d.%03d", format_arg_int64(now / 1000), format_arg_int(static_cast<int32_t>(now % 1000))),
               db_write::notify);
    tokens.set(row, str("domain"), str(c.domain_id, 0), db_write::notify);
    tokens.set(row, str("user"), str(c.user_id, 0), db_write::notify);
}

}  // namespace

str wrtc_connection_key(const http_request& c) {
    return str("%s:%d", format_arg_cstr(c.is_tls ? "tls" : "tcp"), format_arg_int(c.connection_id));
}

str upgrade_user_agent(const http_request& c) {
    for (int n = 0;; ++n) {
        str line = c.request.line(n);
        if (line.empty() && n > 0) return str();
        int colon = line.find_char(':');
        // Header names are compared without regard to case. The request line is tested too, but
        // what stands before a colon in it is not this name.
        if (colon < 0 || !line.left(colon).trim(' ').equals_nocase("user-agent")) continue;
        str value = line.mid(colon + 1);
        str kept;
        // The text ends up inside a header of the REGISTER, so a line end in it would break the
        // message. "Mozilla/5.0 (X11)" becomes "Mozilla/5.0(X11)".
        for (int i = 0; i < value.length(); ++i)
            if (char b = static_cast<char>(value.at(i)); b != ' ' && b != '\t' && b != '\r' && b != '\n') kept += b;
        return kept;
    }
}

// Leaves the held packet in place; the caller has to clear it, as `wrtc_register` does, or the
// next registration would send the same INVITE again.
void hand_over_waiting_call(http_request& c, const fcm_call& waiting) {
    send_sip_to_web_client(c, waiting.domain, waiting.id, waiting.packet, waiting.media_port);
}

str get_wrtc_user_agent() {
    // The setting is read from the control half's registry, so the caller must already hold the
    // mutex; this checks it and does not lock.
    ctrl_run_mutex.must_own("get_wrtc_user_agent", 1);
    str app = ctrl_read_registry(setting_app_ua);
    if (app.empty()) return str("%s-WebRTC/%s", format_arg_cstr(product_name), format_arg_cstr(product_version()));
    return str("%s/%s", format_arg_str(app), format_arg_cstr(product_version()));
}

void wrtc_ensure_local_tag(webrtc_call& call) {
    name_addr local(call.local_party);
    // An existing tag is kept and a new one is written back to the call, so the 180, the 200 and
    // later messages name the same dialog. A tag that changed between them would look like a
    // different dialog to the SIP stack.
    if (!local.tag().empty()) return;
    local.set_tag(random_alnum(tag_length));
    call.local_party = local.to_string();
}

void wrtc_register(http_request& c, const str& token, const str& device, const str& user_agent) {
    str own = account_name_addr(c.user_id);
    str branch = random_alnum(branch_length);
    // Each registration replaces the token, and the Contact of a later 180 or 200 carries the
    // value stored here.
    c.wrtc_line = random_alnum(line_length);
    str push = token.empty() ? str() : str(";fcmtoken=%s", format_arg_str(token));
    // An app registers under its push token, so its Call-ID stays the same across connections. A
    // browser on connection 17 gets "wrtc-17", the form that `remove_browser_registration`
    // rebuilds from the id alone.
    c.wrtc_call_id = token.empty() ? str("wrtc-%d", format_arg_int(c.connection_id)) : token;
    str from_tag = random_alnum(tag_length);
    str ua = user_agent.empty() ? upgrade_user_agent(c) : user_agent;
    str host = peer_host(c);
    // From and To name the same account because the client registers itself. The wrtc=true in the
    // Contact is what `remove_browser_registration_of` later looks for, so the two must change
    // together.
    inject(c, str("REGISTER sip:%s SIP/2.0\r\nVia: SIP/2.0/TLS %s:%d;branch=z9hG4bK-%s;rport;WRTC\r\n"
                  "From: %s;tag=%s\r\nTo: %s\r\nCall-ID: %s\r\nCSeq: 1 REGISTER\r\nMax-Forwards: 70\r\n"
                  "Contact: <sip:%s@%s:%d;transport=tls;line=%s;wrtc=true>%s\r\nUser-Agent: %s\r\n"
                  "Expires: 3600\r\nContent-Length: 0\r\n\r\n",
                  format_arg_str(domain_name(c.domain_id)), format_arg_str(host), format_arg_int(c.peer.port),
                  format_arg_str(branch), format_arg_str(own), format_arg_str(from_tag), format_arg_str(own),
                  format_arg_str(c.wrtc_call_id), format_arg_str(account_name(c.user_id)), format_arg_str(host),
                  format_arg_int(c.peer.port), format_arg_str(c.wrtc_line), format_arg_str(push),
                  format_arg_str(ua)));
    if (!token.empty()) store_push_token(c, token, device, ua);
    if (!is_mobile_app(ua)) return;
    db_table& legs = memory_table(table_id::legs);
    // The entries are taken by reference, so clearing a packet below changes the shared list. An
    // entry whose leg is gone is skipped, not removed.
    for (auto& [port, waiting] : fcm_calls()) {
        int leg = legs.find(str("cid"), waiting.call_id);
        if (leg == 0) continue;
        log_message(log_category::sip, 5, "Checking %d %s %s %s", format_arg_int(leg), format_arg_str(waiting.call_id),
                    format_arg_str(legs.get(leg, str("from"))), format_arg_str(legs.get(leg, str("to"))));
        // The called extension of the leg decides whose call it is; calls waiting for other users
        // stay untouched.
        if (legs.get(leg, str("ext")).to_int() != c.user_id) continue;
        // An empty packet means that the INVITE was already handed over. The port is still pointed
        // at the new connection and the client still gets its confirmation, which covers an app
        // that reconnects during the call.
        if (!waiting.packet.empty()) {
            hand_over_waiting_call(c, waiting);
            waiting.packet = str();
        }
        post_update_socket(str(port, 0), wrtc_connection_key(c));
        // Frame type 1 is a WebSocket text frame. The id is the port, sent as a JSON string.
        c.send_websocket_frame(1, str("{\"action\":\"fcm-confirm\",\"id\":%j,\"confirm\":%j}",
                                      format_arg_str(str(port, 0)), format_arg_str(str("true"))));
        break;
    }
}

namespace {
// Removes the registration of the Call-ID when it is a browser's (its
// contact carries "wrtc=true"); a phone's registration stays.
void remove_browser_registration_of(const str& call_id) {
    db_table& registrations = memory_table(table_id::registrations);
    // The one row found decides for the Call-ID as a whole, since the deletion goes by Call-ID and
    // not by row.
    int row = registrations.find(str("callid"), call_id);
    if (row != 0 && name_addr(registrations.get(row, str("contact"))).uri().get_parameter(str("wrtc")) == "true")
        delete_registrations_where(str("callid"), call_id);
}
}  // namespace

void cleanup_webrtc(http_request& c) {
    if (c.protocol == listener_protocol::websocket && !c.wrtc_call_id.empty()) {
        remove_browser_registration_of(c.wrtc_call_id);
    } else if (c.protocol == listener_protocol::csta && !c.session_id.empty()) {
        const connection_services& services = web_connection_services();
        // The CSTA hook is optional; when it is not set, only the connection's fields are cleared.
        if (services.csta_remove_session) services.csta_remove_session(c.session_id);
    }
    // With the Call-ID emptied, a second cleanup of a WebSocket connection removes nothing.
    // `session_id` is left as it is.
    c.wrtc_line = str();
    c.wrtc_call_id = str();
}

void remove_browser_registration(int32_t connection) {
    // Needs no connection object, so it works after the connection is gone. An app's registration
    // is not found this way, because its Call-ID is the push token.
    remove_browser_registration_of(str("wrtc-%d", format_arg_int(connection)));
}

str wrtc_registration_call_id(int32_t connection) {
    http_request* c = find_connection(connection);
    return c ? c->wrtc_call_id : str();
}

void wrtc_send_invite(webrtc_call& call, const str& sdp, const str& from, const str& request_uri, const str& to,
                      const str& call_id, http_request& c, const str& direction, const str& line,
                      const str& media_address, const str& media_port) {
    call.call_id = call_id;
    // Raised before the message is built and kept in the call: if it was 1, this INVITE carries 2,
    // and so does the ACK that `wrtc_send_ack` sends for it.
    ++call.cseq;
    // A direction takes precedence: when one is given, the media address and port are ignored. An
    // address without a port, or the reverse, leaves the SDP unchanged.
    str body = sdp;
    if (!direction.empty())
        body = set_direction(sdp, direction, call_id);
    else if (!media_address.empty() && !media_port.empty())
        body = set_media_address(sdp, media_address, media_port);
    // Runs for a re-INVITE as well, so a hold or resume also starts from a newly prepared DTLS
    // session.
    prepare_call_dtls(call, c.domain_id);
    str line_suffix = line.empty() ? str() : str(";line=%s", format_arg_str(line));
    str ice;
    // A hold leaves out the ICE headers but does not touch the stored values, so the later resume
    // with "sendrecv" sends the same pair as before.
    if (direction.empty() || direction == "sendrecv") {
        // The call's port keeps the local ICE values it took first while the
        // browser keeps its own (a re-INVITE is no ICE restart), and the
        // answer the browser gets names the values stored here: a resumed
        // call keeps them, or the browser would take the answer for an ICE
        // restart the port never made and drop the port's audio.
        if (call.ice_ufrag.empty() || call.ice_password.empty()) {
            // If either value is missing, both are made anew, so the fragment and password always
            // belong together.
            call.ice_ufrag = random_alnum(ufrag_length);
            call.ice_password = random_alnum(password_length);
        }
        ice = str("Local-Ice-Ufrag: %s\r\nLocal-Ice-Pwd: %s\r\n", format_arg_str(call.ice_ufrag),
                  format_arg_str(call.ice_password));
    }
    str host = peer_host(c);
    // Content-Length is taken from the rewritten body, not from `sdp`, because a new address or
    // direction can change the length. From and To go out as given: no tag is added here, so the
    // caller has to supply it.
    inject(c, str("INVITE %s%s SIP/2.0\r\nVia: SIP/2.0/TLS %s:%d;branch=z9hG4bK-%s;rport;WRTC\r\nCall-Type: WRTC\r\n"
                  "From: %s\r\nTo: %s\r\nCall-ID: %s\r\n%s%sCSeq: %d INVITE\r\nMax-Forwards: 70\r\n"
                  "Contact: <sip:%s:%d>\r\nUser-Agent: %s\r\nAccept: application/sdp\r\n"
                  "Content-Type: application/sdp\r\nContent-Length: %d\r\n\r\n%s",
                  format_arg_str(request_uri), format_arg_str(line_suffix), format_arg_str(host),
                  format_arg_int(c.peer.port), format_arg_str(random_alnum(branch_length)), format_arg_str(from),
                  format_arg_str(to), format_arg_str(call_id), format_arg_str(ice), format_arg_str(proxy_header(call)),
                  format_arg_uint(call.cseq), format_arg_str(host), format_arg_int(c.peer.port),
                  format_arg_str(get_wrtc_user_agent()), format_arg_int(body.length()), format_arg_str(body)));
}

void wrtc_send_ringing(webrtc_call& call, const str& user, http_request& c) {
    // Stored in the call because `wrtc_send_ok` repeats it in its Via; the 180 and the 200 then
    // carry the same branch.
    call.branch = random_alnum(branch_length);
    wrtc_ensure_local_tag(call);
    str host = peer_host(c);
    // An answer keeps the From and To of the request it answers, so the caller, `remote_party`,
    // stands in From and the client in To, the reverse of the client's own INVITE, ACK or BYE.
    inject(c, str("SIP/2.0 180 Ringing\r\nVia: SIP/2.0/TLS %s:%d;branch=z9hG4bK-%s;rport;WRTC\r\nFrom: %s\r\n"
                  "To: %s\r\nCall-ID: %s\r\nCSeq: %d INVITE\r\nContact: <sip:%s@%s:%d;transport=tls;line=%s>\r\n"
                  "Content-Length: 0\r\n\r\n",
                  format_arg_str(host), format_arg_int(c.peer.port), format_arg_str(call.branch),
                  format_arg_str(call.remote_party), format_arg_str(call.local_party), format_arg_str(call.call_id),
                  format_arg_uint(call.cseq), format_arg_str(user), format_arg_str(host), format_arg_int(c.peer.port),
                  format_arg_str(c.wrtc_line)));
}

void wrtc_send_ok(webrtc_call& call, const str& user, const str& sdp, http_request& c) {
    // The TLS parameters have to be in place before the handshake starts, and it is started before
    // the 200 is posted.
    set_tls_parameters(call.dtls);
    call.dtls.start_dtls(false);
    // Keeps the tag that the 180 used; a call answered without ringing gets its tag here.
    wrtc_ensure_local_tag(call);
    str host = peer_host(c);
    // The ICE values and the branch are only read. Unlike `wrtc_send_invite`, this makes no
    // missing ones, so they must be in the call beforehand or the headers go out with empty
    // values.
    inject(c, str("SIP/2.0 200 Ok\r\nVia: SIP/2.0/TLS %s:%d;branch=z9hG4bK-%s;rport;WRTC\r\nFrom: %s\r\nTo: %s\r\n"
                  "Call-ID: %s\r\nLocal-Ice-Ufrag: %s\r\nLocal-Ice-Pwd: %s\r\n%sCSeq: %d INVITE\r\n"
                  "Contact: <sip:%s@%s:%d;transport=tls;line=%s>\r\nUser-Agent: %s\r\n"
                  "Content-Type: application/sdp\r\nContent-Length: %d\r\n\r\n%s",
                  format_arg_str(host), format_arg_int(c.peer.port), format_arg_str(call.branch),
                  format_arg_str(call.remote_party), format_arg_str(call.local_party), format_arg_str(call.call_id),
                  format_arg_str(call.ice_ufrag), format_arg_str(call.ice_password), format_arg_str(proxy_header(call)),
                  format_arg_uint(call.cseq), format_arg_str(user), format_arg_str(host), format_arg_int(c.peer.port),
                  format_arg_str(c.wrtc_line), format_arg_str(get_wrtc_user_agent()), format_arg_int(sdp.length()),
                  format_arg_str(sdp)));
}

void wrtc_send_busy(webrtc_call& call, http_request& c) {
    wrtc_ensure_local_tag(call);
    str host = peer_host(c);
    // Takes a branch of its own and leaves the one stored in the call alone. The CSeq is that of
    // the refused INVITE.
    inject(c, str("SIP/2.0 486 Busy Here\r\nVia: SIP/2.0/TLS %s:%d;branch=z9hG4bK-%s;rport;WRTC\r\nFrom: %s\r\n"
                  "To: %s\r\nCall-ID: %s\r\nCSeq: %d INVITE\r\nContact: <sip:%s:%d>\r\nContent-Length: 0\r\n\r\n",
                  format_arg_str(host), format_arg_int(c.peer.port), format_arg_str(random_alnum(branch_length)),
                  format_arg_str(call.remote_party), format_arg_str(call.local_party), format_arg_str(call.call_id),
                  format_arg_uint(call.cseq), format_arg_str(host), format_arg_int(c.peer.port)));
}

void wrtc_answer_cancel(webrtc_call& call, http_request& c) {
    wrtc_ensure_local_tag(call);
    str branch = random_alnum(branch_length);
    str ua = get_wrtc_user_agent();
    str host = peer_host(c);
    // A CANCEL is a transaction of its own, so two answers are due: 200 for the CANCEL, then 487
    // for the INVITE it ends. The two arrays are read with the same index, and both answers share
    // one branch and CSeq number.
    const char* answers[] = {"200 Ok", "487 Request Terminated"};
    const char* methods[] = {"CANCEL", "INVITE"};
    for (int i = 0; i < 2; ++i)
        inject(c, str("SIP/2.0 %s\r\nVia: SIP/2.0/TLS %s:%d;branch=z9hG4bK-%s;rport;WRTC\r\nFrom: %s\r\nTo: %s\r\n"
                      "Call-ID: %s\r\nCSeq: %d %s\r\nContact: <sip:%s:%d>\r\nUser-Agent: %s\r\n"
                      "Content-Length: 0\r\n\r\n",
                      format_arg_cstr(answers[i]), format_arg_str(host), format_arg_int(c.peer.port),
                      format_arg_str(branch), format_arg_str(call.remote_party), format_arg_str(call.local_party),
                      format_arg_str(call.call_id), format_arg_uint(call.cseq), format_arg_cstr(methods[i]),
                      format_arg_str(host), format_arg_int(c.peer.port), format_arg_str(ua)));
}

void wrtc_answer_bye(webrtc_call& call, http_request& c) {
    str host = peer_host(c);
    // No tag is added here, so `local_party` must have kept its tag from the earlier messages. The
    // number in CSeq is `call.cseq` as it stands when this runs.
    inject(c, str("SIP/2.0 200 Ok\r\nVia: SIP/2.0/TLS %s:%d;branch=z9hG4bK-%s;rport;WRTC\r\nFrom: %s\r\nTo: %s\r\n"
                  "Call-ID: %s\r\nCSeq: %d BYE\r\nContact: <sip:%s:%d>\r\nUser-Agent: %s\r\nContent-Length: 0\r\n\r\n",
                  format_arg_str(host), format_arg_int(c.peer.port), format_arg_str(random_alnum(branch_length)),
                  format_arg_str(call.remote_party), format_arg_str(call.local_party), format_arg_str(call.call_id),
                  format_arg_uint(call.cseq), format_arg_str(host), format_arg_int(c.peer.port),
                  format_arg_str(get_wrtc_user_agent())));
}

void wrtc_send_cancel(webrtc_call& call, http_request& c) {
    str host = peer_host(c);
    // This is the client's own request, so the client stands in From. The request line takes the
    // bare URI of the far party, while To keeps the full text with any tag.
    inject(c, str("CANCEL %s SIP/2.0\r\nVia: SIP/2.0/TLS %s:%d;branch=z9hG4bK-%s;rport;WRTC\r\nFrom: %s\r\nTo: %s\r\n"
                  "Call-ID: %s\r\nCSeq: 1 CANCEL\r\nContact: <sip:%s:%d>\r\nMax-Forwards: 70\r\n"
                  "Content-Length: 0\r\n\r\n",
                  format_arg_str(uri_of(call.remote_party)), format_arg_str(host), format_arg_int(c.peer.port),
                  format_arg_str(random_alnum(branch_length)), format_arg_str(call.local_party),
                  format_arg_str(call.remote_party), format_arg_str(call.call_id), format_arg_str(host),
                  format_arg_int(c.peer.port)));
}

void wrtc_send_ack(webrtc_call& call, http_request& c) {
    str host = peer_host(c);
    // Reuses the CSeq without raising it, so the ACK has to be sent before another
    // `wrtc_send_invite` on the same call.
    inject(c, str("ACK %s SIP/2.0\r\nVia: SIP/2.0/TLS %s:%d;branch=z9hG4bK-%s;rport;WRTC\r\nFrom: %s\r\nTo: %s\r\n"
                  "Call-ID: %s\r\nCSeq: %d ACK\r\nContact: <sip:%s:%d>\r\nContent-Length: 0\r\n\r\n",
                  format_arg_str(uri_of(call.remote_party)), format_arg_str(host), format_arg_int(c.peer.port),
                  format_arg_str(random_alnum(branch_length)), format_arg_str(call.local_party),
                  format_arg_str(call.remote_party), format_arg_str(call.call_id), format_arg_uint(call.cseq),
                  format_arg_str(host), format_arg_int(c.peer.port)));
}

void wrtc_send_bye(webrtc_call& call, const str& line, http_request& c) {
    str host = peer_host(c);
    // The line token is added to the request URI only; To keeps the party as stored. Nothing in
    // the call is released here, neither the DTLS session nor the stored values.
    inject(c, str("BYE %s SIP/2.0\r\nVia: SIP/2.0/TLS %s:%d;branch=z9hG4bK-%s;rport;WRTC\r\nFrom: %s\r\nTo: %s\r\n"
                  "Call-ID: %s\r\nCSeq: 4 BYE\r\nMax-Forwards: 70\r\nContact: <sip:%s:%d>\r\nUser-Agent: %s\r\n"
                  "Content-Length: 0\r\n\r\n",
                  format_arg_str(uri_with_line(call.remote_party, line)), format_arg_str(host),
                  format_arg_int(c.peer.port), format_arg_str(random_alnum(branch_length)),
                  format_arg_str(call.local_party), format_arg_str(call.remote_party), format_arg_str(call.call_id),
                  format_arg_str(host), format_arg_int(c.peer.port), format_arg_str(get_wrtc_user_agent())));
}

void wrtc_send_info(webrtc_call& call, const str& line, const str& dtmf, http_request& c) {
    // The blank after each '=' counts toward the length: for the key 5 the body is "Signal= 5" and
    // "Duration= 160", each with CR LF, 11 + 15 = 26 bytes. The duration is in milliseconds.
    str body("Signal= %s\r\nDuration= 160\r\n", format_arg_str(dtmf));
    str host = peer_host(c);
    inject(c, str("INFO %s SIP/2.0\r\nVia: SIP/2.0/UDP %s:%d;branch=z9hG4bK-%s;rport;WRTC\r\nFrom: %s\r\nTo: %s\r\n"
                  "Call-ID: %s\r\nCSeq: 6 INFO\r\nMax-Forwards: 70\r\nContact: <sip:%s:%d>\r\nUser-Agent: %s\r\n"
                  "Content-Type: application/dtmf-relay\r\nContent-Length: %d\r\n\r\n%s",
                  format_arg_str(uri_with_line(call.local_party, line)), format_arg_str(host),
                  format_arg_int(c.peer.port), format_arg_str(random_alnum(branch_length)),
                  format_arg_str(call.remote_party), format_arg_str(call.local_party), format_arg_str(call.call_id),
                  format_arg_str(host), format_arg_int(c.peer.port), format_arg_str(get_wrtc_user_agent()),
                  format_arg_int(body.length()), format_arg_str(body)));
}
