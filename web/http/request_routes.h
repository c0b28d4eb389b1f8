// The request dispatcher's routes that other parts of the system answer:
// REST, the script app interface, plug-and-play files, SMS webhooks, SOAP
// and JSON actions, the classic interface's forms, ajax answers, remote
// call pages and session downloads, the WebSocket upgrade and the ACME
// challenge, and the second-factor check of the logins.
//
// Each owner installs its entry at start-up.  An empty entry answers as
// the dispatcher's fallback says at its field: most routes the error page
// "404 Not Found", the WebSocket upgrade "403 Forbidden" ("Session not
// found"); a route that may pass a request on (device files, webhooks,
// downloads, call pages) passes every request on.
//
// Every entry runs on the main thread under ctrl_run_mutex, inside the
// dispatcher, and queues its answer on the connection it is given.
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"

struct http_request;
struct http_session;

struct request_routes {
    // "/rest/...": the path is the target up to its first "?" or "&", the
    // host the Host header trimmed and in lower case, the query the text
    // after that "?" or "&".
    void (*rest_dispatch)(http_request& connection, const str& method, const str& path, const str& body,
                          const str& content_type, const str& host, const str& query) = nullptr;
    // "/app/...": the script app interface, with the raw headers.
    void (*call_app_api)(http_request& connection, const str& method, const str& target, const str& body,
                         const str& content_type, const str& host, const str& user_agent,
                         const str& authorization) = nullptr;
    // Plug-and-play: whether the path names a device file for the host and
    // User-Agent (`file` receives the path's tail that matched, with as
    // many components as the pattern), and the answer for that file with
    // the request's parameters.
    bool (*match_device_file)(const str& host, const str& path, const str& user_agent, str& file) = nullptr;
    void (*serve_provisioning)(http_request& connection, const str& file, std::map<str, str>& params) = nullptr;
    // Whether a User-Agent's lower-case first word is listed by the device
    // descriptions (its files then come from the "tftp" folder).
    bool (*is_device_user_agent)(const str& prefix) = nullptr;
    // SMS and MMS webhooks of the host's domain and of the system; true
    // when one answered.
    bool (*answer_sms_webhook)(http_request& connection, const str& relative_path, const str& body) = nullptr;
    // SOAP: the body processed with the session; status, reason and
    // answer body out (the status starts at 200).
    void (*soap_process_request)(http_request& connection, http_session& session, const str& body, int32_t& status,
                                 str& reason, str& answer) = nullptr;
    // JSON actions of a trusted client; may change status, reason and body.
    void (*process_json_action)(http_request& connection, const str& body, int32_t& status, str& reason,
                                str& answer) = nullptr;
    // "ajax.htm" of a session: the action named by the query.
    void (*ajax_action)(http_request& connection, const str& query) = nullptr;
    // The remote call pages, "call_state.htm" and "playpage.wav": true when
    // the page is one of them (it is then answered).
    bool (*remote_call_page)(http_request& connection, const str& page) = nullptr;
    // The session downloads ("audio.wav", "pbx.tar", ...): true when one
    // answered.
    bool (*session_download)(http_request& connection, const str& page) = nullptr;
    // The form processing of a logged-in page and its multipart form.
    void (*post_file)(http_request& connection, const str& page) = nullptr;
    void (*parse_multipart_form)(http_request& connection, const str& page, const str& body,
                                 const str& boundary) = nullptr;
    // "Connection: upgrade" with "Upgrade: websocket".
    void (*websocket_upgrade)(http_request& connection, const str& request) = nullptr;
    // The certificate-issuing script's answer to an ACME challenge target.
    str (*acme_challenge)(const str& target) = nullptr;
    // The second factor of an account with a code (empty: the login itself);
    // absent: no account has a second factor.
    bool (*check_second_factor)(int32_t account, const str& code) = nullptr;
    // The recording control of the account's call ("rec" of a page fetch).
    void (*control_recording)(int32_t account, const str& command) = nullptr;
};

request_routes& request_routes_to_install();
const request_routes& web_request_routes();
// The account's second factor without a code (true while none is installed).
bool second_factor_passes(int32_t account);
