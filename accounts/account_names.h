// The texts that name an account or a domain: names, "name@domain", SIP
// URIs, From-style name-addrs, display names and caller numbers.
//
// Plain reads of the "users", "user_alias", "domains" and kind tables; the
// one write is `account_domain`'s repair of an account whose "domain" was
// never recorded.  Nothing is logged.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "core/str.h"
#include "db/db_table.h"

// The name of the account's primary alias; empty when the account does not
// exist.
str account_name(int32_t account);
// The same for many accounts in one request: the columns looked up once and
// the name borrowed from its cell (valid until the tables change).  Empty
// for an account without a row.
class account_name_reader {
public:
    account_name_reader();
    const str& name(int32_t account) const;

private:
    const db_table& users_;
    const db_table& aliases_;
    int alias_, name_;
};
// The names of an account's aliases (by the account's number), as JSON
// strings joined by ',', in row order; the columns looked up once.
class alias_name_reader {
public:
    alias_name_reader();
    void append_json(str& out, const str& account) const;

private:
    const db_table& aliases_;
    int user_, name_;
};
// The domain's "name".
str domain_name(int32_t domain);
// The account's domain id: users.domain, else the domain of its primary
// alias, which is then written into users.domain (only an existing users row
// is written).  0 for account 0 and for an account without one.
int32_t account_domain(int32_t account);
// "name@domain" from the primary alias: its name and its domain's name.
str account_address(int32_t account);
// "sip:name@domain" from the primary alias.
str account_sip_uri(int32_t account);
// The display name and the SIP URI as a name-addr, as From headers carry it.
str account_name_addr(int32_t account);
// The name shown for the account, by its kind: an extension's first and
// display name joined by the domain's format (else its account name); the
// "display" or "name" of the other kinds' rows; a CO line's trunk name.
str account_display_name(int32_t account);
// The parts of that display name, for a list that names many extensions of
// one domain: the domain's name format ("display_format", else the system's
// "nameformat"), and the first and family name joined as the format asks
// (empty when both are; the caller then shows the account name).
str extension_name_format(int32_t domain);
str joined_name(const str& format, const str& first, const str& last);
// %j of the joined name, or of `otherwise` when it is empty.
void append_json_joined_name(str& out, const str& format, const str& first, const str& last, const str& otherwise);
// `account_display_name` of many accounts of any domains in one request,
// appended as JSON strings: the columns looked up once and each domain's
// name format read once (valid while the tables are unchanged).
class display_name_reader {
public:
    display_name_reader();
    void append_json(str& out, int32_t account);

private:
    const db_table& users_;
    const db_table& extensions_;
    int type_, id_, domain_, first_name_, display_name_;
    account_name_reader names_;
    std::unordered_map<int32_t, str> formats_;  // by domain
};
// The account's caller number in global form: its agent group's when the
// extension uses it, else its own list's, else the domain's; empty when the
// list chosen holds no plain number.
str account_ani(int32_t account);
// The first plain (unqualified) entry of a blank-separated caller-number
// list, normalised for the domain; empty when there is none.
str first_plain_ani(int32_t domain, const str& list);
