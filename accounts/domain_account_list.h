// The JSON document with which the domain administration lists the
// accounts of a domain, all of them or those of one kind:
//
//   {"action":"domain-list","accounts":[{...},\r\n{...}],"change":"true"}
//
// Each account object starts with id, account, alias, ani, type, disabled,
// visible and name.  Listed as "extensions", an extension adds the state
// an administrator watches (plug-and-play window, registrations,
// do-not-disturb, forwarding, last call, message waiting) and flags the
// weak password, web password or PIN with a false "secure_*" member;
// listed as "srvflags", a service flag adds its "state".  "change" is the
// text of setting `ac_dom_admin`.
//
// Hazards: control half only, under `ctrl_run_mutex`; reads rows only.
#pragma once

#include <cstdint>
#include <vector>

#include "accounts/account_names.h"
#include "core/str.h"
#include "db/schema.h"

class row_reads;

// The document is made of pieces, so that a kept list makes only the
// objects whose rows changed (rest/kept_pieces.h): the text before the
// accounts and the text after them (with "change"), the accounts listed
// for a kind (an empty kind word lists every kind, with the head members
// only) in id order, and the object of one of them, whose reads of the
// followed tables (`account_state_rows`, db/row_reads.h) go into `reads`.
// The objects are joined by `domain_account_list_separator`.
str domain_account_list_head();
str domain_account_list_tail();
constexpr const char* domain_account_list_separator = ",\r\n";
std::vector<int32_t> domain_account_list_members(int32_t domain, const str& kind);

// The columns that the listings of extensions read, looked up once for a
// request (the tables' columns do not change within one).
struct extension_list_columns {
    const db_table& users = memory_table(table_id::users);
    const db_table& ext = memory_table(table_id::extensions);
    int type = users.column_index(str("type")), id = users.column_index(str("id")),
        ani = users.column_index(str("ani")), disabled = users.column_index(str("disabled")),
        visible = users.column_index(str("visible")), department = users.column_index(str("department")),
        building = users.column_index(str("building"));
    int pnp_open = ext.column_index(str("pnp_open")), position = ext.column_index(str("position")),
        euse = ext.column_index(str("euse")), checked_in = ext.column_index(str("checked_in")),
        access_level = ext.column_index(str("access_level")), cell_dis = ext.column_index(str("cell_dis")),
        cell_in = ext.column_index(str("cell_in")), email = ext.column_index(str("email_address")),
        cfa = ext.column_index(str("cfa")), lastcall = ext.column_index(str("lastcall")),
        vm_indicator = ext.column_index(str("vm_indicator")), use_acd_dp = ext.column_index(str("use_acd_dp")),
        password = ext.column_index(str("password")), web_pass = ext.column_index(str("web_pass")),
        mb_pin = ext.column_index(str("mb_pin")), first_name = ext.column_index(str("first_name")),
        display_name = ext.column_index(str("display_name")), eani = ext.column_index(str("eani"));
};

// What the document reads of every account for one request, made at its
// first object made again.
struct domain_list_reader {
    domain_list_reader();
    extension_list_columns columns;
    account_name_reader names;
    alias_name_reader aliases;
    display_name_reader display_names;
    str password_policy;
    int registration_user = memory_table(table_id::registrations).column_index(str("tuser"));
};
void append_domain_list_account(str& out, domain_list_reader& reader, int32_t account, const str& kind, uint64_t now,
                                int32_t default_plan, row_reads& reads);
// The whole document made at once from those pieces: what a kept list
// must give.
str domain_account_list(int32_t domain, const str& kind);

// The state members of an extension that every listing shares (each with
// a leading comma), for the account and the id of its "extensions" row at
// scheduler-clock time `now`: "pnp" (seconds until the plug-and-play
// window closes), "position", "department", "building", "euse", for a
// hotel room "checkedin" and "accesslevel", and "dialplan" when the
// account's plan is not the domain's default.
void append_extension_place_members(str& out, const extension_list_columns& columns, int32_t account, int32_t row,
                                    uint64_t now, int32_t default_plan);
// The account's phone bindings (registrations without an event that ring
// for it).
int32_t extension_binding_count(int32_t account);
// ",\"secure_sip_pass\":false" and the like for each weak credential of the
// extension row (a PIN only when one is set), by the password policy
// (setting `password_policy`); nothing when all are strong.
void append_weak_credential_members(str& out, const extension_list_columns& columns, int32_t row, const str& policy);
