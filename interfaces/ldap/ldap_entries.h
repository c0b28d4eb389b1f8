// The directory's entries and the values of their attributes.
//
// Three kinds of rows are entries of the directory that an LDAP connection
// sees: the extensions of its bound account's domain (a "users" row, whose
// "id" names its "extensions" row), the address book ("adrbook": the
// account's personal entries and the domain's shared ones) and the contacts
// synchronised for the account ("syncedcontacts").  Every value is read
// from the rows when it is asked for; nothing is kept between requests, so
// a changed row shows in the next search.
//
// An entry's display name (its cn and the name of its DN) follows the
// domain's "display_format", else the system's "nameformat": "l_space_f"
// (last first), "f_comma_l" (first, last), "l_comma_f" (last, first),
// anything else "first last".  Attribute names are compared lower-cased;
// cn/commonname, sn/surname, gn/givenname and mobile/mobiletelephonenumber
// are synonyms.
//
// A value is seen two ways: as a search returns it, and as a filter
// compares it; the two differ for some attributes and kinds (a synced
// contact's surname falls back to its first name only for filters, an
// address-book entry's position is found by "title" but never returned).
// Numbers marked as localised take the domain's dialling form.
//
// Control half, under ctrl_run_mutex (table reads).  Nothing logs here.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "web/http_request.h"

enum class ldap_entry_kind : int32_t {
    extension = 0,       // a "users" row of an extension
    address_book = 1,    // an "adrbook" row
    synced_contact = 2,  // a "syncedcontacts" row
};

struct ldap_entry_ref {
    ldap_entry_kind kind = ldap_entry_kind::extension;
    int32_t row = 0;
};

// How a filter compares an entry's value (V) with its own (A), both
// lower-cased.
enum class ldap_match_kind : int32_t {
    initial = 0,           // V begins with A
    any = 1,               // A occurs in V (an empty V contains nothing)
    final = 2,             // V ends with A
    equality = 3,          // V equals A
    greater_or_equal = 4,  // V >= A byte-wise
    less_or_equal = 5,     // V <= A byte-wise
    present = 6,           // V is not empty (A is ignored)
};

// The attributes the directory knows (their names, synonyms included, are
// one table in ldap_entries.cpp).
enum class ldap_attribute : int32_t {
    cn,
    sn,
    gn,
    telephone_number,
    mobile,
    fax,
    jpeg_photo,
    title,
    mail,
    xmpp,
    company,
    category,
    object_class,
    object_category,
    department,
    building,
};

// The attribute of a name in any letter case; false for a name the
// directory does not know.  `returned_only` refuses the names only filters
// may use.
bool ldap_find_attribute(const str& name, bool returned_only, ldap_attribute& attribute);

// Display names, from the domain's name format.
str extension_display_name(int32_t domain, int32_t extension_row);
str adrbook_display_name(int32_t domain, int32_t adrbook_row);
str synced_contact_display_name(int32_t domain, int32_t synced_row);
// The display name of any entry.
str ldap_display_name(int32_t domain, ldap_entry_ref entry);

// Surname and given name; an out-value that a rule does not set keeps what
// the caller put there.
void extension_split_name(int32_t extension_row, str& given_name, str& surname);
void adrbook_split_name(int32_t adrbook_row, str& given_name, str& surname);

// The address of the first entry of a ';'-separated list that parses as an
// e-mail address; empty when none does.
str first_email_address(const str& list);

// The attribute's value as a search returns it; empty leaves the attribute
// out of the entry.
str ldap_returned_value(int32_t domain, ldap_attribute attribute, ldap_entry_ref entry);

// Whether the entry's value of the attribute matches the filter's value
// (lower-cased here) by the match kind; false for an attribute that the
// entry's kind does not have, whatever the kind, and for a local extension
// whose account is no extension (any more).
bool ldap_attribute_matches(const http_request& connection, ldap_match_kind kind, const str& attribute,
                            const str& value, ldap_entry_ref entry);
// The comparison of an entry's value with a filter value.
bool ldap_compare_value(ldap_match_kind kind, const str& entry_value, const str& filter_value);
