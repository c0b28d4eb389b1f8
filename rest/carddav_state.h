// The state of an account's link to an outside CardDAV address book behind
// OAuth 2.0: tokens, the synchronisation's texts, its three timers and the
// contacts seen, one object per account for the life of the process (never
// stored).  The tokens and the client secret stay in memory and are never
// logged.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"
#include "core/timer.h"

// The principals resource of the provider's CardDAV service.
inline constexpr const char* carddav_principals_url = "https://www.googleapis.com/carddav/v1/principals";

// The OAuth 2.0 client of a link: the system's four "cdav_*" settings when
// "cdav_scope" is set (empty ones included), else the built-in client,
// which names the provider's scope and the out-of-band redirect and ships no
// identifier or secret of its own.  The secret is never published.
struct carddav_client {
    str scope, client_id, client_secret, redirect_uri;
};
carddav_client carddav_client_parameters();

// One contact of the address book, by its href.
struct carddav_contact {
    str href, etag, first_name, last_name, work_number, cell_number, home_number;
};

struct carddav_object {
    // Every text empty but the principal URL; no timer armed; no contacts.
    carddav_object();
    ~carddav_object();
    carddav_object(const carddav_object&) = delete;
    carddav_object& operator=(const carddav_object&) = delete;

    str domain;          // the account's domain id, decimal
    str account;         // the account id, decimal
    str access_token;
    str refresh_token;
    str expiry;          // seconds, decimal
    str token_type;
    str principal_url;
    str email;           // the account's "carddav_email"
    str sync_token;      // emptied by every new token
    str ctag;
    str display_name;
    str scope;
    str client_id;
    str client_secret;
    str redirect_uri;
    timeout initial_sync_timer;
    timeout periodic_sync_timer;
    timeout token_refresh_timer;
    std::map<str, carddav_contact> contacts;  // by href
};

// The links by account id.
std::map<int32_t, carddav_object>& carddav_objects();
// The account's link, made first when it has none.
carddav_object& carddav_object_for_account(int32_t account);
