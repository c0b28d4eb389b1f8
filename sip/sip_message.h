// SIP requests and responses: the model, the parser and the printer.
//
// A `sip_message` is built from received text (`parse_text`) or by the code
// that sends requests and responses (`request`, `response` and the setters),
// and printed as the channel items that the control half turns into the
// final text (`print`, in sip_print.cpp).  Besides the SIP content it
// carries the context of its transport and dialog (public fields).
//
// Parsing is lazy.  `parse_text` reads the start line and cuts the header
// block into lines once, remembering where each header's name and value lie
// in the text and which recognised header it is; a typed field (From, Via,
// the other headers, the bodies, ...) is built from those lines on its first
// access and kept.  Values share the received text's buffer.  The fields
// come out exactly as a full parse in header order would give them: a later
// From replaces an earlier one, Via and Contact values are appended in order,
// and so on.
//
// Parsing never fails: any text gives the fields the rules produce, and
// callers check validity (an empty Call-ID, no Via).  Line ends before the
// start line are skipped.  What the parser reads only leniently, against the
// grammar of RFC 3261 section 25, it records as the message's
// `malformation` (the first one found), and the receiver refuses such a
// message as a whole: a NUL byte in the start line or a header (other than
// a quoted-pair's, backslash and NUL inside a quoted string), a line break
// that is not the message's own (a lone CR, or a lone LF in a message whose
// start line ends in CR LF), a tab in the start line, a status code that is
// not three digits, an unterminated quoted string in a header whose grammar
// quotes (the name-addr headers, Via, Content-Type), a CSeq number beyond 32
// bits, Content-Length values that disagree, and more header lines than it
// keeps.  Everything a peer sends is bounded: at most `sip_max_header_lines`
// header lines are kept, at most `sip_max_list_values` values per Via or
// name-addr list and `sip_max_body_parts` multipart parts; the rest is
// dropped.  No step recurses or reads outside the text.
//
// Hazards: reading accessors are const but fill fields on first use, so a
// message belongs to one thread at a time (the half that holds its run
// mutex).  The received text is private: the line index points into it.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

#include "core/str.h"
#include "net/ip_adr.h"
#include "sip/name_addr.h"
#include "sip/sdp.h"
#include "sip/sip_methods.h"
#include "sip/sip_uri.h"

constexpr int sip_max_header_lines = 1024;
constexpr int sip_max_list_values = 256;
constexpr int sip_max_body_parts = 64;

// The headers that live in typed fields, with their long and compact names
// (matched ignoring case).  X(kind, name, compact).
#define CALVORN_SIP_HEADERS(X)               \
    X(from, "From", "f")                     \
    X(to, "To", "t")                         \
    X(call_id, "Call-Id", "i")               \
    X(cseq, "CSeq", "")                      \
    X(content_type, "Content-Type", "c")     \
    X(content_length, "Content-Length", "l") \
    X(contact, "Contact", "m")               \
    X(expires, "Expires", "")                \
    X(route, "Route", "")                    \
    X(record_route, "Record-Route", "")      \
    X(path, "Path", "")                      \
    X(history_info, "History-Info", "")      \
    X(via, "Via", "v")                       \
    X(max_forwards, "Max-Forwards", "")

enum class sip_header_kind : uint8_t {
#define CALVORN_SIP_HEADER_KIND(kind, name, compact) kind,
    CALVORN_SIP_HEADERS(CALVORN_SIP_HEADER_KIND)
#undef CALVORN_SIP_HEADER_KIND
        other,
};

// The kind of a header name; `other` for every header without a typed field.
sip_header_kind sip_header_kind_of(const str& name);

// What the parser read only leniently in a received message (see above),
// with the words of the log line.  X(kind, text).
#define CALVORN_SIP_MALFORMATIONS(X)                                     \
    X(none, "well formed")                                               \
    X(nul_byte, "NUL byte in the start line or a header")                \
    X(line_break, "CR or LF alone inside the header")                    \
    X(start_line_tab, "tab in the start line")                           \
    X(status_code, "status code not three digits")                       \
    X(unterminated_quote, "unterminated quoted string")                  \
    X(cseq_range, "CSeq number beyond 32 bits")                          \
    X(length_conflict, "Content-Length values disagree")                 \
    X(too_many_lines, "more header lines than kept")                    \
    X(empty_parameter, "empty parameter in a Via or Contact value")      \
    X(repeated_field, "Call-ID, CSeq, From or To given twice")           \
    X(cseq_method, "CSeq method differs from the request method")        \
    X(sip_version, "SIP version other than 2.0")

enum class sip_malformation : uint8_t {
#define CALVORN_SIP_MALFORMATION_KIND(kind, text) kind,
    CALVORN_SIP_MALFORMATIONS(CALVORN_SIP_MALFORMATION_KIND)
#undef CALVORN_SIP_MALFORMATION_KIND
};
const char* sip_malformation_text(sip_malformation kind);

// Where a body part came from, which decides how it is printed: made here
// (its header lines from the fields), a part of a received multipart body
// (its own header lines, as they came), or the text before the first
// delimiter of one (printed back before it).
enum class body_part_origin : uint8_t { made, received, preamble };

// One body of a message: a parsed SDP session waiting to be printed, or
// body texts.
struct sip_body_part {
    str content_type;
    str content_id;                // printed only in multipart bodies
    str content_disposition;       // printed only in multipart bodies
    std::vector<sdp_session> sdp;  // 0 or 1 session; the printer turns it into text
    std::vector<str> texts;        // first text in a single body, all in multipart
    body_part_origin origin = body_part_origin::made;
    // A received part's header lines with the empty line that ends them
    // (empty when it had no header block).
    str head;

    sip_body_part() = default;
    sip_body_part(const str& text, const str& type) : content_type(type), texts{text} {}
    // A part of the session (a shared copy of it, see sdp_session).
    static sip_body_part from_sdp(const sdp_session& session);
};

// The content type without parameters, in lower case and trimmed:
// 'Application/SDP; charset=x' gives "application/sdp".
str content_type_base(const str& text);
// The boundary of a multipart content type (its parameter "boundary",
// unquoted and trimmed); empty for another type.
str multipart_boundary(const str& content_type);

// Where the parts of one Via value lie, as offsets into it: the protocol
// and transport ("SIP/2.0/UDP", up to the first blank), the sent-by
// (trimmed), the parameters after the first ";" (empty when none) and the
// value of the branch parameter as get_param_value finds it, trimmed and
// still quoted (empty when absent).
struct via_layout {
    int32_t protocol_length = 0;
    int32_t sent_by_pos = 0, sent_by_length = 0;
    int32_t parameters_pos = 0, parameters_length = 0;
    int32_t branch_pos = 0, branch_length = 0;
};
via_layout via_layout_of(std::string_view via);

// One Via value and its parts (see via_layout), borrowed from the message.
struct sip_via_view {
    std::string_view value, protocol, sent_by, parameters, branch;
};

class sip_message {
public:
    sip_message() = default;
    // A received message: the text, read by the rules of the parser.
    static sip_message parse_text(const str& text);
    // A response to `request`: dialog identifiers, Via, Record-Route, Path,
    // History-Info and the port and connection context are copied.
    static sip_message response(int32_t status, const str& reason, const sip_message& request);
    // A new request; an empty CSeq method means the method.
    static sip_message request(const str& method, const name_addr& from, const name_addr& to, const str& call_id,
                               const str& cseq_method);
    // What the sender of a request keeps of it to match the answers and to
    // answer it locally (a time-out): the method and what `response` copies.
    // Bodies, Contact, Route and the other headers are left out, the bulk of
    // a copy of the whole request.
    sip_message request_outline() const;

    // Empties the SIP content (start line, headers, bodies, text); the
    // transport and sending context stays.
    void clear();

    // The received text.
    const str& text() const { return text_; }

    // Start line.
    bool is_request = false;
    str method;  // request method, or "SIP/2.0" in a response
    sip_uri request_uri;
    str version;         // third word of a received request line
    int32_t status = 0;  // 0 in a request
    str reason;

    // Typed header fields (built on first access).
    const name_addr& from() const;
    name_addr& from();
    const name_addr& to() const;
    name_addr& to();
    const str& call_id() const;
    uint32_t cseq() const;
    const str& cseq_method() const;
    // Call-ID and the CSeq method as views of the received text (equal to
    // call_id() and cseq_method()), read from the line the line pass
    // recorded without making a `str`; once the field is built or set, a
    // view of it.  Valid while the message lives and the field is unchanged.
    std::string_view call_id_view() const;
    std::string_view cseq_method_view() const;
    const str& expires() const;
    int32_t max_forwards() const;
    const str& content_type() const;
    const std::vector<str>& via() const;
    std::vector<str>& via();
    // The top Via (the first value of via(); all empty when there is none)
    // without building the Via list: the line pass records where it lies.
    // The views are valid while the message lives and its Via is unchanged.
    sip_via_view top_via() const;
    // Replaces the top Via value (there must be one); the others stay
    // unbuilt until via() is asked for.
    void set_top_via(const str& value);
    const std::vector<name_addr>& route() const;
    std::vector<name_addr>& route();
    const std::vector<name_addr>& record_route() const;
    std::vector<name_addr>& record_route();
    const std::vector<name_addr>& path() const;
    std::vector<name_addr>& path();
    const std::vector<name_addr>& history_info() const;
    std::vector<name_addr>& history_info();
    const std::vector<name_addr>& contact() const;
    std::vector<name_addr>& contact();
    // Every other header: (name as received, value), in order.
    const str_pair_list& headers() const;
    str_pair_list& headers();
    // Content-Length headers with different values: the end of the message
    // is ambiguous (a peer and this parser could cut it differently), so it
    // has no body and the receiver refuses it (a malformation).
    bool content_length_conflict() const { return length_conflict_; }
    // The first malformation of a received message; `none` for a well-formed
    // one and for every message built here.
    sip_malformation malformation() const { return malformation_; }
    // The body as received (the first Content-Length bytes after the
    // header block) and the bodies read from it.
    const str& body() const;
    const std::vector<sip_body_part>& bodies() const;
    std::vector<sip_body_part>& bodies();

    void set_from(const name_addr& v);
    void set_to(const name_addr& v);
    void set_call_id(const str& v);
    void set_cseq(uint32_t number);
    void set_cseq_method(const str& v);
    void set_expires(const str& v);
    void set_max_forwards(int32_t v);
    void set_content_type(const str& v);
    void set_body(const str& v);
    // The route set: one name-addr per text, in order.
    void set_routes(const std::vector<str>& texts);

    // Free headers (never the typed ones).
    // First value whose name equals either name (ASCII case ignored); "".
    str get_header(const str& name, const str& compact) const;
    // The same value as a view, into the received text until the header
    // list is built (valid as call_id_view's).
    std::string_view header_view(std::string_view name, std::string_view compact) const;
    // All such values in order; with `split` each value is cut at the
    // separator (runs count as one, a field also ends at CR or LF) up to its
    // first empty field.
    std::vector<str> get_header_values(const str& name, const str& compact, bool split, char separator) const;
    // The text of any header by name, typed fields included ("" for
    // Content-Length, Contact, Route, Record-Route and Via).
    str header_text(const str& name) const;
    void set_header(const str& name, const str& compact, const str& value);
    void add_header(const str& name, const str& compact, const str& value);
    void remove_header(const str& name, const str& compact);
    // Stores one header as the parser does: typed headers into their field,
    // others appended.
    void add_header_field(const str& name, const str& value);

    // Printing (sip_print.cpp): the channel items of the message for the
    // given transport ("udp", "tcp", "tls", ...).  SDP sessions of the body
    // parts become texts and a multipart boundary is chosen and kept, so a
    // second print gives the same body.  A received multipart body keeps
    // its boundary, content type and parts (header lines and bytes), so it
    // prints back as it came apart from SDP, which is printed from its
    // session; parts are never dot-stuffed and MIME-Version is written once.
    // The header names are the compact ones when setting short_header says
    // so (read in the server half), or as `compact` asks (any thread, for a
    // message without SDP, whose printing asks the call ports).
    str print(const str& transport);
    str print(const str& transport, bool compact);

    // Transport and dialog context.
    ip_adr source;              // where a received message came from
    ip_adr local;               // local address it arrived on
    transport_kind transport = transport_kind::other;
    str connection;             // connection key ("udp:3", "tls:17", ...)
    str received;               // source written into the top Via's received
    str connection_name;        // name that came with the connection
    str branch;                 // ";branch=..." of the Via the sender adds
    bool local_origin = false;  // made by this system
    bool cancel_of_invite = false;
    int32_t auth_attempts = 0;
    bool strict_route = false;
    str outbound_proxy;
    bool require_tls = false;
    str discover;  // "discover %s\r\n" lines of the trunk code
    bool authenticated = false;
    bool websocket = false;
    ip_adr next_hop;
    int32_t timeout_s = 0;  // 0 or less: 32 s
    std::vector<str_pair> credentials;
    int32_t port_index = -1;
    uint32_t domain = 0;
    bool logged = false;
    str boundary;  // multipart boundary; chosen by the printer when empty

private:
    // One received header line: name and value as offsets into `text_`, or
    // into folded_[source] when continuation lines were joined.
    struct header_line {
        int32_t name_pos, name_len, value_pos, value_len;
        int16_t source;
        sip_header_kind kind;
    };
    // The fields built lazily, one bit each.
    enum field : uint32_t {
        f_from = 1u << 0,
        f_to = 1u << 1,
        f_call_id = 1u << 2,
        f_cseq = 1u << 3,
        f_content_type = 1u << 4,
        f_contact = 1u << 5,
        f_expires = 1u << 6,
        f_route = 1u << 7,
        f_record_route = 1u << 8,
        f_path = 1u << 9,
        f_history_info = 1u << 10,
        f_via = 1u << 11,
        f_max_forwards = 1u << 12,
        f_headers = 1u << 13,
        f_body = 1u << 14,
        f_bodies = 1u << 15,
        f_all = (1u << 16) - 1,
    };

    struct start_line;
    // The dialog identifiers, Via, Record-Route, Path, History-Info and the
    // port and connection context of the request (`response` and
    // `request_outline`).
    void copy_answered_fields(const sip_message& request);
    // Keeps the first malformation found.
    void note_malformation(sip_malformation kind) {
        if (malformation_ == sip_malformation::none) malformation_ = kind;
    }
    // The Content-Length of the header lines read so far.
    struct body_length {
        int32_t value = 0;
        bool seen = false;
    };
    static start_line read_start_line(std::string_view v, size_t from);
    sip_message(const str& text, const start_line& s);
    void parse_headers(size_t pos, bool crlf);
    void store_line(int32_t source, size_t begin, size_t end, body_length& length);
    // Builds each field of `f` that is not built yet.
    void need(uint32_t f) const {
        uint32_t missing = f & ~loaded_;
        while (missing) {
            uint32_t one = missing & (0u - missing);
            load(one);
            missing &= ~one;
        }
    }
    void load(uint32_t f) const;
    static uint32_t field_of(sip_header_kind kind);
    str line_name(const header_line& l) const;
    str line_value(const header_line& l) const;
    std::string_view line_value_view(const header_line& l) const;
    // The last kept line of a single-valued kind; null when there is none.
    const header_line* last_line_of(sip_header_kind kind) const {
        int16_t i = last_line_[static_cast<size_t>(kind)];
        return i < 0 ? nullptr : &lines_[static_cast<size_t>(i)];
    }
    // The first free header line named `name` or `compact`; null when none.
    const header_line* first_free_line(std::string_view name, std::string_view compact) const;
    void apply(sip_header_kind kind, const str& text, int start, int length) const;
    void apply_line(const header_line& l) const;
    void load_bodies() const;

    // The header lines: the first ones inside the message (no allocation
    // for a message of ordinary size), the rest on the heap.
    class line_index {
    public:
        size_t size() const { return count_; }
        const header_line& operator[](size_t i) const { return i < inline_count ? first_[i] : more_[i - inline_count]; }
        void push_back(const header_line& l) {
            if (count_ < inline_count)
                first_[count_] = l;
            else
                more_.push_back(l);
            ++count_;
        }
        void clear() {
            count_ = 0;
            more_.clear();
        }

    private:
        static constexpr size_t inline_count = 20;
        header_line first_[inline_count];
        std::vector<header_line> more_;
        size_t count_ = 0;
    };

    str text_;
    line_index lines_;
    // For each typed kind, the index in `lines_` of its last line (-1: none),
    // recorded by the line pass: a single-valued field (Call-ID, CSeq, From,
    // ...) is read from that line without a search.
    std::array<int16_t, static_cast<size_t>(sip_header_kind::other)> last_line_{};
    // The top Via as the line pass found it: the first value of the first Via
    // line that has one, `length` bytes from `pos` of the text (source -1) or
    // of folded_[source]; length -1 when there is none.  Once set_top_via
    // replaced it before the list was built, `top_via_value_` holds it.
    struct top_via_place {
        int32_t pos = 0, length = -1;
        int16_t source = -1;
        via_layout layout;
    };
    top_via_place top_via_;
    str top_via_value_;
    bool top_via_replaced_ = false;
    void record_top_via(int16_t source, size_t begin, size_t end);
    std::vector<str> folded_;
    int32_t body_pos_ = 0, body_len_ = 0;
    bool length_conflict_ = false;
    sip_malformation malformation_ = sip_malformation::none;
    mutable uint32_t loaded_ = f_all;

    mutable name_addr from_, to_;
    mutable str call_id_;
    mutable uint32_t cseq_ = 0;
    mutable str cseq_method_;
    mutable str expires_;
    mutable int32_t max_forwards_ = 70;
    mutable std::vector<str> via_;
    mutable std::vector<name_addr> route_, record_route_, path_, history_info_, contact_;
    mutable str_pair_list headers_;
    mutable str content_type_;
    mutable str body_;
    mutable std::vector<sip_body_part> bodies_;
};

// Splits a Via header value at commas outside quoted strings, trimmed, up to
// the first empty piece; appends at most `sip_max_list_values` in all.
void split_via_values(const str& value, std::vector<str>& out);
void split_via_values(const str& text, int start, int length, std::vector<str>& out);
// Splits a Contact, Route, Record-Route, Path or History-Info value at
// commas outside quoted strings and "<...>"; empty pieces are skipped.
void split_name_addr_values(const str& value, std::vector<name_addr>& out);
// The same for `length` bytes of `text` from `start`; the values share the
// text's buffer.
void split_name_addr_values(const str& text, int start, int length, std::vector<name_addr>& out);

// The text that stands for an IPv4 address in generated configuration (the
// setting ip_replacement_list), or the address text itself.
str address_representation(const str& address);

// A text that the control half sends as it is (keep-alive packets).
str raw_sip_item(const str& text);

// What the printer needs of the call port of a message's dialog.  The call
// ports live in a higher library and install these at start-up; until then
// (and for a message without a port) SDP sessions are printed as they are.
struct sip_print_port_hooks {
    // False when the index names no port in use; otherwise the port's proxy
    // mode and the SDP text it forwards.
    bool (*sdp_source)(int32_t port_index, bool& proxy_mode, str& forward_sdp) = nullptr;
    // Stores the video payload numbers of the forwarded SDP in the port.
    void (*set_video_payloads)(int32_t port_index, const std::set<int>& payloads) = nullptr;
};
sip_print_port_hooks& sip_print_port_hooks_to_install();

// The payload numbers of the video m= lines of an SDP text.
std::set<int> video_payload_types(const str& sdp);
