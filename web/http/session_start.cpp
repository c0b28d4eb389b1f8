/*
 * Prepares and stores web sessions, and sends large files in pieces. A login fills a session
 * object, with setup_admin_session adding level and language for administrators; start_session
 * then copies it into the session map and binds its id, while the cookie is queued separately. For
 * a file, send_file_stream sends the head and leaves the descriptor in the connection, and
 * repeated pump_output calls send the body until one returns false.
 */
#include "web/http/session_start.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/number_form.h"
#include "core/clock.h"
#include "core/file.h"
#include "core/log.h"
#include "core/message_framing.h"
#include "db/schema.h"
#include "system/ipfilter.h"
#include "system/registry.h"
#include "web/http/own_origins.h"
#include "web/http/responses.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

// With the list "en de", "de" stays and "fr" becomes "en". An empty list sets no limit.
str choose_web_language(const str& language) {
    str list = ctrl_read_registry(setting_languages_web).trim_set(whitespace_str);
    if (list.empty()) return language;
    for (int i = 0;; ++i) {
        str word = list.field(i, ' ');
        if (word.empty()) break;
        if (word == language) return language;
    }
    return list.field(0, ' ');
}

void store_session(const http_request& c, const http_session& session, const str& id) {
    http_session& stored = session_map()[id];
    // The steps below change the stored copy; the caller's object keeps its own language, origin
    // and address.
    stored = session;
    if (stored.origin.empty()) stored.origin = c.origin.empty() ? request_origin(c) : c.origin;
    auto lang = stored.properties.find(str("lang"));
    // Looked up with find, so that a session without "lang" does not gain an empty entry.
    if (lang != stored.properties.end() && !lang->second.empty()) lang->second = choose_web_language(lang->second);
    // The timer carries the id, by which remove_session is called when the time is up.
    stored.expiry_timer.callback(http_thread_queue, static_cast<int64_t>(s_to_ns(session_timeout_seconds())),
                                 callback_argument(remove_session, id));
    stored.properties[str("ipadr")] = ip_bytes_to_string(c.peer.address, true);
}

void start_session(http_request& c, const http_session& session, const str& id) {
    store_session(c, session, id);
    c.set_session(id);
}

void queue_session_cookie(http_request& c, const str& id) {
    c.cookies.push_back(str("session=%s; Path=/; HttpOnly%s; SameSite=Lax%s", format_arg_str(id),
                            format_arg_cstr(id.empty() ? "; Max-Age=0" : ""),
                            format_arg_cstr(c.is_tls ? "; Secure" : "")));
}

// Changes only the caller's session object; it takes effect for requests once start_session or
// store_session has stored it.
str setup_admin_session(http_request& c, http_session& session, const str& language, int32_t admin_id) {
    str name = admin_id != 0 ? memory_table(table_id::admins).get(admin_id, str("name")) : str("admin");
    // Address bytes times eight is the full prefix length, 32 for four bytes and 128 for sixteen,
    // so just this one address is admitted.
    ipfilter_add_address(c.peer, c.peer.address.length() * 8, true, ipfilter_transport::http, session_timeout_seconds(),
                         str("HTTP %s", format_arg_str(name)));
    session.level = admin_id != 0 ? session_level_system_admin : session_level_super_admin;
    session.admin_id = admin_id;
    str lang = language.empty() ? ctrl_read_registry(setting_language_web) : language;
    session.properties[str("lang")] = choose_web_language(lang);
    return session.properties[str("reg_link")];
}

str login_user_address(const str& name, const str& host) {
    if (name.empty() || name.contains_char('@')) return name;
    if (name.length() > 5) {
        db_table& domains = memory_table(table_id::domains);
        for (int domain = domains.first(); domain != 0; domain = domains.next(domain)) {
            // The number is normalized anew for each domain. Only a result that begins with "+" is
            // looked up, and the first domain with an account for it wins.
            str number = normalize_number(domain, name);
            if (number.at(0) != '+') continue;
            if (int32_t account = find_account(domain, number)) return account_address(account);
        }
    }
    return str("%s@%s", format_arg_str(name), format_arg_str(host));
}

str if_modified_since(const str& head) { return header_value(head, "If-Modified-Since", {}, ':', whitespace_str.view()); }

bool send_file_stream(http_request& c, const str& path, const str& content_type, const char* policy_lines) {
    settle_batched_file(path);  // a change of it may still wait for the disk
    int fd = open(std::string(path.view()).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The earlier stream is closed only after the new file has opened, so a failed open leaves it
    // untouched.
    c.close_file();
    c.stream_file = fd;
    struct stat st;
    int64_t size = fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    log_domain_message(log_category::webserver, 6, c.domain_id > 0 ? c.domain_id : 0, "HTTP Request %s",
                       format_arg_str(path));
    response_head head(c, 200, "Ok");
    c.send(head.date().length(size).server().extra().type(content_type).lines(policy_lines).finish());
    return true;
}

// True means that a piece was sent and more may follow. An open audio file goes first; once it
// gives no piece, the descriptor is tried.
bool pump_output(http_request& c) {
    if (c.audio_file.is_open()) {
        str piece = c.audio_file.next_piece();
        if (!piece.empty()) {
            c.send(piece);
            return true;
        }
    }
    if (c.stream_file < 0) return false;
    str piece;
    piece.writable(stream_piece_bytes);
    ssize_t n = read(c.stream_file, piece.c_str_writable(), stream_piece_bytes);
    if (n > 0) {
        // A read may return less than was asked for, so only the bytes received are sent. A file
        // of 70000 bytes usually goes out as 30000, 30000 and 10000, and the fourth call returns
        // false.
        c.send(piece.left(static_cast<int>(n)));
        return true;
    }
    // Reached at the end of the file and on a read error alike.
    c.close_file();
    return false;
}
