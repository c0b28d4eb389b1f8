// Creating accounts from the account form of a domain: one extension with
// its names, passwords, personal data and phones, any number of other call
// objects by name, or the two CSV operations of the same form (creation
// and update, web/classic/account_csv.h).  The REST resource that adds accounts
// hands in the same fields as the form.
//
// Every account is made through `create_user_from_form`, which takes the
// rights and the domain from a web session: a refusal (a name in use, no
// usable name, no such kind) leaves no row behind and the next item goes
// on.
//
// Hazards: control half only, under `ctrl_run_mutex`, inside one request.
#pragma once

#include <cstdint>
#include <vector>

#include "accounts/value_checks.h"
#include "core/str.h"
#include "web/classic/account_csv.h"

struct http_request;
struct http_session;

// The fields of the account form, in the order the form hands them on.
struct account_form {
    str extension_names;  // "account_ext": '/'-separated names of one extension
    str other_names;      // "account": blank-separated items of '/'-separated names
    str type;             // a kind table; empty: CSV creation; "modify": CSV update
    str first_name, last_name, position, department, building;
    str password, web_pass, mb_pin, cell, email;
    str macs;  // blank-separated MAC addresses
    str vendor, model;
    str dial_plan, location;
    str csv, csv1;
};

// The form's fields by the names of their parameters (the REST resource's
// members), each with the member it fills.
struct account_form_field {
    const char* name;
    str account_form::*member;
};
extern const account_form_field account_form_fields[20];
// An empty password or web password becomes a new random one.
void generate_missing_passwords(account_form& form);
// The form from a reader of a field's value by name (absent: empty), its
// missing passwords generated.
template <class Read>
account_form read_account_form(Read read) {
    account_form form;
    for (const account_form_field& field : account_form_fields) form.*field.member = read(field.name);
    generate_missing_passwords(form);
    return form;
}

// What the form made: the accounts created, the word of a refusal
// ("user_exists", "no_username", "invalid_user_type", "limit_reached",
// "weak_password", "weak_pin": a password or the PIN of the extension that
// the password policy refuses, accounts/password_rules.h; the last of these
// that was met), empty when none was refused, the first
// names of the accounts refused because the domain's limit for their kind
// was reached, and the lines the CSV operations could not carry out (the
// CSV update reports only these).
struct account_form_result {
    int32_t created = 0;
    str refusal;
    // A value of the extension form of the wrong form for its column
    // (accounts/value_checks.h), named by its form field: nothing was made.
    value_refusal refused;
    std::vector<str> over_limit;
    std::vector<csv_line_error> line_errors;
};

// An account of the kind with the names in the session's "domain"; the
// system's global numbers are allowed to system administrators only, and
// the domain's limit for the kind holds for everybody.  On success the
// session's "user_created" is "true" and "user_primary" the account's name;
// on a refusal the property named by the refusal word is "true", the result
// is 0 and `refusal`, when given, receives the word; an account past the
// limit also adds its first name to the blank-separated property
// "over_limit".
int32_t create_user_from_form(http_session& session, const std::vector<str>& names, const str& kind,
                              str* refusal = nullptr);
// Links a new (saved) row of the kind's table to the account through its
// "id"; the row's id.
int32_t add_kind_row(int32_t account, const str& kind);

// Creates the form's accounts in the connection's request domain, with the
// rights of the connection's session.  A colines row takes its trunk from
// the request parameter "trunk".
account_form_result add_accounts_from_form(http_request& connection, const account_form& form);

// Installed once at start-up by the owner of the scripts.
struct account_form_services {
    // The emergency-location event of an account ("assign").
    void (*js_location_change)(int32_t domain, const str& action, int32_t account) = nullptr;
    // Installed by the ActiveSync connector: (re)starts the account's
    // synchronisation with these settings (interval in minutes).
    void (*activesync_start)(int32_t domain, int32_t account, const str& user, const str& password, const str& address,
                             bool check_certificate, bool calendar, const str& room, const str& interval) = nullptr;
};
account_form_services& account_form_services_to_install();
