// SIP, SIPS and tel URIs: the request URI of every SIP message, the address
// inside every name-addr value, route and contact targets, registrar
// bindings and the destinations the sender resolves.
//
// A `sip_uri` keeps the text it was given and splits it into parts only when
// a part is first read or written, and prints itself again only after a part
// was changed.  A received URI that nothing changed therefore leaves the
// system with exactly the bytes it came with (less the whitespace at its ends
// once it was parsed), and a URI that is only carried along costs one shared
// copy of its text.
//
// Three states: unparsed (only the text), viewed (the parse found where
// each part lies in the text; reading a part copies it out then), and owned
// (every part is a string of its own; the first change, or a listing of the
// parameters, gets there).  The text may be a window of a larger shared
// buffer (a header value inside a received message), so no byte is copied
// until a part is asked for.
//
// Parsing never fails: malformed text gives whatever parts the scan produces
// and callers judge validity by the parts (an empty host, say).  A URI keeps
// at most `sip_uri_max_list` parameters and as many headers; later ones are
// dropped, so comparing two URIs stays cheap whatever a peer sends.
//
// Hazards: the reading functions are const but parse on first use, so a
// value must not be read by two threads at once (it never is: a URI belongs
// to the thread that holds its half's run mutex).
#pragma once

#include <cstdint>

#include "core/quoted_text.h"
#include "core/str.h"

// Parameters (and, separately, headers) that one URI keeps from its text.
constexpr int sip_uri_max_list = 64;

// The characters that stay unescaped in each part of a printed URI: the
// unreserved characters (letters, digits and "-_.!~*'()") plus a few per part.
extern const char_set uri_user_chars;    // user and password: also &=+$,;?/
extern const char_set uri_param_chars;   // parameter names and values: also []/:&+$
extern const char_set uri_header_chars;  // header names and values: also []/?:+$

// The value of a hexadecimal digit; 0 for any other character.
int hex_pair_value(int c);
// Resolves "%XY" escapes: a "%" with two hex digits after it becomes the
// byte they give; any other "%" stays as it is, with what follows it.  The
// result may hold any byte, NUL included ("%00").
str uri_unescape(const str& text);
// Escapes every byte outside `allowed` as "%XY" (upper-case hex).  An
// outgoing-address placeholder ("{x-pre-" up to the next "}") is copied
// unchanged, so the control half can still fill it in.
str uri_escape(const str& text, const char_set& allowed);

class sip_uri {
public:
    // Empty and marked modified: the first to_string prints it from its parts.
    sip_uri() = default;
    // Keeps the text; it is split on first access.
    explicit sip_uri(const str& text)
        : text_(text), whole_{0, text.length()}, state_(state::unparsed), modified_(false) {}
    // The same for `length` bytes of `buffer` from `start`; the buffer is
    // shared, not copied.
    sip_uri(const str& buffer, int start, int length)
        : text_(buffer), whole_{start, length}, state_(state::unparsed), modified_(false) {}
    // A new URI from parts (each set in this order, so the result is modified).
    sip_uri(const str& scheme, const str& user, const str& host, const str& port);

    // Stores new text; it is split on the next access.
    void assign(const str& text);
    // The same for `length` bytes of `buffer` from `start` (a header value
    // inside a message): the buffer is shared, not copied.
    void assign(const str& buffer, int start, int length);
    void clear();

    // Reading.
    str get_scheme() const;
    // The user part; for a "tel" URI the number, which is kept as the host.
    str get_user() const;
    str get_password() const;
    str get_port() const;
    str host_lowercase() const;
    // host_lowercase, then ":" and the port when there is one.
    str host_port() const;
    // First parameter of the name (ASCII case ignored); "" when none.
    str get_parameter(const str& name) const;
    bool has_parameter(const str& name) const;
    int parameter_count() const;
    str get_header(const str& name) const;
    // The parameters and headers in text order (for reading only).
    const str_pair_list& parameters() const;
    const str_pair_list& headers() const;

    // The text: as given when nothing changed, printed anew otherwise.
    str to_string() const;
    bool is_empty() const;

    // URI comparison: scheme, user, password byte for byte; host ignoring
    // case; port text; the parameters both carry, and user, ttl, method and
    // maddr wherever they appear; the headers.
    bool equals(const sip_uri& other) const;
    bool differs(const sip_uri& other) const { return !equals(other); }

    // Writing: each parses first, then marks the text stale.
    void set_scheme(const str& scheme);
    void set_user(const str& user);
    void set_password(const str& password);
    void set_host(const str& host);
    void set_port(const str& port);
    // Replaces the value of the first parameter of that name (keeping its
    // spelling of the name), or appends the pair.
    void set_parameter(const str& name, const str& value);
    void set_header(const str& name, const str& value);
    void clear_headers();

    // Splits the text into parts when it has not been yet.
    void ensure_parsed() const {
        if (state_ == state::unparsed) parse();
    }

private:
    enum class state : uint8_t { unparsed, viewed, owned };
    // Bytes of text_ by position.
    struct span {
        int32_t start = 0;
        int32_t length = 0;
    };

    void parse() const;
    void own() const;
    void print() const;
    str part(span s) const;
    // The host as stored (after ensure_parsed).
    str get_host() const;
    std::string_view view(span s) const;
    bool is_tel() const;
    // Calls f(name, value) for each parameter (or header) of the view, as
    // spans of text_, up to the bound; stops when f returns false.
    template <class F>
    void each_pair(span section, bool headers, F f) const;
    // The value of the first parameter (or header) of that name: from the
    // list once owned, else from the view (after ensure_parsed).
    str pair_value(const str_pair_list& list, span section, bool headers, const str& name) const;
    void own_for_change() {
        own();
        modified_ = true;
    }

    mutable str text_;
    mutable span whole_;  // the URI's own bytes in text_
    mutable span scheme_, user_, password_, host_, port_;
    mutable span params_;   // from the first ";" up to the "?" of the headers
    mutable span headers_;  // after the "?"
    mutable state state_ = state::owned;
    mutable bool modified_ = true;

    // The parts in the owned state.
    mutable str scheme_text_, user_text_, password_text_, host_text_, port_text_;
    mutable str_pair_list param_list_, header_list_;
};
