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

struct json_value {
    json_type type = json_type::null;
    double number = 0;
    str text;  // a string's decoded text
    bool boolean = false;
    std::vector<json_value> item_vector;   // an array's elements
    std::map<str, json_value> member_map;  // an object's members, by byte order of the names

    json_value() = default;
    // Parses the text; text that holds no value gives null.
    explicit json_value(const str& text);

    std::vector<json_value>& items() { return item_vector; }
    const std::vector<json_value>& items() const { return item_vector; }
    std::map<str, json_value>& members() { return member_map; }
    const std::map<str, json_value>& members() const { return member_map; }
    str& string_ref() { return text; }
    const str& string_ref() const { return text; }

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

    // Compact text without whitespace; numbers as truncated integers, member
    // names in map order, anything that is not types 1 to 5 as null.
    static str print(const json_value& value);
};
