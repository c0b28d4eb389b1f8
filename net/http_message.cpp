/*
 * Builds the text of HTTP requests, splits URLs and header blocks, and cuts responses out of a
 * growing receive buffer. build writes each request twice, once for the wire and once for the log
 * with secret values masked. read_http_response is meant to be called again as bytes arrive: while
 * it answers incomplete, the message stays in the input and is parsed from its start next time; on
 * complete, the consumed bytes are removed and what follows them stays. Head and body are
 * meaningful only with complete.
 */
#include "net/http_message.h"

#include <string_view>

#include "core/file.h"
#include "core/format.h"
#include "net/host_utils.h"
#include "net/ip_adr.h"

namespace {

bool http_is_blank(char c) { return c == ' ' || c == '\t'; }

// The end of the header block (the index after its terminator), or -1: the
// first CR LF CR LF, CR CR or LF LF, whichever ends first.
int http_head_end(std::string_view v) {
    int best = -1;
    auto take = [&](std::string_view pattern) {
        size_t at = v.find(pattern);
        if (at == std::string_view::npos) return;
        int end = static_cast<int>(at + pattern.size());
        // The smallest end wins, not the first pattern tried: in "A\n\nB\r\n\r\n" the CR LF pair
        // ends at 8 but LF LF ends at 3, so the result is 3.
        if (best < 0 || end < best) best = end;
    };
    take("\r\n\r\n");
    take("\r\r");
    take("\n\n");
    return best;
}

// A chunk-size line: up to its first ';', trimmed, hexadecimal.  -1 when it
// has more than eight significant digits (a size no response of ours may
// have); 0 for a line with any other character, as for the last chunk.
int64_t http_chunk_size(const str& line) {
    str digits = line.field_of_set(0, str(";")).trim_set(whitespace_str);
    int zeros = 0;
    while (zeros < digits.length() && digits.at(zeros) == '0') ++zeros;
    // Leading zeros do not count: "0000000010" has ten digits but two significant ones and gives
    // 16. Eight significant digits are the most that fit the 32-bit result of hex_text_value.
    if (digits.length() - zeros <= 8) return hex_text_value(digits);
    return digits.trim_set(str("0123456789abcdefABCDEF")).empty() ? -1 : 0;
}

// The chunks after `start`: the body of the complete ones into `body`.
http_read http_read_chunks(str& input, int start, str& body) {
    body.clear();
    std::string_view v = input.view();
    size_t at = static_cast<size_t>(start);
    for (;;) {
        size_t eol = v.find("\r\n", at);
        // A size line is short, so more than 4096 bytes without CR LF are refused instead of being
        // collected further.
        if (eol == std::string_view::npos) return v.size() - at > 4096 ? http_read::bad : http_read::incomplete;
        int64_t size = http_chunk_size(input.substr(static_cast<int>(at), static_cast<int>(eol - at)));
        // size is 64 bits wide, so the sum cannot overflow even for a chunk size of ffffffff.
        if (size < 0 || body.length() + size > http_body_limit) return http_read::bad;
        size_t data = eol + 2;
        if (size == 0) {
            if (v.size() - data < 2) return http_read::incomplete;
            // The input is shortened only here, at the end of the last chunk; every earlier return
            // leaves it whole for the next call. Assigning it also ends the use of v, which views
            // the old text.
            input = input.mid(static_cast<int>(data + 2));
            return http_read::complete;
        }
        if (static_cast<int64_t>(v.size() - data) < size + 2) return http_read::incomplete;
        body += input.substr(static_cast<int>(data), static_cast<int>(size));
        // The 2 steps over the CR LF behind the data. In "5\r\nhello\r\n0\r\n\r\n" data is 3 and
        // the next size line starts at 10; its data index is 13, and the input is cut at 15.
        at = data + static_cast<size_t>(size) + 2;
    }
}

}  // namespace

str http_header_list::get(const str& name) const {
    // The first entry of a repeated name wins, and an absent header looks the same as one with an
    // empty value.
    for (const http_header& h : entries_)
        if (h.name.equals_nocase(name)) return h.value;
    return str();
}

str http_header_list::print() const {
    str out;
    for (const http_header& h : entries_) out += str("%s: %s\n", format_arg_str(h.name), format_arg_str(h.value));
    return out;
}

// Adds to the entries already present instead of replacing them.
void http_header_list::parse(const str& block) {
    std::string_view v = block.view();
    size_t at = 0;
    while (at < v.size()) {
        size_t lf = v.find('\n', at);
        size_t end = lf == std::string_view::npos ? v.size() : lf;
        str line = block.substr(static_cast<int>(at), static_cast<int>(end - at)).trim('\r');
        at = end + 1;
        if (line.empty()) continue;
        // A line that starts with a blank continues the previous header: "X: a" followed by " b"
        // gives the value "a b". Without an earlier entry there is nothing to extend, and the line
        // is treated as an ordinary one.
        if (http_is_blank(static_cast<char>(line.at(0))) && !entries_.empty()) {
            str& value = entries_.back().value;
            value += ' ';
            value += line.trim_set(str(" \t"));
            continue;
        }
        int colon = line.find_char(':');
        // A status line such as "HTTP/1.1 200 OK" has no colon and drops out here.
        if (colon < 0) continue;
        add(line.left(colon).trim_set(whitespace_str), line.mid(colon + 1).trim_set(whitespace_str), false);
    }
}

void split_url(const str& url, str& scheme, str& host, str& path) {
    // The outputs are written while url is still needed, so none of them may be the same object as
    // url. With any other scheme, host and path stay empty and scheme keeps the caller's value.
    host.clear();
    path.clear();
    str rest;
    if (url.left(7).to_lower() == "http://") {
        scheme = str("http");
        rest = url.mid(7);
    } else if (url.left(8).to_lower() == "https://") {
        scheme = str("https");
        rest = url.mid(8);
    } else {
        return;
    }
    int slash = rest.find_char('/');
    int query = rest.find_char('?');
    // The host ends at the first '/' or '?', whichever comes earlier, so a slash inside a query
    // does not count: "h?u=/x" is cut at 1.
    int cut = slash < 0 ? query : (query < 0 ? slash : (slash < query ? slash : query));
    if (cut < 0) {
        host = rest;
    } else {
        host = rest.left(cut);
        path = rest.mid(cut);
    }
    if (!host.empty()) {
        int colon = host.find_char(':');
        str after = colon < 0 ? str() : host.mid(colon + 1);
        int next = after.find_char(':');
        bool no_port = colon < 0 || (next < 0 ? after : after.left(next)).empty();
        if (no_port) host += scheme == "https" ? str(":443") : str(":80");
    }
    if (path.at(0) != '/') path = str("/") + path;
}

void webclient_request::build(str& text, str& log_text) const {
    text = str("%s %s HTTP/1.1\r\n", format_arg_str(method), format_arg_str(path));
    log_text = str("%s %s HTTP/1.1\r\n", format_arg_str(method), format_arg_str(log_path.empty() ? path : log_path));
    str port = split_port(host);
    // The Host line omits the port only when it is the default of the transport in use: with TLS
    // "h:443" becomes "h", while "h:80" is kept.
    bool default_port = use_tls ? port == "443" : port == "80";
    str host_line = str("Host: %s\r\n", format_arg_str(default_port ? split_host(host) : host));
    text += host_line;
    log_text += host_line;
    for (const http_header& h : headers.entries()) {
        str line = str("%s: %s\r\n", format_arg_str(h.name), format_arg_str(h.value));
        text += line;
        if (!h.secret) {
            log_text += line;
            continue;
        }
        str scheme_word = h.value.field(0, ' ');
        // The log keeps the first word of an Authorization value only if a second one follows, as
        // in "Bearer" and a token. A value of one word may be the credential itself and is masked
        // whole.
        bool two_parts = !h.value.field(1, ' ').empty();
        if (h.name.to_lower() == "authorization" && two_parts)
            log_text += str("%s: %s ****************\r\n", format_arg_str(h.name), format_arg_str(scheme_word));
        else
            log_text += str("%s: ****************\r\n", format_arg_str(h.name));
    }
    // The body takes precedence over the file. Only the file's size is used here; its bytes are
    // not in text, so the sender has to send them after it.
    int32_t length = !body.empty() ? body.length() : (!file.empty() ? file_size(file) : 0);
    str length_line = str("Content-Length: %d\r\n\r\n", format_arg_int(length));
    text += length_line;
    log_text += length_line;
    text += body;
    if (log_body) log_text += body.left(http_log_body_bytes);
}

http_read read_http_response(str& input, const str& method, bool closed, str& head, str& body) {
    int skip = 0;
    // Without this, a stray CR LF CR LF in front of the status line would be taken for a complete,
    // empty head.
    while (skip < input.length()) {
        int c = input.at(skip);
        if (c != 0 && c != '\t' && c != '\n' && c != '\r' && c != ' ') break;
        ++skip;
    }
    if (skip > 0) input = input.mid(skip);
    int end = http_head_end(input.view());
    if (end < 0) {
        // No more bytes can come, so whatever has arrived is handed over as the head, even if it
        // is empty.
        if (closed) {
            head = input;
            body.clear();
            input.clear();
            return http_read::complete;
        }
        return input.length() > http_head_limit ? http_read::bad : http_read::incomplete;
    }
    if (end > http_head_limit) return http_read::bad;
    head = input.left(end);
    // Interim responses, 204 and 304 carry no body whatever they say (RFC
    // 7230 section 3.3.3).
    int32_t status = head.field(1, ' ').to_int();
    if (method == "HEAD" || (status >= 100 && status <= 199) || status == 204 || status == 304) {
        body.clear();
        input = input.mid(end);
        return http_read::complete;
    }
    // Chunked coding is tested before Content-Length, since it decides the framing when a response
    // carries both. A chunked or counted body that is cut short stays incomplete even when closed
    // is set.
    str encoding = header_value(head, str("Transfer-Encoding"), ':', whitespace_str);
    if (encoding.field_of_set(0, str(";")).trim_set(whitespace_str).equals_nocase("chunked"))
        return http_read_chunks(input, end, body);
    str length = header_value(head, str("Content-Length"), str("l"), ':', whitespace_str);
    if (!length.empty()) {
        if (!length.is_integer()) return http_read::bad;
        int64_t n = length.to_int64();
        // This range check comes before the casts to int below, which depend on it.
        if (n < 0 || n > http_body_limit) return http_read::bad;
        if (input.length() - end < n) return http_read::incomplete;
        body = input.substr(end, static_cast<int>(n));
        input = input.mid(end + static_cast<int>(n));
        return http_read::complete;
    }
    // With neither framing, the body runs until the peer closes the connection, so only closed can
    // complete it.
    if (closed) {
        body = input.mid(end);
        input.clear();
        return http_read::complete;
    }
    return input.length() - end > http_body_limit ? http_read::bad : http_read::incomplete;
}
