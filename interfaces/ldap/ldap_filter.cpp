#include "interfaces/ldap/ldap_filter.h"

#include "core/ber.h"
#include "interfaces/ldap/ldap_protocol.h"

namespace {

// The choices of a filter element (the low five bits of its tag) that the
// server evaluates; higher numbers match nothing.
enum class filter_choice : int32_t {
    and_set = 0,
    or_set = 1,
    not_element = 2,
    equality = 3,
    substrings = 4,
    greater_or_equal = 5,
    less_or_equal = 6,
    present = 7,
};
constexpr int32_t evaluated_choices = 8;

bool evaluate(const http_request& c, int32_t tag, const str& value, ldap_entry_ref entry, int depth);

// Whether every and-, or- and not-value down to the depth bound reads
// completely (elements deeper are never read).  A not-value holds one
// element; the sets may be empty.
bool readable(int32_t tag, const str& value, int depth) {
    if (depth > ldap_filter_max_depth) return true;
    const int32_t choice = tag & 0x1f;
    const bool one = choice == static_cast<int32_t>(filter_choice::not_element);
    if (!one && choice != static_cast<int32_t>(filter_choice::and_set) &&
        choice != static_cast<int32_t>(filter_choice::or_set))
        return true;
    str rest = value, element;
    int32_t inner = 0;
    if (one) return ber_read_tlv(rest, inner, element) && readable(inner, element, depth + 1);
    while (!rest.empty())
        if (!ber_read_tlv(rest, inner, element) || !readable(inner, element, depth + 1)) return false;
    return true;
}

// The two parts of an assertion, or the attribute and sequence of a
// substring filter; a missing part reads as empty.
void read_pair(const str& value, str& first, str& second) {
    str rest = value;
    int32_t tag = 0;
    if (ber_read_tlv(rest, tag, first)) ber_read_tlv(rest, tag, second);
}

// And and or: the walk ends at the first element that decides the set.
bool ldap_filter_set(const http_request& c, const str& value, ldap_entry_ref entry, int depth, bool decides) {
    str rest = value, element;
    int32_t tag = 0;
    while (ber_read_tlv(rest, tag, element))
        if (evaluate(c, tag, element, entry, depth + 1) == decides) return decides;
    return !decides;
}

bool ldap_filter_not(const http_request& c, const str& value, ldap_entry_ref entry, int depth) {
    str rest = value, element;
    int32_t tag = 0;
    return ber_read_tlv(rest, tag, element) && !evaluate(c, tag, element, entry, depth + 1);
}

bool ldap_filter_assertion(const http_request& c, const str& value, ldap_entry_ref entry, ldap_match_kind kind) {
    str attribute, assertion;
    read_pair(value, attribute, assertion);
    return ldap_attribute_matches(c, kind, attribute, assertion, entry);
}

// Decided by the first component alone.
bool ldap_filter_substrings(const http_request& c, const str& value, ldap_entry_ref entry) {
    str attribute, sequence, component;
    read_pair(value, attribute, sequence);
    int32_t tag = 0;
    if (!ber_read_tlv(sequence, tag, component)) return false;
    const int32_t position = tag & 0x1f;
    if (position > static_cast<int32_t>(ldap_match_kind::final)) {
        ldap_log(c, 3, "LDAP substring request %d", format_arg_int(position));
        return false;
    }
    return !component.empty() &&
           ldap_attribute_matches(c, static_cast<ldap_match_kind>(position), attribute, component, entry);
}

bool evaluate(const http_request& c, int32_t tag, const str& value, ldap_entry_ref entry, int depth) {
    if (depth > ldap_filter_max_depth) return false;
    const int32_t choice = tag & 0x1f;
    if (choice >= evaluated_choices) {
        ldap_log(c, 3, "Received LDAP request type %d", format_arg_int(choice));
        return false;
    }
    switch (static_cast<filter_choice>(choice)) {
        case filter_choice::and_set:
            return ldap_filter_set(c, value, entry, depth, false);
        case filter_choice::or_set:
            return ldap_filter_set(c, value, entry, depth, true);
        case filter_choice::not_element:
            return ldap_filter_not(c, value, entry, depth);
        case filter_choice::equality:
            return ldap_filter_assertion(c, value, entry, ldap_match_kind::equality);
        case filter_choice::substrings:
            return ldap_filter_substrings(c, value, entry);
        case filter_choice::greater_or_equal:
            return ldap_filter_assertion(c, value, entry, ldap_match_kind::greater_or_equal);
        case filter_choice::less_or_equal:
            return ldap_filter_assertion(c, value, entry, ldap_match_kind::less_or_equal);
        case filter_choice::present:
            return ldap_attribute_matches(c, ldap_match_kind::present, value, str(), entry);
    }
    return false;
}

str text_of(int32_t tag, const str& value, int depth);

// "(&(a)(b))": every element of the set in parentheses after the prefix;
// "???" for a set with an element that cannot be read.
str set_text(const char* prefix, const str& value, int depth, bool one_element) {
    str out(prefix), rest = value, element;
    int32_t tag = 0;
    do {
        if (!ber_read_tlv(rest, tag, element)) return str("???");
        out += str("(") + text_of(tag, element, depth + 1) + str(")");
    } while (!one_element && !rest.empty());
    return out + str(")");
}

str substrings_text(const str& value) {
    str attribute, sequence, component;
    read_pair(value, attribute, sequence);
    int32_t tag = 0;
    const char* form = nullptr;
    if (ber_read_tlv(sequence, tag, component) && !component.empty()) {
        switch (tag & 0x1f) {
            case 0:
                form = "%s=%s*";
                break;
            case 1:
                form = "%s=*%s*";
                break;
            case 2:
                form = "%s=*%s";
                break;
        }
    }
    if (!form) return str("%s=???", format_arg_str(attribute));
    return str(form, format_arg_str(attribute), format_arg_str(component));
}

str assertion_text(const char* form, const str& value) {
    str attribute, assertion;
    read_pair(value, attribute, assertion);
    return str(form, format_arg_str(attribute), format_arg_str(assertion));
}

str text_of(int32_t tag, const str& value, int depth) {
    const int32_t choice = tag & 0x1f;
    if (depth > ldap_filter_max_depth || choice >= evaluated_choices) return str("???");
    switch (static_cast<filter_choice>(choice)) {
        case filter_choice::and_set:
            return value.empty() ? str("(&)") : set_text("(&", value, depth, false);
        case filter_choice::or_set:
            return value.empty() ? str("(|)") : set_text("(|", value, depth, false);
        case filter_choice::not_element:
            return set_text("(!", value, depth, true);
        case filter_choice::equality:
            return assertion_text("%s=%s", value);
        case filter_choice::substrings:
            return substrings_text(value);
        case filter_choice::greater_or_equal:
            return assertion_text("%s>=%s", value);
        case filter_choice::less_or_equal:
            return assertion_text("%s<=%s", value);
        case filter_choice::present:
            return str("%s=*", format_arg_str(value));
    }
    return str("???");
}

}  // namespace

bool ldap_filter_matches(const http_request& connection, int32_t tag, const str& value, ldap_entry_ref entry) {
    return readable(tag, value, 0) && evaluate(connection, tag, value, entry, 0);
}

str ldap_filter_text(int32_t tag, const str& value) { return text_of(tag, value, 0); }
