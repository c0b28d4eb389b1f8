// Fuzz target for the browser call commands: the input is the text of one
// command, given by a logged-in client that holds one call.  Beyond not
// crashing: every SIP message it injects keeps its template's header
// lines (no header of the client's making) and a Content-Length that
// matches its body.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "core/json.h"
#include "core/named_mutex.h"
#include "db/schema.h"
#include "system/registry.h"
#include "tests/fuzz_scratch.h"
#include "web/webrtc_call.h"
#include "web/browser_clients/websocket_webrtc_commands.h"
#include "web/http_request.h"

namespace {

// Names are compared whole and case-sensitively, so a template that gains a header needs an entry
// here or the target aborts.
constexpr std::string_view template_headers[] = {
    "Via",          "Call-Type",  "From",       "To",     "Call-ID", "Local-Ice-Ufrag", "Local-Ice-Pwd", "Proxy-Mode",
    "CSeq",         "Max-Forwards", "Contact", "User-Agent", "Accept", "Content-Type", "Content-Length", "Expires"};

// Walks the header lines of one injected message and aborts on the first name outside the list,
// then compares the stated length with the bytes after the blank line.
void check_packet(const str& payload) {
    msg_fields f(payload);
    std::string m(f.text(msg_tag::packet).view());
    size_t end = m.find("\r\n\r\n");
    if (end == std::string::npos) abort();
    size_t at = m.find("\r\n") + 2;
    std::string length;
    // `end` is where the last header's own line break starts, so `at` reaches `end + 2` just after
    // that header and the walk stops before the body.
    while (at < end + 2) {
        size_t line_end = m.find("\r\n", at);
        std::string_view line(m.data() + at, line_end - at);
        // A line without a colon is taken whole as its name, so text that spilled onto a line of
        // its own aborts too.
        std::string_view name = line.substr(0, line.find(':'));
        bool known = false;
        for (std::string_view h : template_headers) known = known || h == name;
        if (!known) abort();
        // Skips the 14 letters of the name, the colon and one blank: "Content-Length: 17" leaves
        // "17".
        if (name == "Content-Length") length = std::string(line.substr(16));
        at = line_end + 2;
    }
    // Compared as text: a message without the header leaves `length` empty, which no number
    // equals, so it aborts as well.
    if (length != std::to_string(m.size() - end - 4)) abort();
}
void ignore(const str&) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built once and used for every input, so the record must stay in connection_map between runs.
    static http_request* client = [] {
        enter_fuzz_scratch("webrtc_command");
        ctrl_run_mutex.lock("fuzz_webrtc_command", 1);
        init_tables();
        reset_registry_for_test();
        create_domain({str("d.example")});
        int32_t domain = find_domain_exact(str("d.example"));
        set_srv_command_handler(srv_command::soap_receive_packet, check_packet);
        set_srv_command_handler(srv_command::soap_wrtc_dtls_output, ignore);
        http_request& c = connection_map()[1];
        c.connection_id = 1;
        c.protocol = listener_protocol::websocket;
        c.domain_id = domain;
        c.user_id = create_user(domain, 0, {str("40")}, str("extensions"), true, false).to_int();
        return &c;
    }();
    if (size > 16384) return 0;
    // Set afresh for each input, since the command may change the call and the map is emptied at
    // the end.
    webrtc_call& call = client->webrtc_calls[str("c1")];
    call.remote_party = str("<sip:41@d.example>;tag=far");
    call.local_party = str("<sip:40@d.example>");
    call.browser_sdp = str("v=0\r\na=sendrecv\r\n");
    json_value message(str(data, static_cast<int>(size)));
    websocket_webrtc_command(*client, message.get_string(str("action")), message);
    // What the command posted is passed on within the same run, so a failed check points at the
    // input that caused it.
    pbxsrv_flush();
    pbxsrv_soap();
    client->webrtc_calls.clear();
    return 0;
}
