// The CRM state of each account linked to a CRM service, kept as the
// account's object (account_objects.h).  A later event of the same account
// overwrites the call fields and keeps the session, the record ids, the
// server URL and the phone fields.
//
// Hazards: control half only, under `ctrl_run_mutex` (asserted).
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"
#include "interfaces/connectors/account_objects.h"

struct crm_object : account_object_key {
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
};
