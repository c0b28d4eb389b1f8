/*
 * Takes one complete HTTP request, derives its target, method and content type, and passes it down
 * a chain of stages until one answers. process_request checks host, protocol and identity, route
 * chooses by path and content type, serve_page handles parameters and logins, and logged_in_page
 * comes last. The request_view they share is partly rewritten on the way: route and serve_page
 * change its path, page and first segment. connection_options, device_file and soap_or_json return
 * true once they have answered, and their caller must then stop. The handlers in
 * web_request_routes() are optional, so each is tested before use.
 */
#include "web/http/request_dispatch.h"

#include <atomic>

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "core/file.h"
#include "core/log.h"
#include "core/message_framing.h"
#include "core/no_destroy.h"
#include "core/quoted_text.h"
#include "net/ip_adr.h"
#include "provisioning/safe_file_name.h"
#include "system/registry.h"
#include "web/files/web_file_store.h"
#include "web/http/basic_credentials.h"
#include "web/http/host_redirects.h"
#include "web/http/http_authentication.h"
#include "web/http/request_params.h"
#include "web/http/request_routes.h"
#include "web/http/responses.h"
#include "web/http/session_binding.h"
#include "web/http/session_start.h"
#include "web/http/static_files.h"
#include "web/http/stored_file_policy.h"
#include "web/http/uri_statistics.h"
#include "web/http/web_logins.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

void (*request_dispatch_test_handler)(http_request& connection, const str& request) = nullptr;

namespace {
// Relaxed order is enough because the number stands alone: no other data is published through it.
std::atomic<uint64_t> requests_handled{0};

// The request's values that every stage reads.
struct request_view {
    // Keeps a reference to the request text, not a copy, so a view must not outlive that text.
    // process_request builds the view on its stack from its own argument, which outlasts the call.
    explicit request_view(const str& text) : request(text) {}
    const str& request;
    str head;
    str target;
    str method;
    str content_type;  // up to ";", trimmed, lower case
    str relative;      // the target without its leading "/"
    str page;          // the relative path up to its first "?" or "&"
    str first_segment;
    str header(std::string_view name) const { return header_value(head, name, {}, ':', whitespace_str.view()); }
};

// Position of the first "?" or "&", -1 for none.
int query_start(const str& text) {
    // Whichever character comes first ends the path: "post.htm&x=1?y" gives 8, so the page is
    // "post.htm". serve_page reads parameters only after a "?", so "post.htm&x=1" names a page but
    // carries no parameters.
    for (int i = 0; i < text.length(); ++i)
        if (text.at(i) == '?' || text.at(i) == '&') return i;
    return -1;
}

bool starts_with(const str& text, const char* prefix) { return text.view().starts_with(std::string_view(prefix)); }

bool ends_with(const str& text, const char* ending) { return text.ends_with(ending); }

bool is_one_of(const str& text, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (text == n) return true;
    return false;
}

// The style sheets, scripts, images and fonts that the pages before a login
// link, by their extension: served without a logged-in session.
bool is_page_asset(const str& page) {
    // Only the text after the last dot counts, in either case: "css/site.min.JS" gives "js" and
    // matches. A dot in a folder name, as in "a.b/c", gives "b/c", which is in no list.
    int dot = page.find_last(str("."));
    if (dot < 0) return false;
    return is_one_of(page.mid(dot + 1).to_lower(),
                     {"css", "js", "png", "gif", "jpg", "jpeg", "svg", "ico", "woff", "woff2", "ttf"});
}

// The comma-separated tokens of a header, trimmed.
template <class F>
void for_each_token(const str& value, F&& f) {
    // The scan includes the end position, so an empty value yields one empty token and "a," yields
    // "a" and then "". Callers must tolerate empty tokens; a callback that returns true stops the
    // scan.
    int at = 0;
    while (at <= value.length()) {
        int end = at;
        while (end < value.length() && value.at(end) != ',') ++end;
        if (f(value.substr(at, end - at).trim_set(whitespace_str))) return;
        at = end + 1;
    }
}

// A page or file that needs no credentials: once it is answered (not the
// 404 page), the connection is no unsuccessful one.
void serve_public_file(http_request& c, const str& page, const str& if_modified) {
    // The zeros take the place of the domain and user ids that logged_in_page passes, so the file
    // is served on behalf of neither.
    if (c.serve_file(page, if_modified, 0, 0)) c.served_without_credentials();
}

void not_found(http_request& c) {
    c.send_error_page(str("404 Not Found"), str("Not Found"), str("The requested resource was not found."));
}

// HTTP/1.0 and older: the major number at most 1 and the minor below 1.
bool is_old_version(const str& version) {
    // "HTTP/1.0" leaves "1.0", major 1 and minor 0, which counts as old; "HTTP/1.1" has minor 1
    // and does not.
    str number = version.from_field(1, '/');
    return number.field(0, '.').to_int() <= 1 && number.from_field(1, '.').to_int() < 1;
}

// The content encoding and User-Agent of this request.  Set before any
// route answers, so that no reply takes the encoding of the connection's
// previous request.
void read_encoding(http_request& c, const request_view& r) {
    c.user_agent = r.header("User-Agent");
    c.accept_encoding.clear();
    // Only the bare token matches: "gzip, deflate" selects deflate, while "deflate;q=0.5" is a
    // different token and leaves the encoding empty.
    for_each_token(r.header("Accept-Encoding"), [&](const str& t) {
        if (t == "deflate") c.accept_encoding = str("deflate");
        return t == "deflate";
    });
}

// The values the test seam's answers need, as the dispatcher reads them.
void read_for_test(http_request& c, const request_view& r) {
    // The test handler runs before the stages that set the reply protocol and the parameters, so
    // both are filled in here.
    c.reply_protocol = reply_protocol_of(r.head);
    str origin = r.header("Origin");
    c.origin = is_header_safe(origin) ? origin : str();
    c.params.clear();
    int query = r.target.find_char('?');
    if (query >= 0) parse_form_params(r.target.mid(query + 1), c.params);
    if (r.method == "POST" && r.content_type == "application/x-www-form-urlencoded")
        parse_form_params(message_body(r.request), c.params);
}

// Stage 13: "Connection" tokens; true when the WebSocket upgrade answered.
bool connection_options(http_request& c, const request_view& r) {
    // A connection already marked closed, as process_request does for HTTP/1.0, has its options
    // skipped and so cannot be upgraded either.
    if (c.closed) return false;
    bool upgraded = false;
    for_each_token(r.header("Connection").field(0, ';').trim_set(whitespace_str).to_lower(), [&](const str& token) {
        if (token == "close") c.closed = true;
        // Both headers are needed, as in "Connection: keep-alive, Upgrade" with "Upgrade:
        // websocket". With another Upgrade value the token is ignored and the request goes on as
        // an ordinary one.
        if (token == "upgrade" &&
            r.header("Upgrade").field(0, ';').trim_set(whitespace_str).to_lower() == "websocket") {
            // Counted here because an upgrade ends the request before route does its own counting.
            count_http_uri(r.relative);
            const request_routes& routes = web_request_routes();
            if (routes.websocket_upgrade)
                routes.websocket_upgrade(c, r.request);
            else
                c.send_error_page(str("403 Forbidden"), str("Forbidden"), str("Session not found"));
            // Set for the 403 page too: an answer has been queued, so route must not add a second
            // one.
            upgraded = true;
        }
        return upgraded;
    });
    return upgraded;
}

// Stage 16: a file name that the plug-and-play matcher claims.
bool device_file(http_request& c, const request_view& r) {
    const request_routes& routes = web_request_routes();
    // Both handlers are required, since one claims the name and the other answers it. A request
    // that has a session is left to the later routes.
    if (!routes.match_device_file || !routes.serve_provisioning || c.has_session() || r.relative.empty()) return false;
    // The entry pages here, and below the web interface's own prefixes, are ruled out before the
    // matcher is asked, so that a broad file pattern cannot take them over.
    if (is_one_of(r.relative, {"welcome.htm", "rawlogin.htm", "makecall.htm"})) return false;
    str path = r.relative.field(0, '?');
    int q = r.relative.find_char('?');
    if (q >= 0) path = r.relative.left(q);
    if (path == "websocket" || ends_with(r.relative, ".php")) return false;
    for (const char* prefix : {"dom_", "reg_", "usr_", "img/", "css/", "js/", "fonts/"})
        if (starts_with(r.relative, prefix)) return false;
    // The file is the path's tail that the pattern matched: a phone sent to
    // ".../prov" asks for "prov/<mac>.cfg", whose file is "<mac>.cfg".
    str file;
    if (!routes.match_device_file(c.host, path, r.header("User-Agent"), file)) return false;
    // There is no session at this point to name a domain, so the Host header decides it.
    c.domain_id = find_domain(c.host);
    c.params.clear();
    int query = r.target.find_char('?');
    if (query >= 0) parse_form_params(r.target.mid(query + 1), c.params);
    // These entries are written after the query is parsed, so they replace query parameters of the
    // same names: with "?host=x" in the target, "host" still ends up as the connection's host.
    c.params[str("body")] = message_body(r.request);
    c.params[str("resource")] = r.target;
    c.params[str("host")] = c.host;
    c.params[str("http_host")] = r.header("Host");
    c.params[str("http_scheme")] = str(c.is_tls ? "https://" : "http://");
    c.params[str("user-agent")] = r.header("User-Agent");
    log_message(log_category::prov, 9, "Provision for User-Agent %s", format_arg_str(r.header("User-Agent")));
    routes.serve_provisioning(c, file, c.params);
    return true;
}

// Stages 22 and 23: SOAP and JSON; true when answered.
bool soap_or_json(http_request& c, const request_view& r) {
    bool soap = r.content_type == "text/xml" || r.content_type == "application/xml";
    bool json = r.content_type == "application/json";
    if (!soap && !json) return false;
    const request_routes& routes = web_request_routes();
    str peer = c.peer.address;
    if (json) log_message(log_category::soap, 9, "Received JSON from %s", format_arg_str(c.peer.to_string()));
    bool trusted = soap_client_trusted(peer, r.header("Authorization"));
    str body = message_body(r.request);
    if (soap) {
        if (!trusted) {
            log_message(log_category::soap, 7, "SOAP: Request from untrusted IP address %s",
                        format_arg_str(c.peer.to_string()));
            // False means not answered: the request goes on through route and is then judged by
            // its path.
            return false;
        }
        if (!routes.soap_process_request) {
            not_found(c);
            return true;
        }
        int32_t status = 200;
        str reason, answer;
        // An empty body skips the handler and is answered with status 200 and an empty document.
        if (!body.empty()) {
            // Takes the place of a missing session for this one call, with the domain found from
            // the Host header. It is declared outside the inner block because the reference below
            // may bind to it, and it ends with this block, so the handler must not keep that
            // reference.
            http_session temporary;
            if (!c.has_session()) {
                log_message(log_category::soap, 8, "SOAP: Request from IP address %s without a session",
                            format_arg_str(c.peer.to_string()));
                temporary.properties[str("domain")] = str(find_domain(c.host), 0);
            }
            http_session& session = c.has_session() ? c.get_session() : temporary;
            // The trust of `soap_trusted_ip` is the system's: such a client
            // acts in whichever domain its session or Host header names, so
            // every request says where it came from and where it acted.
            const str domain = domain_name(session.properties[str("domain")].to_int());
            log_message(log_category::soap, 5, "SOAP: Trusted request from %s acts in domain %s",
                        format_arg_str(c.peer.to_string()), format_arg_str(domain.empty() ? str("(none)") : domain));
            routes.soap_process_request(c, session, body, status, reason, answer);
        }
        c.send_response_cacheable(status, reason, str("application/xml"), answer);
        return true;
    }
    int32_t status = 200;
    str reason("Ok"), answer;
    // Unlike SOAP, a JSON request ends here in either case. Without trust the action is not run,
    // and the preset 200 "Ok" goes out with an empty body.
    if (trusted) {
        if (!routes.process_json_action) {
            not_found(c);
            return true;
        }
        routes.process_json_action(c, body, status, reason, answer);
    }
    c.send_response_cacheable(status, reason, str("application/json"), answer);
    return true;
}

// Stage 25: a file of the working directory's "tftp" folder.
void tftp_file(http_request& c, const str& page) {
    // The page is used directly as a path relative to the working directory. route calls this only
    // for names that is_safe_file_name accepts, and a new caller must make the same check first.
    if (!file_exists(page) || is_directory(page)) {
        c.send_error_page(str("404 Not Found"), str("Not Found"), str("File was not found"));
        return;
    }
    str type = mime_type_by_extension(page);
    // The folder's files are the phones' (generated from stored templates,
    // uploaded): in a browser they run nothing.
    const char* lines = stored_file_lines({true, access_tier::anyone}, page, type);
    // A file of 239999 bytes is still read whole into memory, one of 240000 is streamed. If the
    // stream cannot be sent, the 404 page is the answer instead.
    if (file_size(page) > tftp_stream_threshold) {
        if (send_file_stream(c, page, type, lines)) return;
        c.send_error_page(str("404 Not Found"), str("Not Found"), str("File was not found"));
        return;
    }
    c.send_file_response(read_file(page, true), type, str(), true, lines);
}

// Stage 38: the pages and forms of a logged-in session.
void logged_in_page(http_request& c, const request_view& r) {
    const request_routes& routes = web_request_routes();
    // Tested before the post_file branch, which would otherwise take these uploads as it takes
    // other POST requests.
    if (r.method == "POST" && r.content_type == "multipart/form-data") {
        // The "boundary" among the parameters after the media type.
        const str type = r.header("Content-Type");
        const int semicolon = type.find_char(';');
        const str boundary = semicolon < 0 ? str() : get_param_value(type.mid(semicolon + 1), str("boundary"), ';');
        if (routes.parse_multipart_form)
            routes.parse_multipart_form(c, r.page, message_body(r.request), boundary);
        else
            not_found(c);
    } else if ((r.method == "POST" || (r.method == "GET" && !c.params.empty())) && routes.post_file) {
        // A GET with parameters counts as a form action and comes here too; a GET without them
        // falls to the plain file below.
        routes.post_file(c, r.page);
    } else if (r.method == "GET") {
        // Without the form processing a GET's parameters take no action:
        // the page shows with them (its loops read them).
        c.serve_file(r.page, if_modified_since(r.head), c.domain_id, c.domain_id ? c.user_id : 0);
    } else if (r.method == "POST") {
        not_found(c);
    } else {
        c.send(str("<html>Unknown request</html>\n"));
    }
    // Comes after the branches so that the session is still set while the page or form is
    // answered. serve_page does the same after a session download.
    c.set_session(str());
}

// Stages 28 to 38, after the file routes: parameters, logins and pages.
void serve_page(http_request& c, request_view& r) {
    c.params.clear();
    int query = r.relative.find_char('?');
    if (query >= 0) parse_form_params(r.relative.mid(query + 1), c.params);
    if (r.method == "POST" && r.content_type == "application/x-www-form-urlencoded") {
        // The body is parsed into a map of its own and then assigned over the query's values, so
        // the body wins: "?a=1" with the body "a=2" leaves a at 2.
        std::map<str, str> form;
        parse_form_params(message_body(r.request), form);
        for (auto& [name, value] : form) c.params[name] = value;
    }
    if (r.page == "post.htm" && !c.has_session()) {
        unattended_post(c);
        return;
    }
    // A request for "/" becomes the welcome page. The first segment must be derived again
    // afterwards, because the public-file checks below read it.
    if (r.page.empty()) r.page = str("welcome.htm");
    r.first_segment = r.page.field(0, '/');
    const request_routes& routes = web_request_routes();
    if (r.page == "ajax.htm" && c.has_session()) {
        if (routes.ajax_action)
            routes.ajax_action(c, query >= 0 ? r.relative.mid(query + 1) : str());
        else
            not_found(c);
        return;
    }
    if (is_one_of(r.page, {"remote_call.htm", "answer_call.htm", "hangup_call.htm", "holdresume_call.htm",
                           "call_state.htm", "playpage.wav"})) {
        // A handler that declines ends in a 404, so these page names never reach the login and
        // redirect logic below.
        if (!routes.remote_call_page || !routes.remote_call_page(c, r.page)) not_found(c);
        return;
    }
    auto auth = c.params.find(str("auth"));
    // "auth=basic" starts a login only while there is no session. Once one is bound, the parameter
    // is passed over and the request goes on to the checks below.
    if (!c.has_session() && auth != c.params.end() && auth->second.equals_nocase("basic")) {
        credential_login(c, r.request, r.page);
        return;
    }
    // The three parameters need only be present, even if empty, and they are tried with or without
    // a session. When parameter_login returns false, the request continues below.
    if (c.params.count(str("page")) && c.params.count(str("username")) && c.params.count(str("password")) &&
        parameter_login(c, r.head))
        return;
    if (!c.has_session()) {
        // The welcome page must stay in this list: other pages are redirected to it, so without
        // the entry the redirect would lead back to itself.
        if (is_one_of(r.page, {"welcome.htm", "fcmlogin.htm", "mobile_portal.htm", "usr_login.htm", "rawlogin.htm",
                               "makecall.htm"}) ||
            is_one_of(r.first_segment, {"img", "fonts", "css", "libraries", "js"}) || is_page_asset(r.page))
            serve_public_file(c, r.page, if_modified_since(r.head));
        else
            c.send_redirect(str("/welcome.htm"));
        return;
    }
    // From here on a session is certain, because the branch above returned for requests without
    // one.
    c.get_session().current_page = r.page;
    // A false result from session_download lets the request go on as an ordinary page.
    if (is_one_of(r.page, {"audio.wav", "message.wav", "playback.wav", "playrec.wav", "certificate.cert", "pbx.tar",
                           "domain.tar"}) &&
        routes.session_download && routes.session_download(c, r.page)) {
        c.set_session(str());
        return;
    }
    // A session alone is not a login. At this level only the public files are served, and other
    // pages get the login form in place of the redirect used without a session.
    if (c.get_session().level == session_level_none) {
        if (is_one_of(r.page, {"welcome.htm", "pbx.js", "makecall.htm", "makecall.js"}) ||
            is_one_of(r.first_segment, {"img", "css", "js"}) || is_page_asset(r.page))
            serve_public_file(c, r.page, if_modified_since(r.head));
        else
            login_form(c, r.head);
        return;
    }
    logged_in_page(c, r);
}

// Stages 14 to 27: the routes by path and content type.
void route(http_request& c, request_view& r) {
    const request_routes& routes = web_request_routes();
    if (starts_with(r.relative, "rest/")) {
        // Path and query are cut from the target, not from the relative path, so the leading slash
        // stays: "/rest/a?b=1" gives "/rest/a" and "b=1".
        int q = query_start(r.target);
        str path = q < 0 ? r.target : r.target.left(q);
        str query = q < 0 ? str() : r.target.mid(q + 1);
        if (routes.rest_dispatch)
            routes.rest_dispatch(c, r.method, path, message_body(r.request), r.header("Content-Type"),
                                 r.header("Host").to_lower(), query);
        else
            not_found(c);
        return;
    }
    if (starts_with(r.relative, "app/")) {
        count_http_uri(r.relative);
        if (routes.call_app_api)
            routes.call_app_api(c, r.method, r.target, message_body(r.request), r.header("Content-Type"),
                                r.header("Host"), r.header("User-Agent"), r.header("Authorization"));
        else
            not_found(c);
        return;
    }
    // Runs ahead of the count below, so a file served to a device adds nothing to the URI
    // statistics here.
    if (device_file(c, r)) return;
    count_http_uri(r.relative.field(0, '?'));
    if (routes.answer_sms_webhook && routes.answer_sms_webhook(c, r.relative, message_body(r.request))) return;
    if (routes.is_device_user_agent && !r.relative.empty() && !starts_with(r.relative, "tftp/")) {
        // The name looked up is the first word up to its first "-", "/" or digit, in lower case:
        // "Phone7/1.2 (x)" is cut to "Phone" and asked for as "phone".
        str word = c.user_agent.field(0, ' ');
        int cut = 0;
        while (cut < word.length() && word.at(cut) != '-' && word.at(cut) != '/' &&
               !(word.at(cut) >= '0' && word.at(cut) <= '9'))
            ++cut;
        if (routes.is_device_user_agent(word.left(cut).to_lower())) {
            log_message(log_category::prov, 5, "Loading file %s from UA \"%s\" from the tftp folder",
                        format_arg_str(r.relative), format_arg_str(c.user_agent));
            // Must come before the page and first segment are derived below: "a.cfg" becomes
            // "tftp/a.cfg", and its new first segment is what leads to tftp_file.
            r.relative = str("tftp/") + r.relative;
        }
    }
    int q = query_start(r.relative);
    r.page = q < 0 ? r.relative : r.relative.left(q);
    r.first_segment = r.page.field(0, '/');
    // Chosen by content type whatever the path, hence placed before the routes that compare page
    // names.
    if (soap_or_json(c, r)) return;
    if (r.page == "robots.txt" || r.page == "favicon.ico") {
        serve_public_file(c, r.page, str());
        return;
    }
    if (r.first_segment == "tftp" && is_safe_file_name(r.page)) {
        tftp_file(c, r.page);
        return;
    }
    // Needs a folder and no query: "docs/a.txt" qualifies, while "a.txt", "img/a.png" and
    // "docs/a.txt?x=1" do not. When the store returns nothing, the request falls through to
    // serve_page.
    if (r.page == r.relative && !(r.first_segment == "img") && r.page.find_char('/') > 0 &&
        is_safe_file_name(r.page)) {
        str last_modified;
        file_origin origin;
        const str content = get_viewer_file(r.page, last_modified, {0, 0, viewer_copy_owner(c, r.page).lowest}, origin);
        if (!content.empty()) {
            const str type = folder_file_type(r.page);
            send_file_answer(c, content, {type, last_modified, true, stored_file_lines(origin, r.page, type)},
                             if_modified_since(c.request));
            c.served_without_credentials();
            return;
        }
    } else if (r.page == "usr_callbutton.htm") {
        serve_public_file(c, r.page, str());
        return;
    } else if (r.first_segment == "x.cgi") {
        c.send_error_page(str("500 Loop Detected"), str("Loop Detected"), str("Request would create a loop"));
        return;
    }
    serve_page(c, r);
}
}  // namespace

uint64_t http_requests_handled() { return requests_handled.load(std::memory_order_relaxed); }

void process_request(http_request& c, const str& request) {
    // Counted before the checks, so refused requests and ignored responses are included.
    requests_handled.fetch_add(1, std::memory_order_relaxed);
    request_view r(request);
    r.head = message_head(request);
    // The connection keeps only the head; stages that need the body take it from the view's
    // request text.
    c.request = r.head;
    // A connection can carry several requests, so what the previous one left must be gone before a
    // stage looks at this one's credentials.
    forget_basic_credentials(c);
    const host_port host = split_host_port(r.header("Host"));
    c.host = host.host;
    c.host_port = host.port;
    r.target = r.head.field(1, ' ');
    str type = r.header("Content-Type");
    if (type.empty()) type = r.header("c");
    r.content_type = type.field(0, ';').trim_set(whitespace_str).to_lower();
    r.method = r.head.field(0, ' ');
    read_encoding(c, r);
    // Returns before the host, session and login stages, so a test handler also sees requests that
    // those would have ended.
    if (request_dispatch_test_handler) {
        read_for_test(c, r);
        request_dispatch_test_handler(c, request);
        return;
    }
    if (refuse_unknown_host(c, r.target)) return;
    // A response such as "HTTP/1.1 200 OK" has "HTTP/1.1" where the method belongs; it is dropped
    // without an answer.
    if (r.method.field(0, '/') == "HTTP") return;
    c.reply_protocol = reply_protocol_of(r.head);
    if (upgrade_insecure_request(c, r.head)) return;
    bind_session_cookie(c, r.head);
    // Has to precede connection_options, which leaves a closed connection alone.
    if (is_old_version(r.head.line(0).field(2, ' '))) c.closed = true;
    log_attached_lazy(log_category::webserver, 9, [&] {
        return log_attached_line{str("Request from %s for %s", format_arg_str(c.peer.to_string()),
                                     format_arg_str(r.target)),
                                 r.head};
    });
    r.relative = r.target.trim_left('/');
    // Stands before redirect_to_https so that a challenge fetched over plain HTTP is answered
    // directly.
    if (starts_with(r.target, "/.well-known/acme-challenge/")) {
        count_http_uri(r.relative);
        const request_routes& routes = web_request_routes();
        // Only while an ACME service is set, and only for what a
        // certificate authority fetches.
        bool challenge = r.method == "GET" && r.target.length() <= 256 && !ctrl_read_registry(setting_acme_url).empty();
        if (routes.acme_challenge && challenge)
            c.send_file_response(routes.acme_challenge(r.target), str("application/octet-stream"), str(), true);
        else
            not_found(c);
        return;
    }
    if (redirect_to_https(c, r.target)) return;
    // Here false ends the request, the reverse of the calls before and after it.
    if (!bind_identity(c, r.head, r.target)) return;
    if (connection_options(c, r)) return;
    route(c, r);
}
