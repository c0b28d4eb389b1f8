// The CRM state of each account linked to a CRM service, kept by value in
// one map under the key "domain:account".  A request to the CRM carries
// only the key; its answer looks the entry up again.  Entries stay for the
// life of the process; a later event of the same account overwrites the
// call fields and keeps the session, the record ids, the server URL and the
// phone fields.
//
// Hazards: control half only, under `ctrl_run_mutex` (asserted).
#pragma once

#include <cstdint>
#include <vector>

#include "core/format.h"
#include "core/str.h"

struct crm_object {
    str domain, account;  // decimal texts: the key
    str user, password, address;
    str session, crm_user;
    str number, description, direction, duration;
    str calls_record, accounts_record, contacts_record;
    str account_name;
    str style;       // "sf" for the partner style, any other value: rest data
    str server_url;  // partner style: "https://" and the host of the login answer
    uint32_t marker = 0;
    bool call_ended = false;
    bool phone_fields_known = false;
    std::vector<str> phone_fields;  // at most nine API names, each ending in "="

    void set_marker() { marker = 123456; }
    bool is_valid() const { return marker == 123456; }
    bool partner_style() const { return style == "sf"; }
    str key() const { return str("%s:%s", format_arg_str(domain), format_arg_str(account)); }
};

// Stores a copy under the object's key; the key.
str update_object(const crm_object& object);
// A copy of the entry; a key never stored leaves a new, not valid entry.
crm_object get_crm_object(const str& key);
// Forgets every entry (tests).
void clear_crm_objects();
