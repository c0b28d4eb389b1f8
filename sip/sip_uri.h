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
// Parsing never fails: malformed text gives whatever parts the scan produces
// and callers judge validity by the parts (an empty host, say).  A URI read
// from a packet keeps at most `sip_uri_max_list` parameters and as many
// headers; later ones are dropped, so comparing two URIs stays cheap whatever
// a peer sends.
//
// Hazards: the reading functions are const but fill the parts on first use,
// so a value must not be read by two threads at once (it never is: a URI
// belongs to the thread that holds its half's run mutex).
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
// Resolves "%XY" escapes: a "%" with two characters after it becomes the byte
// they give (non-hex digits count as 0); a "%" nearer the end stays.  The
// result may hold any byte, NUL included.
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
    explicit sip_uri(const str& text) : text_(text), needs_parse_(true), modified_(false) {}
    // A new URI from parts (each set in this order, so the result is modified).
    sip_uri(const str& scheme, const str& user, const str& host, const str& port);

    // Stores new text; the old parts stay until the next access parses.
    void assign(const str& text);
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
    // The parameters and headers in text order (for reading only).
    const str_pair_list& parameters() const;
    str get_header(const str& name) const;
    const str_pair_list& headers() const;

    // The text: as given when nothing changed, printed anew otherwise.
    const str& to_string() const;
    bool is_empty() const { return to_string().empty(); }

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
        if (needs_parse_) parse();
    }

private:
    void parse() const;
    void reset() const;
    void print() const;
    void touch() { modified_ = true; }

    mutable str text_;
    mutable bool needs_parse_ = false;
    mutable bool modified_ = true;
    mutable str scheme_;
    mutable str user_;
    mutable str password_;
    mutable str host_;
    mutable str port_;
    mutable str_pair_list params_;
    mutable str_pair_list headers_;
};
