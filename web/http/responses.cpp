/*
 * Builds the heads of HTTP answers and sends the answers of a connection. The send_* members
 * choose cache and policy lines, compress the body where the client and its type allow that,
 * compose the head through response_head and pass the result to send; page output is queued piece
 * by piece instead. Where a form compresses, it does so before Content-Length is written, because
 * the length must be that of the bytes sent. Building a head also changes the connection: extra()
 * empties its cookie queue, so one answer calls it once. The closed flag is read while the head is
 * built and has to be settled by then.
 */
#include "web/http/responses.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/http_date.h"
#include "system/location_scope.h"
#include "system/process.h"
#include "web/connection_lifetime.h"
#include "core/deflate/deflate.h"
#include "core/deflate/quick_deflate.h"
#include "core/html_escape.h"
#include "web/http/log_masking.h"
#include "web/http/own_origins.h"
#include "web/http/stored_file_policy.h"
#include "web/http_request.h"

namespace {
const char* const compressible_types[] = {"text/plain",      "text/xml",         "text/html",       "text/css",
                                          "application/javascript", "application/json", "application/xml",
                                          "image/svg+xml"};
const char* const keep_alive_lines = "Connection: Keep-Alive\r\nKeep-Alive: timeout=15\r\n";
constexpr const char* no_sniff_line = "X-Content-Type-Options: nosniff\r\n";
// The REST reply is logged with its body up to this many bytes.
constexpr int32_t reply_log_limit = 4096;

// A file name for a Content-Disposition value: no control bytes, quotes or
// backslashes.
str attachment_name(const str& name) {
    str out;
    for (int i = 0; i < name.length(); ++i) {
        int b = name.at(i);
        // The name is placed between double quotes in the header, where a quote would end it early
        // and a backslash would escape the byte after it; a"b.wav therefore becomes ab.wav.
        if (b >= 0x20 && b != 0x7F && b != '"' && b != '\\') out += static_cast<char>(b);
    }
    return out;
}

// The length must exceed the threshold: with the REST value of 256, a body of 256 bytes goes plain
// and one of 257 may be deflated. The encoding test is an exact comparison, so accept_encoding has
// to hold just the word "deflate", not a list of encodings.
bool should_deflate(const http_request& c, const str& content_type, int32_t length, int32_t threshold) {
    return length > threshold && c.accept_encoding == "deflate" && is_compressible_type(content_type);
}

constexpr const char* deflate_line = "Content-Encoding: deflate\r\n";
constexpr const char* kept_cache_lines = "Cache-Control: no-cache\r\n";
// The cache lines of pages, redirects and error pages; an answer that
// holds a secret says only "no-store".
constexpr const char* private_page_cache_lines = "Cache-Control: no-cache\r\nCache-Control: no-store\r\n";

// The head of a REST reply of that body: every REST answer leaves through
// here.
str rest_head(http_request& c, const char* cache_lines, const char* encoding_line, int32_t code, const str& reason,
              const str& content_type, const str& body) {
    // Content-Length is taken from the body passed in, so a caller that compresses must pass the
    // compressed text here and not the original.
    response_head head(c, code, reason.view());
    head.lines(cache_lines).lines(encoding_line).lines(page_policy_for(content_type));
    return head.type(content_type).length(body.length()).extra().finish();
}

// The whole REST reply, its head and body in one write.
void send_rest_reply(http_request& c, const char* cache_lines, const char* encoding_line, int32_t code,
                     const str& reason, const str& content_type, const str& body) {
    c.send(rest_head(c, cache_lines, encoding_line, code, reason, content_type, body), body);
}

// A REST reply with its cache lines, deflated when the client takes it
// (`deflated` holds the deflated body once made), and its log line.
// REST answers are made per request: they take the quick parse.
void send_logged_reply(http_request& c, const char* cache_lines, int32_t code, const str& reason,
                       const str& content_type, const str& body, str& deflated) {
    if (should_deflate(c, content_type, body.length(), deflate_threshold_rest)) {
        // The caller's text works as a cache. A non-empty one is sent as it stands, so it must
        // have been made from this same body; an empty one is filled here and stays with the
        // caller for its next reply.
        if (deflated.empty()) deflated = zlib_compress_quick(body);
        send_rest_reply(c, cache_lines, deflate_line, code, reason, content_type, deflated);
    } else {
        send_rest_reply(c, cache_lines, "", code, reason, content_type, body);
    }
    // Kept as a lambda so that formatting and masking are done only when a log wants the reply.
    auto line = [&] {
        if (body.empty())
            return log_attached_line{str("REST: Return %d %s", format_arg_int(code), format_arg_str(reason)), str()};
        if (body.length() < reply_log_limit)
            return log_attached_line{str("REST: Return %d %s (%s)", format_arg_int(code), format_arg_str(reason),
                                         format_arg_str(content_type)),
                                     mask_body(content_type, body)};
        // A body of 4095 bytes is logged whole, one of 4096 takes this form. Masking runs on the
        // whole body and the cut comes after it; cut first, the masking would be given a body
        // broken off at an arbitrary byte.
        return log_attached_line{
            str("REST: Return %d %s (%s) ... (%d bytes)", format_arg_int(code), format_arg_str(reason),
                format_arg_str(content_type), format_arg_int(body.length())),
            mask_body(content_type, body).left(reply_log_limit)};
    };
    // The global and the domain log are switched separately, so the reply can go to either or
    // both; its text is built once for the two.
    if (c.logs_rest_replies()) {
        const bool global = log_enabled(log_category::webserver, 8);
        const bool own = c.domain_id > 0 && log_enabled_domain(log_category::webserver, 8, c.domain_id);
        log_attached_line l = line();
        if (global) log_add_message_global(log_category::webserver, 8, c.domain_id, l.text, l.attachment);
        if (own) log_add_message_domain(log_category::webserver, 8, c.domain_id, l.text, l.attachment);
    }
    // Keeps the body as it was before compression. A reply outside 200 to 299 leaves the
    // previously kept one in place.
    if (code >= 200 && code <= 299) c.last_reply = body;
}

// Builds the head alone; the sound's bytes are sent separately, and audio_file must already know
// its total length. No connection line is written here, so finish adds "Connection: close" when
// the connection is closing.
str audio_head(http_request& c, bool attachment, const str& file_name) {
    response_head head(c, 200, "Ok");
    // Every sound served was stored: a recording, a greeting, a prompt.
    head.date().server().lines(kept_cache_lines).lines(stored_file_policy_line);
    if (attachment)
        head.lines(
            str("Content-Disposition: attachment; filename=\"%s\"\r\n", format_arg_str(attachment_name(file_name))));
    return head.type(str("audio/wav")).extra().length(c.audio_file.total_length()).finish();
}

// The media type of a Content-Type value: before its parameters, without
// the white space around it, read in place.
std::string_view media_type(const str& content_type) {
    std::string_view type = content_type.view();
    type = type.substr(0, std::min(type.size(), type.find(';')));
    const std::string_view blanks(" \t\r\n");
    size_t first = type.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return type.substr(first, type.find_last_not_of(blanks) - first + 1);
}

// Only the first text is folded, so the second must already be in lower case. The cast to unsigned
// char is needed because tolower is undefined for negative values other than EOF.
bool equals_lower(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < lower.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
    return true;
}

// The JavaScript MIME types that browsers run as script.
constexpr std::string_view script_types[] = {
    "application/ecmascript", "application/javascript", "application/x-ecmascript", "application/x-javascript",
    "text/ecmascript",        "text/javascript",        "text/javascript1.0",       "text/javascript1.1",
    "text/javascript1.2",     "text/javascript1.3",     "text/javascript1.4",       "text/javascript1.5",
    "text/jscript",           "text/livescript",        "text/x-ecmascript",        "text/x-javascript",
};
}  // namespace

str file_head(http_request& c, str& body, const file_head_fields& f, bool with_length) {
    response_head head(c, 200, "Ok");
    head.date();
    // The decision uses the uncompressed length in both forms, so a HEAD answer announces the same
    // encoding as the GET. Only with a length is the body replaced by its compressed form, and
    // this has to happen before its length is written below.
    if (should_deflate(c, f.content_type, body.length(), deflate_threshold_file)) {
        if (with_length) body = zlib_compress(body);
        head.lines(deflate_line);
    }
    if (with_length) head.length(body.length());
    head.server().extra();
    // A closing connection takes this path even when keep_alive is false: connection() then writes
    // the close line and ignores the lines it is given.
    if (f.keep_alive || c.closed) head.connection(keep_alive_lines);
    if (!f.last_modified.empty())
        head.field("Last-Modified", f.last_modified).lines("Cache-Control: public\r\n");
    else
        head.lines(kept_cache_lines);
    if (!f.content_type.empty()) head.type(f.content_type);
    return head.lines(page_policy_for(f.content_type)).lines(f.more_lines).finish();
}

// Writes no Content-Type or Content-Length, and does not call extra(), so it takes no cookies out
// of the connection's queue.
str file_not_modified_head(http_request& c, const file_head_fields& f) {
    response_head head(c, 304, "Not Modified");
    return head.date().server().lines(f.more_lines).connection(keep_alive_lines).finish();
}

// The body is taken by value because file_head may replace it with its deflated form, which must
// not reach the caller's text.
void send_file_answer(http_request& c, str body, const file_head_fields& f, const str& if_modified_since) {
    if (unmodified_since(f.last_modified.view(), if_modified_since.view())) {
        c.send(file_not_modified_head(c, f));
        return;
    }
    // Made in a statement of its own: file_head may change body, and the order in which the
    // arguments of one call are evaluated is not fixed.
    str head = file_head(c, body, f, true);
    c.send(head, body);
}

// Every reply carries the date: its text is made once a second per thread.
str reply_protocol_of(const str& request) {
    str line = request.left(request.find_char('\n') < 0 ? request.length() : request.find_char('\n'));
    str word = line.field(2, ' ');
    bool http = word.length() == 8 && word.left(5) == "HTTP/" && word.at(5) >= '0' && word.at(5) <= '9' &&
                word.at(6) == '.' && word.at(7) >= '0' && word.at(7) <= '9';
    return http ? word : str("HTTP/1.1");
}

// The variables are per thread, so no lock is needed. The starting value UINT64_MAX cannot equal a
// count of milliseconds divided by 1000, so a thread's first call formats the text. An HTTP date
// has 29 characters; the min keeps the copy within the 48 bytes whatever the formatter returns.
str http_date_now() {
    thread_local uint64_t second = UINT64_MAX;
    thread_local char text[48];
    thread_local int length = 0;
    const uint64_t now = now_ms() / 1000;
    if (now != second) {
        str made = format_http_date(static_cast<int64_t>(now));
        length = std::min(made.length(), static_cast<int>(sizeof text));
        memcpy(text, made.c_str(), static_cast<size_t>(length));
        second = now;
    }
    return str(text, length);
}

bool is_compressible_type(const str& content_type) {
    for (const char* t : compressible_types)
        if (content_type == t) return true;
    return false;
}

// Unlike the exact match of is_compressible_type, this compares the bare media type, so
// "Text/HTML; charset=utf-8" still gets the policy lines.
const char* page_policy_for(const str& content_type) {
    return equals_lower(media_type(content_type), "text/html") ? page_policy_lines : "";
}

bool is_script_content_type(const str& content_type) {
    const std::string_view type = media_type(content_type);
    for (std::string_view t : script_types)
        if (equals_lower(type, t)) return true;
    return false;
}

str stored_content_type(const str& content_type) {
    return is_script_content_type(content_type) ? str("application/octet-stream") : content_type;
}

str server_header_line() {
    // Built on the first call and reused, so the banner is read once per process.
    static const std::string line = std::string("Server: ") + product_banner() + "\r\n";
    return str(line.data(), static_cast<int>(line.size()));
}

response_head::response_head(http_request& connection, int32_t code, std::string_view reason)
    : c_(connection), code_(code) {
    text_.reserve(256);
    text_ += c_.reply_protocol;
    text_ += ' ';
    append_integer(text_, code);
    text_ += ' ';
    text_ += str(reason.data(), static_cast<int>(reason.size()));
    text_ += "\r\n";
}

// The code is read back from the front of the text, since finish needs it to tell an interim
// answer from a final one.
response_head::response_head(http_request& connection, const str& status) : c_(connection), code_(status.to_int()) {
    text_.reserve(256);
    text_ += c_.reply_protocol;
    text_ += ' ';
    text_ += header_safe(status);
    text_ += "\r\n";
}

response_head& response_head::date() {
    text_ += "Date: ";
    text_ += http_date_now();
    text_ += "\r\n";
    return *this;
}

response_head& response_head::server() {
    text_ += server_header_line();
    return *this;
}

response_head& response_head::lines(std::string_view text) {
    text_ += str(text.data(), static_cast<int>(text.size()));
    return *this;
}

response_head& response_head::lines(const str& text) {
    text_ += text;
    return *this;
}

response_head& response_head::field(std::string_view name, const str& value) {
    lines(name);
    text_ += ": ";
    text_ += header_safe(value);
    text_ += "\r\n";
    return *this;
}

response_head& response_head::type(const str& content_type) { return field("Content-Type", content_type); }

response_head& response_head::length(int64_t bytes) {
    text_ += "Content-Length: ";
    text_ += str(static_cast<long>(bytes), 0);
    text_ += "\r\n";
    return *this;
}

response_head& response_head::connection(const char* keep_alive) {
    // Set even when keep_alive is "" and nothing is written: the form has made its choice, and
    // finish must not add a second connection line.
    connection_written_ = true;
    text_ += c_.closed ? "Connection: close\r\n" : keep_alive;
    return *this;
}

response_head& response_head::extra() {
    text_ += c_.extra_headers();
    return *this;
}

str response_head::finish() {
    // A 200 on a closing connection whose form never called connection() ends with the nosniff
    // line, the close line and the empty line; a 101 gets the empty line alone.
    if (code_ >= 200) {
        text_ += no_sniff_line;
        if (c_.closed && !connection_written_) text_ += "Connection: close\r\n";
    }
    text_ += "\r\n";
    return std::move(text_);
}

bool is_header_safe(const str& text) {
    for (int i = 0; i < text.length(); ++i)
        if (text.at(i) < 0x20 || text.at(i) == 0x7F) return false;
    return true;
}

str header_safe(const str& text) {
    // The usual text is returned after one scan; only one with control bytes is rebuilt. "a\r\nb"
    // becomes "ab", so the value cannot start a new header line.
    if (is_header_safe(text)) return text;
    str out;
    for (int i = 0; i < text.length(); ++i)
        if (text.at(i) >= 0x20 && text.at(i) != 0x7F) out += static_cast<char>(text.at(i));
    return out;
}

str http_request::extra_headers() {
    str out;
    for (const str& cookie : cookies) out += str("Set-Cookie: %s\r\n", format_arg_str(header_safe(cookie)));
    // Emptied as soon as they are written, so that the next answer on a connection kept open does
    // not set them again.
    cookies.clear();
    // The origin is repeated word for word, hence the test for control bytes before it is used. It
    // is named exactly because browsers refuse the wildcard "*" for requests with credentials, and
    // Date is exposed because scripts of another origin cannot read it otherwise.
    if (!origin.empty() && is_header_safe(origin) && is_own_origin(*this, origin))
        out += str("Access-Control-Allow-Origin: %s\r\nAccess-Control-Allow-Credentials: true\r\n"
                   "Access-Control-Expose-Headers: Date\r\n",
                   format_arg_str(origin));
    return out;
}

// Writes no Cache-Control line and, unlike send_response, neither logs the reply nor updates
// last_reply. The body is compressed anew on each call.
void http_request::send_response_cacheable(int32_t code, const str& reason, const str& content_type,
                                           const str& body) {
    if (should_deflate(*this, content_type, body.length(), deflate_threshold_rest)) {
        location_scope scope(str("Compress %s", format_arg_str(content_type)));
        send_rest_reply(*this, "", deflate_line, code, reason, content_type, zlib_compress_quick(body));
        return;
    }
    send_rest_reply(*this, "", "", code, reason, content_type, body);
}

void http_request::send_response(int32_t code, const str& reason, const str& content_type, const str& body) {
    // The compressed text is dropped after this call. A caller that sends the same body repeatedly
    // can hold on to it by calling send_kept_response with its own text.
    str deflated;
    send_kept_response(code, reason, content_type, body, deflated);
}

// Uses the same test and threshold as send_logged_reply, so a caller can learn beforehand which
// form the client would get. The length is that of the uncompressed body.
bool http_request::takes_deflate(const str& content_type, int32_t length) const {
    return should_deflate(*this, content_type, length, deflate_threshold_rest);
}

// With a domain_id of 0 or below, the global log alone decides.
bool http_request::logs_rest_replies() const {
    return log_enabled(log_category::webserver, 8) ||
           (domain_id > 0 && log_enabled_domain(log_category::webserver, 8, domain_id));
}

// Sends the text as deflated without asking whether the client accepts that, so takes_deflate must
// have said yes first. The reply is neither logged nor kept in last_reply here.
void http_request::send_kept_deflated(int32_t code, const str& reason, const str& content_type, const str& deflated) {
    send_rest_reply(*this, kept_cache_lines, deflate_line, code, reason, content_type, deflated);
}

void http_request::send_kept_response(int32_t code, const str& reason, const str& content_type, const str& body,
                                      str& deflated) {
    send_logged_reply(*this, kept_cache_lines, code, reason, content_type, body, deflated);
}

// The cache line is "no-store" because "no-cache" still lets a cache keep a copy as long as it
// revalidates it before use.
void http_request::send_private_response(int32_t code, const str& reason, const str& content_type, const str& body) {
    str deflated;
    send_logged_reply(*this, "Cache-Control: no-store\r\n", code, reason, content_type, body, deflated);
}

void http_request::send_redirect(const str& location) {
    slowdown(*this, 1);
    suppress_output = 0;
    // Control bytes are dropped once, before both uses, so the header and the link in the body
    // name the same target; the link is then also escaped for its attribute.
    str safe = header_safe(location);
    str body = str(
        "<html><head>\r\n<title>Redirect</title>\r\n</head><body>\r\nIf you don't get redirected automatically, please "
        "click <a href=\"%s\">here</a>\r\n</body></html>\r\n",
        format_arg_str(html_escape_attribute(safe)));
    response_head head(*this, 302, "Moved Temporarily");
    head.field("Location", safe).type(str("text/html")).lines(private_page_cache_lines).lines(page_policy_lines);
    send(head.length(body.length()).finish(), body);
}

void http_request::send_audio_header() { send(audio_head(*this, false, str())); }

void http_request::send_audio_attachment_header(const str& file_name) { send(audio_head(*this, true, file_name)); }

void http_request::send_file_response(const str& body, const str& content_type, const str& last_modified,
                                      bool keep_alive, const char* policy_lines) {
    // A copy that file_head may swap for the deflated form; the bytes sent must be this copy, as
    // the length in the head was taken from it.
    str sent = body;
    str head = file_head(*this, sent, {content_type, last_modified, keep_alive, policy_lines}, true);
    send(head, sent);
}

void http_request::send_head_response(const str& body, const str& content_type, const str& last_modified,
                                      bool keep_alive, const char* policy_lines) {
    // The whole body is needed although none of it is sent, because its size decides whether the
    // encoding line appears. Asked for no length, file_head leaves the copy unchanged.
    str unused = body;
    send(file_head(*this, unused, {content_type, last_modified, keep_alive, policy_lines}, false));
}

void http_request::send_error_page(const str& status, const str& title, const str& text) {
    log_domain_message(log_category::webserver, 9, domain_id, "Return error %s", format_arg_str(status));
    // Title and text are escaped, so markup in them shows as characters. The body is finished
    // before the head so that its length is known.
    str body = str("<html><head>\r\n<title>Error</title>\r\n</head><body>\r\n<h1>%s</h1>\r\n<b>%s</b>\r\n<p>Please ask "
                   "your system administrator to check the log file.</p>\r\n</body></html>\r\n",
                   format_arg_str(html_escape_text(title)), format_arg_str(html_escape_text(text)));
    response_head head(*this, status);
    head.type(str("text/html")).lines(private_page_cache_lines).lines(page_policy_lines).extra();
    send(head.length(body.length()).finish(), body);
}

void http_request::send_body(const str& content_type, const str& file_name, const char* policy_lines) {
    send_page_output(content_type, file_name, content_type == "text/html" ? private_page_cache_lines : "",
                     policy_lines);
}

// A backup holds the configuration's secrets: no cache keeps it.
void http_request::send_archive(const str& file_name) {
    send_page_output(str("application/x-tar"), file_name, "Cache-Control: no-store\r\n");
}

void http_request::send_page_output(const str& content_type, const str& file_name, const char* cache_lines,
                                    const char* policy_lines) {
    bool deflated = is_compressible_type(content_type) && accept_encoding == "deflate";
    int64_t length = 0;
    if (deflated) {
        // A deflated body is one zlib stream, so the pieces are joined before compressing, and the
        // queue then holds a single piece. An empty result is not queued and leaves the length at
        // 0.
        str joined;
        for (const str& piece : page_output) joined += piece;
        page_output.clear();
        str compressed = zlib_compress(joined);
        if (!compressed.empty()) page_output.push_back(compressed);
        length = compressed.length();
    } else {
        for (const str& piece : page_output) length += piece.length();
    }
    // Every page answer leaves through here.
    response_head head(*this, 200, "Ok");
    head.date().type(content_type).lines(cache_lines).lines(page_policy_for(content_type)).lines(policy_lines);
    head.server().extra();
    // On this path accept_encoding equals "deflate", so it can serve as the header's value.
    if (deflated) head.field("Content-Encoding", accept_encoding);
    if (!file_name.empty())
        head.lines(
            str("Content-Disposition: attachment; filename=\"%s\"\r\n", format_arg_str(attachment_name(file_name))));
    head.length(length);
    // The head and the pieces leave in one write: a head written alone would
    // hold the body back until the peer's delayed acknowledgement.
    ctrl_run_mutex.must_own("send_body", 1);
    answered = true;
    // The head joins the queue only after the pieces were counted, so Content-Length covers the
    // body alone, and at the front, so the loop sends it first.
    page_output.push_front(head.finish());
    for (const str& piece : page_output) queue_output(piece);
    flush();
    // Leaves nothing behind that would be sent again with the connection's next page.
    page_output.clear();
}
