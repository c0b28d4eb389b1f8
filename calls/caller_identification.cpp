#include "calls/caller_identification.h"

#include "calls/call_account_services.h"
#include "calls/trunk_destination.h"
#include "core/format.h"
#include "core/log.h"
#include "db/row_domain.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

db_table& trunks() { return memory_table(table_id::trunks); }

bool trunk_flag(int32_t trunk, const char* column) { return trunks().get(trunk, str(column)).equals_nocase("true"); }

int32_t find_named_account(int32_t domain, const str& name) {
    return db_accounts().find_account ? db_accounts().find_account(domain, name) : 0;
}
int32_t domain_of(int32_t account) { return db_accounts().account_domain ? db_accounts().account_domain(account) : 0; }
str name_of(int32_t account) { return db_accounts().account_name ? db_accounts().account_name(account) : str(); }

bool teams_extension(int32_t account) {
    return call_account_is_extension(account) && call_account_setting(account, "euse") == "teams";
}

}  // namespace

void identify_caller(const incoming_call_record& record, identified_caller& out) {
    out.domain = 0;
    out.account = 0;
    out.trunk = 0;
    out.loopback = false;
    if (record.trunk == "lo") {
        name_addr from(record.from);
        str user = name_addr(record.to).uri().get_user();
        if (user.at(0) == '+') {
            out.domain = domain_of(call_find_account_global(user).account);
            out.loopback = true;
            out.caller = from;
            out.source = "from";
            return;
        }
        out.domain = call_find_domain(sip_uri(record.called_uri).host_lowercase());
        if (out.domain != 0) {
            out.loopback = true;
            out.caller = from;
            out.source = "from";
        }
        return;
    }
    int32_t trunk = record.trunk.to_int();
    if (!record.trunk.empty() && !trunks().get(trunk, str("aadr")).empty()) {
        trunk_caller t = trunk_call_domain(trunk, record);
        out.trunk = trunk;
        out.domain = t.domain;
        out.account = t.account;
        out.caller = t.caller;
        out.source = t.source;
        return;
    }
    name_addr phone = extension_caller_address(record);
    int32_t domain = call_find_domain(phone.uri().host_lowercase());
    int32_t account = find_named_account(domain, phone.uri().get_user());
    if (account != 0 && call_account_is_extension(account)) {
        out.domain = domain;
        out.account = account;
        out.caller = phone;
        out.source = "extension";
    } else if (!record.trunk.empty()) {
        trunk_caller t = trunk_call_domain(trunk, record);
        out.trunk = trunk;
        out.domain = t.domain;
        out.account = t.account;
        out.caller = t.caller;
        out.source = t.source;
    }
}

trunk_caller trunk_call_domain(int32_t trunk, const incoming_call_record& record) {
    trunk_caller out;
    if (trunk_flag(trunk, "global")) {
        out.domain = find_trunk_destination(trunk, sip_uri(record.called_uri), name_addr(record.to),
                                            name_addr(record.from), name_addr(record.diversion))
                         .domain;
        log_domain_message(log_category::trunk, 8, out.domain, "Global trunk sends call into domain %s",
                           format_arg_str(call_domain_name(out.domain)));
    } else {
        out.domain = trunks().get(trunk, str("domain")).to_int();
    }
    trunk_caller_address(trunk, record, out.caller, out.source);
    out.account = find_associated_extension(out.domain, out.caller.uri().get_user(), trunk, record.history);
    return out;
}

void trunk_caller_address(int32_t trunk, const incoming_call_record& record, name_addr& caller, str& source) {
    str from_source = trunks().get(trunk, str("from_source"));
    if (from_source == "pai" && !record.pai.empty()) {
        caller.assign(record.pai);
        source = "pai";
    } else if (from_source == "ppi" && !record.ppi.empty()) {
        caller.assign(record.ppi);
        source = "ppi";
    } else if (from_source == "rpi" && !record.rpi.empty()) {
        caller.assign(record.rpi);
        caller.clear_parameters();
        source = "rpi";
    } else {
        caller.assign(record.from);
        source = "from";
    }
    if (!record.caller_display_name.empty()) caller.set_display_name(record.caller_display_name);
}

name_addr extension_caller_address(const incoming_call_record& record) {
    str field;
    ctrl_read_registry(setting_ext_field, field);
    if (field == "from" || record.ppi.empty()) return name_addr(record.from);
    return name_addr(record.ppi);
}

int32_t find_associated_extension(int32_t domain, const str& caller_number, int32_t trunk,
                                  const std::vector<str>& history) {
    if (trunk == 0) return 0;
    str global = call_to_global_number(domain, caller_number);
    if (global.at(0) == '+' && memory_table(table_id::domains).get(domain, str("trust_callerid")) == "true") {
        db_table& cells = memory_table(table_id::cells);
        for (int cell : cells.select(str("number"), global)) {
            int32_t account = cells.get(cell, str("user")).to_int();
            if (account == 0 || domain_of(account) != domain) continue;
            log_domain_message(log_category::trunk, 8, domain,
                               "Associate call with extension %s because cell phone number %s matches",
                               format_arg_str(name_of(account)), format_arg_str(global));
            return account;
        }
    }
    log_domain_message(log_category::trunk, 9, domain,
                       "Could not associate number %s with an extension cell phone number", format_arg_str(global));
    if (!trunk_flag(trunk, "teams")) return 0;
    str number = caller_number.at(0) == '+' ? caller_number.mid(1) : caller_number;
    int32_t direct = find_named_account(domain, number);
    if (direct != 0 && call_account_is_extension(direct)) {
        if (!teams_extension(direct)) return 0;
        log_domain_message(log_category::trunk, 8, domain,
                           "Associate call with extension %s because number %s matches a teams account",
                           format_arg_str(name_of(direct)), format_arg_str(number));
        return direct;
    }
    for (const str& entry : history) {
        name_addr hop(entry);
        if (hop.get_parameter(str("index")) != "1") continue;
        str user = hop.uri().get_user();
        int32_t account = find_named_account(domain, user);
        if (account != 0 && teams_extension(account)) {
            log_domain_message(log_category::trunk, 8, domain,
                               "Associate call with extension %s because history %s matches a teams account",
                               format_arg_str(name_of(account)), format_arg_str(user));
            return account;
        }
    }
    return 0;
}

name_addr set_caller_name_from_address_book(int32_t domain, int32_t account, const name_addr& address) {
    str user = address.uri().get_user();
    if (!call_account_is_extension(account) || user.empty()) return address;
    name_addr copy = address;
    sip_uri uri = copy.uri();
    uri.set_user(call_to_local_number(domain, user));
    copy.set_uri(uri);
    if (int32_t entry = call_find_address_book_entry(domain, account, user); entry != 0)
        copy.set_display_name(call_address_book_display_name(entry));
    return copy;
}

bool is_websocket_connection(const str& transport) {
    str kind = transport.left(4);
    if (kind != "tcp:" && kind != "tls:") return false;
    str id = transport.mid(4);
    if (id.empty() || id.length() > 9) return false;
    for (int i = 0; i < id.length(); ++i)
        if (id.at(i) < '0' || id.at(i) > '9') return false;
    const call_account_services& services = call_accounts();
    return services.connection_is_websocket && services.connection_is_websocket(id.to_int());
}
