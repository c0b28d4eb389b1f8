// Creating and updating accounts from CSV text with a header line.
//
// The separator is that of the header (TAB, ',' or ';'); records and
// fields are read as CSV (core/csv_text.h).  The header names the columns:
// "type" (the account's kind table), "alias" (its names, blank-separated)
// and any column of "users" or of the kind's table; other columns are
// ignored.  A "dial_plan" value is a dial plan's name, stored as its id
// ("0" for none).  Field values are not trimmed.  The "users" columns
// "domain" and "id" are never written from a line: they would move the
// account into another domain or onto another account's row.
//
// Bounds: the text is the body of one request (bounded by the web server);
// every record costs at most one account and one write per column.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"

struct http_session;

// A record that could not be carried out: the line it begins on (the
// header is line 1) and why, in a word: "invalid_user_type" (no type, or
// not the account's own on an update), "no_username" (no name), a refusal
// of the account creation ("user_exists"), or "user_not_found" (an update
// naming no account of the domain), "weak_password" or "weak_pin" (an
// extension's password or PIN that the password policy refuses,
// accounts/password_rules.h: the line makes or changes nothing of that
// account), or the word of a value of the wrong form for its column
// (accounts/value_checks.h; `column` names it, and the line makes or
// changes nothing of its account).  Blank lines are no records.  A text
// whose first line names neither "type" nor "alias" has no header: the
// one error "no_header" on line 1, and nothing is made or changed.
//
// A warning (`warning` set) names, on line 1, a column of the header that
// no line could store ("unknown_column"): none of "type", "alias", the
// "users" columns and the columns of the kinds the lines name.
struct csv_line_error {
    int32_t line;
    str error;
    str column = str();
    bool warning = false;
};

// One account per record with a type and a name, made through
// `create_user_from_form` with the session (so within the domain's limits);
// extension columns go through `set_account_settings` with its checks.
// Header names are trimmed of blanks, TAB, CR and LF.  A record that fails
// leaves no account and the next one goes on; the failed ones are returned
// in order, and `created` counts the accounts made.
std::vector<csv_line_error> create_accounts_from_csv(const str& text, http_session& session, int32_t& created);
// Writes the columns of each record to the accounts its names find in the
// session's "domain"; a name that finds none logs "Account %s not found in
// domain %s for the update".  A record whose type is not the account's own
// kind changes nothing of that account.  Header names are used as read.
// The records with a name that could not be changed are returned, once
// each, with the first such name's reason.
std::vector<csv_line_error> update_accounts_from_csv(const str& text, http_session& session);
