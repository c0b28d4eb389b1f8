// Name-addr header values: a display name, a SIP URI and header parameters
// (From, To, Contact, Route, Refer-To, P-Asserted-Identity and the other
// identity headers).
//
// Like `sip_uri`, a `name_addr` keeps the text it was given, splits it on
// first access and prints it again only after a part changed, so a received
// value that nothing changed leaves with the bytes it came with.  `format`
// always builds the bracketed form from the parts (the message printer uses
// it); the URI inside keeps its own text unless it was changed.
//
// Parsing never fails.  A value read from a packet keeps at most
// `sip_uri_max_list` header parameters; later ones are dropped.
//
// Hazards: reading functions are const but parse on first use, so a value
// belongs to one thread at a time.  Display names with a line break are
// printed without it: a name set from outside input cannot end the header
// line it is printed into.
#pragma once

#include <vector>

#include "core/str.h"
#include "sip/sip_uri.h"

class name_addr {
public:
    // Empty; prints bracketed with a quoted display name once a part is set.
    name_addr() = default;
    explicit name_addr(const str& text) { assign(text); }
    // The URI alone, marked modified so the first to_string prints it.
    static name_addr from_uri(const sip_uri& uri);

    // Stores new text; the old parts give way on the next access.
    void assign(const str& text);
    // The same for `length` bytes of `buffer` from `start` (a header value
    // inside a message): the buffer is shared, not copied.
    void assign(const str& buffer, int start, int length);
    void clear();

    // Reading.
    const str& display_name() const;
    const sip_uri& uri() const;
    // The URI for changing in place; a change shows in `format` at once and
    // in `to_string` once a setter marks the value modified.
    sip_uri& uri();
    const str& tag() const;
    // First header parameter of the name (ASCII case ignored; never the tag).
    str get_parameter(const str& name) const;
    // The header parameters in text order (for reading only).
    const str_pair_list& parameters() const;
    // Bracketed form from the parts: [name ]<uri>[;tag=t][;p[=v]]...
    str format() const;
    // The text: as given when nothing changed, printed anew otherwise.
    str to_string() const;

    // Writing: each parses first; these three mark the value modified.
    void set_display_name(const str& name);
    void set_uri(const sip_uri& uri);
    void set_tag(const str& tag);
    // "tag" (any case) sets the tag; any other name is appended.
    void add_parameter(const str& name, const str& value);
    // "tag" (any case) sets the tag; otherwise the first parameter of the
    // name gets the value, or the pair is appended.
    void set_parameter(const str& name, const str& value);
    void clear_parameters();

    // How the value was written: URI in brackets, display name in quotes.
    bool bracketed() const {
        ensure_parsed();
        return bracketed_;
    }
    bool quoted() const {
        ensure_parsed();
        return quoted_;
    }

    void ensure_parsed() const {
        if (state_ == state::unparsed) parse();
    }

private:
    enum class state : uint8_t { unparsed, viewed, owned };
    struct span {
        int32_t start = 0;
        int32_t length = 0;
    };
    // A parameter found by the parse: name and value as bytes of text_; a
    // quoted value still holds its backslash escapes.
    struct param_view {
        span name;
        span value;
        bool escaped = false;
    };

    void parse() const;
    void own() const;
    str value_of(const param_view& p) const;
    str unescaped(span s) const;
    void add_parsed(const param_view& p) const;

    mutable str text_;
    mutable span whole_;
    mutable state state_ = state::owned;
    mutable bool bracketed_ = true;
    mutable bool quoted_ = true;
    mutable bool modified_ = false;

    // The viewed state: where the parts lie in text_.
    mutable span display_;
    mutable bool display_escaped_ = false;
    mutable bool have_tag_ = false;
    mutable param_view tag_view_;
    mutable std::vector<param_view> param_views_;
    mutable bool display_ready_ = false;  // display_name_ holds the name
    mutable bool tag_ready_ = false;      // tag_ holds the tag

    // The parts as strings (owned state; display name and tag also once read).
    mutable str display_name_;
    mutable sip_uri uri_;
    mutable str tag_;
    mutable str_pair_list params_;
};

// The display name in double quotes with a backslash before each double
// quote and backslash (line breaks dropped).
str quote_display_name(const str& name);
