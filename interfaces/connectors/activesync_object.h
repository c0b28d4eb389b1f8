// The ActiveSync state of each account that synchronises its contacts (and
// calendar) with an Exchange ActiveSync server, kept as the account's
// object (account_objects.h).  An account whose settings are cleared or
// that is deleted is left unconfigured at its next periodic run.
//
// The password is a secret: it is only ever sent in the Authorization
// header and never logged.
//
// Hazards: control half only, under `ctrl_run_mutex` (asserted).
#pragma once

#include <cstdint>

#include "core/str.h"
#include "interfaces/connectors/account_objects.h"

constexpr uint32_t activesync_marker = 123456;

struct activesync_object : account_object_key {
    str user;  // the mailbox address: the Basic user name
    str password;
    str server_url;  // scheme, "//" and host, without path; empty until known
    bool check_certificate = true;
    str folder_type = str("9");  // "9" contacts, "8" calendar
    str room;                    // account name of the conference room
    str protocol_header = str("MS-ASProtocolVersion: 14.0\r\n");
    uint32_t attempts = 0;
    uint32_t marker = 0;
    int32_t interval = 0;   // seconds between periodic runs; 0: none
    uint32_t elapsed = 60;  // seconds since the last run started
    bool calendar = false;

    bool is_configured() const { return marker == activesync_marker; }
};
