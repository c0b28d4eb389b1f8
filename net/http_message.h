// The value types and text work of the outbound HTTP client (webclient.h):
// header lists, the URL splitter, the queued request with its request text
// and the log copy of that text, and the reader that cuts one response off
// the bytes received so far.
//
// No I/O except the size of a file attached to a request; no state, no lock.
//
// Hazards: everything `read_http_response` reads comes from a server on the
// network.  It is bounded: a header block longer than `http_head_limit`
// without its end, a body longer than `http_body_limit` (announced or
// received), a chunk size of more than eight hexadecimal digits and a
// negative Content-Length end the response as `bad`, which the client turns
// into a failed request instead of buffering without end.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"

constexpr int32_t http_head_limit = 65536;
constexpr int64_t http_body_limit = int64_t{64} << 20;
// A body of at most this many bytes goes into the log copy of a request.
constexpr int32_t http_log_body_bytes = 8192;
// The block size in which a file attached to a request is sent.
constexpr int32_t http_file_block = 60000;

struct http_header {
    str name;
    str value;
    bool secret = false;  // masked in the log copy of a request
};

// Header lines in their order; duplicates allowed.
class http_header_list {
public:
    http_header_list() = default;
    http_header_list(const str& name, const str& value) { add(name, value, false); }
    // The header lines of a header block (see parse).
    explicit http_header_list(const str& block) { parse(block); }

    void add(const str& name, const str& value, bool secret = false) { entries_.push_back({name, value, secret}); }
    // The value of the first entry whose name equals `name` ignoring case;
    // empty when there is none.
    str get(const str& name) const;
    // One "name: value\n" line per entry.
    str print() const;
    // Appends the lines of a header block: lines split at LF and trimmed of
    // CR; a line starting with a blank or tab continues the last value
    // (joined by one blank); other lines split at their first ':' with both
    // sides trimmed of blanks, tabs, CR and LF; lines without ':' (the status
    // line) and empty lines are skipped.
    void parse(const str& block);

    const std::vector<http_header>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    int32_t size() const { return static_cast<int32_t>(entries_.size()); }

private:
    std::vector<http_header> entries_;
};

// Splits an "http://" or "https://" URL (scheme in any case).  `scheme`
// becomes "http" or "https" (untouched for another scheme); `host` the
// host with its port (":80" or ":443" added when it has none); `path` the
// rest, always beginning with "/".  Another scheme leaves host and path
// empty.  User info and fragments are not recognised.
void split_url(const str& url, str& scheme, str& host, str& path);

// The completion of a request: the caller's context, the request's host and
// path (for an uploaded file its name), the status, the body and the
// response headers.
using webclient_callback = void (*)(const str& context, const str& host, const str& path, int32_t status,
                                    const str& body, const http_header_list& headers);

// One request in the queue of a webclient.
struct webclient_request {
    str context;
    str host;  // name, IPv4 or bracketed IPv6 address, then ":" and the port
    str path;  // path and query, beginning with "/"
    str log_path;
    str method;
    str body;
    http_header_list headers;
    str file;  // a local file sent as the body
    webclient_callback callback = nullptr;
    int32_t use_tls = 0;
    int32_t domain_id = 0;
    int32_t attempts = 1;
    int32_t connect_timeout_ms = 15000;
    int32_t read_timeout_ms = 15000;
    bool check_certificate = true;
    bool log_body = true;
    bool log_answer = true;  // the answer's body in the log (not for secrets)
    // A host named below the super administrator (system/target_settings.h):
    // an address of net/refused_peers.h is not contacted.
    bool guarded = false;

    // The path handed to the callback and named in the log: the file name
    // for an upload, else the path.
    const str& callback_path() const { return file.empty() ? path : file; }

    // The request text and its log copy: the request line, "Host" (without
    // the port when it is the scheme's default), the headers (secret values
    // masked in the log copy), always a Content-Length, then the body (in
    // the log copy its first 8192 bytes, only with log_body).
    void build(str& text, str& log_text) const;
};

enum class http_read : int32_t {
    incomplete,  // more bytes are needed
    complete,    // one response was taken off the input
    bad,         // beyond a bound, or an unreadable length: give up
};

// Takes one response off the front of `input`.  `closed` says that the peer
// has closed the connection, so that a response without a length ends with
// the input and a header block without its end is the whole input.  On a
// response to "HEAD" the header block is the whole response.  A chunked
// body is rebuilt into `body` on every call, so after an incomplete read it
// holds the complete chunks seen; an incomplete Content-Length body leaves
// `body` untouched.  Trailer fields are not read.
http_read read_http_response(str& input, const str& method, bool closed, str& head, str& body);
