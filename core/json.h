// The system's own JSON value, for reading JSON that arrives from outside or
// was stored earlier, and for printing a value back as compact text.
//
// The parser is lenient: it never rejects a document.  It builds what it can,
// logs the first grammar error it meets in a container ("JSON: Expect comma
// but got %s", "JSON: Expect name but got %s", "JSON: Expect colon but got
// %s"; GENERAL, level 5) and stops reading that container.  Callers read
// members through getters that give empty defaults for anything missing or of
// another type.  Strings may also be single-quoted; numbers are decimal
// without exponent ("1e5" is no number); a value with a fraction prints
// truncated to an integer.
//
// Bounds on outside input: containers nest at most json_max_depth levels and
// a document holds at most json_max_values values; beyond either the parser
// logs the fact, stops reading and keeps what it has.  Numbers outside the
// 64-bit range are clamped when read as or printed as integers.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/str.h"

constexpr int json_max_depth = 256;
constexpr int json_max_values = 1 << 18;

enum class json_type : int32_t { null = 0, number = 1, string = 2, boolean = 3, array = 4, object = 5 };

// A small tagged value (24 bytes): the type, and in the same place a number,
// a flag, a string's text or a pointer to an array's or an object's
// container.  Copies are deep; moves take the payload.
class json_value {
public:
    using item_list = std::vector<json_value>;
    using member_list = std::map<str, json_value>;  // by byte order of the names

    json_value() : type_(json_type::null), number_(0) {}
    // Parses the text; text that holds no value gives null.
    explicit json_value(const str& text);
    json_value(const json_value& other);
    json_value(json_value&& other) noexcept;
    json_value& operator=(const json_value& other);
    json_value& operator=(json_value&& other) noexcept;
    ~json_value() { reset(); }

    json_type type() const { return type_; }
    // The value of a number, the flag of a boolean; 0 and false for other types.
    double number() const { return type_ == json_type::number ? number_ : 0; }
    bool boolean() const { return type_ == json_type::boolean && boolean_; }
    // An array's elements, an object's members, a string's text; empty for
    // other types.
    const item_list& items() const;
    const member_list& members() const;
    const str& string_ref() const;

    // Each makes the value one of that type, dropping what it held.
    void set_null() { reset(); }
    void set_number(double v);
    void set_boolean(bool v);
    void set_string(const str& text);
    // Takes the text over without another share of its buffer.
    void set_string(str&& text);
    // An empty array or object whose container the caller fills.
    item_list& set_array();
    member_list& set_object();

    // Member getters: the member of that name when this value is an object
    // and the member has the type asked for; otherwise an empty default (a
    // shared null value for get_object and get_array, safe to chain).
    str get_string(const str& name) const;
    bool has_string(const str& name) const;
    const json_value& get_object(const str& name) const;
    bool has_object(const str& name) const;
    const json_value& get_array(const str& name) const;
    bool has_array(const str& name) const;
    // The number truncated toward zero and clamped to the type's range.
    int32_t get_int(const str& name) const;
    int64_t get_long(const str& name) const;
    bool has_number(const str& name) const;
    bool get_bool(const str& name) const;
    bool has_bool(const str& name) const;

    // Parses the text into `out` as the constructor does; true only when
    // the text is one whole JSON value (no grammar error, every container
    // closed, no bound reached, nothing after the value), for callers that
    // refuse a damaged document instead of taking what it holds.
    static bool parse_complete(const str& text, json_value& out);

    // Compact text without whitespace; numbers as truncated integers, member
    // names in map order, anything that is not types 1 to 5 as null.
    static str print(const json_value& value);

private:
    void reset();

    json_type type_;
    union {
        double number_;
        bool boolean_;
        str text_;
        item_list* items_;
        member_list* members_;
    };
};

static_assert(sizeof(json_value) == 24, "json_value is a 24-byte value");
