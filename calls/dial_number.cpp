#include "calls/dial_number.h"

#include <string_view>

#include "calls/call_account_services.h"
#include "calls/call_applications.h"
#include "calls/call_hangup.h"
#include "calls/call_lookups.h"
#include "calls/call_state_times.h"
#include "calls/call_user.h"
#include "calls/emergency_notice.h"
#include "calls/leg_moves.h"
#include "calls/outgoing_legs.h"
#include "calls/star_codes.h"
#include "channel/audio_posters.h"
#include "channel/call_posters.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/permission_names.h"
#include "db/row_domain.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "system/registry.h"

namespace {

dial_services services;

db_table& dn_cobjs() { return memory_table(table_id::cobjs); }
db_table& dn_legs() { return memory_table(table_id::legs); }
db_table& users() { return memory_table(table_id::users); }

str domain_column(int32_t domain, const char* column) {
    return memory_table(table_id::domains).get(domain, str(column));
}

// The working values of one dial.
struct dial {
    int32_t user = 0;
    int32_t dial_plan = 0;
    int32_t call = 0;
    int32_t domain = 0;
    int32_t primary = 0;
    str primary_port;
    str number;
    str target;
    int32_t emergency = -1;
};

// A dial plan's star-code list takes the number itself: an entry equal to
// it, or an entry "x*" whose "x" begins it.
bool dial_plan_takes_code(int32_t dial_plan, const str& number) {
    std::string_view n = number.view();
    for (const str& entry : split_words(memory_table(table_id::dial_plan).get(dial_plan, str("starcodes")), ' ')) {
        std::string_view e = entry.view();
        if (e == n) return true;
        if (e.back() == '*' && n.substr(0, e.size() - 1) == e.substr(0, e.size() - 1)) return true;
    }
    return false;
}

// The number stored in an account setting as a name-addr becomes the
// target; the call's "to" becomes "user@host".
str stored_number(dial& d, const char* setting) {
    name_addr stored(call_account_setting(d.user, setting));
    str user = stored.uri().get_user();
    str to = user + str("@") + stored.uri().host_lowercase();
    dn_cobjs().set(d.call, str("to"), to, db_write::none);
    return user;
}

// The rest of `code` after one of the domain's prefix codes; false when the
// code does not begin with it.
bool code_argument(const dial& d, const char* column, str& rest) {
    str prefix = domain_column(d.domain, column);
    if (!starts_with_code(d.number, prefix)) return false;
    rest = d.number.mid(prefix.length());
    return true;
}

// The speed dial of the code: the user's own entry, else the domain's.
str speed_dial(dial& d) {
    db_table& book = memory_table(table_id::adrbook);
    str domain(d.domain, 0);
    int entry = book.find3(str("domain"), domain, str("speed"), d.number, str("user"), str(d.user, 0));
    if (entry == 0) entry = book.find3(str("domain"), domain, str("speed"), d.number, str("user"), str());
    if (entry == 0) return str();
    str dest;
    for (const char* column : {"number", "mobile", "fax"}) {
        dest = book.get(entry, str(column));
        if (!dest.empty()) break;
    }
    if (dest.empty()) return dest;
    name_addr from(dn_cobjs().get(d.call, str("from")));
    str scheme = from.uri().get_scheme();
    if (scheme.empty()) scheme = str("sip");
    dn_cobjs().set(d.call, str("to"),
                   make_name_addr(call_address_book_display_name(entry), scheme, dest, call_domain_name(d.domain)),
                   db_write::none);
    return dest;
}

enum class star_outcome : uint8_t { started, resolved, unresolved };

// The star codes that dialling resolves itself; `replacement` gets the
// number a code stands for.
star_outcome resolve_star_code(dial& d, str& replacement) {
    log_domain_message(log_category::app, 8, d.domain, "Call %d: Dialing star code %s", format_arg_int(d.call),
                       format_arg_str(d.number));
    str rest;
    if (d.number == domain_column(d.domain, "code_return")) {
        replacement = stored_number(d, "call_return");
    } else if (d.number == domain_column(d.domain, "code_redial")) {
        replacement = stored_number(d, "call_redial");
    } else if (code_argument(d, "code_intercom", rest)) {
        int32_t target = rest.empty() || !db_accounts().find_account ? 0 : db_accounts().find_account(d.domain, rest);
        if (target != 0) {
            bool allowed = call_has_permission_on(d.user, target, permission_word::intercom);
            set_call_user(d.call, 0, str("attendant"), 0);
            if (allowed) {
                call_start start;
                start.kind = call_start_kind::intercom;
                start.number = rest;
                start_call_application(d.call, str("attendant"), start);
                return star_outcome::started;
            }
            log_domain_message(log_category::app, 5, d.domain, "Call %d: No permission to intercom from %s to %s",
                               format_arg_int(d.call), format_arg_str(call_account_name(d.user)),
                               format_arg_str(call_account_name(target)));
        }
        return star_outcome::unresolved;
    } else if (code_argument(d, "code_callcell", rest)) {
        int32_t target = rest.empty() || !db_accounts().find_account ? 0 : db_accounts().find_account(d.domain, rest);
        if (target == 0) return star_outcome::unresolved;
        bool allowed = target == d.user || call_has_permission_on(d.user, target, permission_word::cell);
        if (allowed) {
            set_call_user(d.call, 0, str("attendant"), 0);
            call_start start;
            start.kind = call_start_kind::cell_call;
            start.number = rest;
            start_call_application(d.call, str("attendant"), start);
            return star_outcome::started;
        }
        log_domain_message(log_category::app, 5, d.domain, "Call %d: No permission to call the cell phone to %s",
                           format_arg_int(d.call), format_arg_str(d.number));
        return star_outcome::unresolved;
    } else {
        replacement = speed_dial(d);
        if (d.emergency >= 0) send_emergency_notice(d.call, d.primary, d.domain, d.user, d.emergency, replacement);
    }
    return replacement.empty() ? star_outcome::unresolved : star_outcome::resolved;
}

void show_caller_id(const dial& d, const str& name_addr_text) {
    if (d.primary != 0) post_dialog_cid(d.primary_port, name_addr_text);
}

// The caller sees the global number of a destination in the domain's
// dialling form.
str local_number_address(int32_t domain, const str& number, const str& display) {
    str local = call_to_local_number(domain, call_to_global_number(domain, number));
    return make_name_addr(display, str("sip"), local, call_domain_name(domain));
}

bool start_application(int32_t call, const char* type, const call_start& start) {
    if (start_call_application(call, str(type), start)) return true;
    hangup_call(call, 404, str("Not Found"), false);
    return false;
}

void dial_account(dial& d, int32_t account, int32_t alias) {
    release_seized_co_line(d.user);
    int32_t caller_extension = dn_legs().get(d.primary, str("ext")).to_int();
    if (call_account_is_extension(caller_extension))
        show_caller_id(d, call_account_name_addr(account));
    else
        show_caller_id(d, local_number_address(d.domain, call_account_ani(account), str()));
    str type = users().get(account, str("type"));
    call_start start;
    if (type == "extensions") {
        if (is_fax_number_of(d.domain, account, d.target)) {
            set_call_user(d.call, account, str("mailbox"), 0);
            if (services.set_call_diversion) services.set_call_diversion(d.call, account, str("unconditional"));
            start.kind = call_start_kind::fax;
            start.account = account;
            start_application(d.call, "mailbox", start);
            return;
        }
        set_call_user(d.call, 0, str("attendant"), alias);
        start.account = account;
        start.alias = alias;
        start_application(d.call, "attendant", start);
        return;
    }
    if (type == "orbits") {
        if (d.user == 0) return;  // nobody to park for: the call stays as it is
        log_domain_message(log_category::app, 5, d.domain, "Call %d: Park or retrieve park orbit %s",
                           format_arg_int(d.call), format_arg_str(d.target));
        int parked = dn_cobjs().find(str("iu"), str(account, 0));
        const char* code = parked > 0 && parked != d.call ? "code_retrieve" : "code_park";
        handle_star_code(d.call, d.primary, d.user, d.domain, domain_column(d.domain, code) + d.target);
        return;
    }
    struct kind_row {
        const char* type;
        const char* application;
        bool keeps_alias;
    };
    static constexpr kind_row kinds[] = {
        {"attendants", "attendant", true},   {"callingcards", "extcall", true}, {"hunts", "hunt", true},
        {"conferences", "conference", true}, {"hoots", "hoot", true},           {"acds", "acd", true},
        {"ivrnodes", "ivrnode", true},       {"alerts", "alert", true},         {"srvflags", "srvflag", false},
    };
    for (const kind_row& k : kinds) {
        if (type != k.type) continue;
        set_call_user(d.call, account, str(k.application), k.keeps_alias ? alias : 0);
        start.flag = type == "attendants";  // the auto attendant
        start_application(d.call, k.application, start);
        return;
    }
    hangup_call(d.call, 404, str("Not Found"), false);
}

bool dial_mailbox(dial& d, bool internal) {
    if (!internal || !services.find_mailbox_by_prefix) return false;
    int32_t message = 0;
    int32_t mailbox = services.find_mailbox_by_prefix(d.domain, d.target, message, d.user);
    if (mailbox == 0) return false;
    int prefix = domain_column(d.domain, "mb_prefix").length();
    dn_cobjs().set(d.call, str("to"),
                   make_name_addr(call_account_display_name(mailbox), str("sip"), d.target.mid(prefix),
                                  call_domain_name(d.domain)),
                   db_write::none);
    set_call_user(d.call, mailbox, str("mailbox"), 0);
    if (services.set_call_diversion) services.set_call_diversion(d.call, mailbox, str("unconditional"));
    call_start start;
    if (message != 0) start.number = str(message, 0);
    start_application(d.call, "mailbox", start);
    show_caller_id(d, call_account_name_addr(mailbox));
    return true;
}

void dial_external(dial& d) {
    int32_t group = users().get(d.user, str("acdani")).to_int();
    bool for_group = group != 0 && users().get(group, str("type")) == "acds" && call_account_is_extension(d.user) &&
                     db_accounts().account_domain && db_accounts().account_domain(group) == d.domain &&
                     services.is_acd_agent && services.is_acd_agent(d.user, group) &&
                     domain_column(d.domain, "assign_to_acd") == "true";
    if (for_group) {
        set_call_user(d.call, group, str("extcall"), 0);
        send_agent_connect_info(d.call, d.user);
        dn_cobjs().set(d.call, str("ia"), str(d.user, 0), db_write::silent);
    } else {
        set_call_user(d.call, d.user, str("extcall"), 0);
    }
    call_start start;
    start.number = d.target;
    if (!start_application(d.call, "extcall", start)) return;
    str global = call_to_global_number(d.domain, d.target);
    int32_t entry = call_find_address_book_entry(d.domain, d.user, global);
    str display = entry != 0 ? call_address_book_display_name(entry) : str();
    show_caller_id(d, local_number_address(d.domain, d.target, display));
}

}  // namespace

dial_services& dial_services_to_install() { return services; }

void release_seized_co_line(int32_t user) {
    if (user == 0 || !services.release_co_line) return;
    int line = memory_table(table_id::colines).find(str("user"), str(user, 0));
    if (line > 0) services.release_co_line(line);
}

int32_t call_domain(int32_t call) { return dn_cobjs().get(call, str("domain")).to_int(); }

bool check_redirect_loop(int32_t call) {
    str max_text;
    ctrl_read_registry(setting_max_loop, max_text);
    int32_t max_loop = max_text.to_int();
    int32_t loop = dn_cobjs().get(call, str("loop")).to_int();
    if (loop > max_loop) {
        log_domain_message(log_category::app, 5, call_domain(call), "Too many redirections, configured %d, current %d",
                           format_arg_int(max_loop), format_arg_int(loop));
        return true;
    }
    dn_cobjs().set(call, str("loop"), str(loop + 1, 0), db_write::silent);
    return false;
}

bool is_fax_number_of(int32_t domain, int32_t account, const str& number) {
    for (const str& entry : split_words(call_account_setting(account, "fax"), ' '))
        if (call_normalize_number(domain, entry) == number) return true;
    return false;
}

void dial_number(int32_t user, int32_t dial_plan, int32_t call, const str& number) {
    dial d;
    d.user = user;
    d.dial_plan = dial_plan;
    d.call = call;
    d.number = number;
    d.target = number;
    d.domain = call_domain(call);
    dn_cobjs().set(call, str("dialplan"), str(dial_plan, 0), db_write::none);
    if (user != 0)
        log_domain_message(log_category::app, 4, d.domain, "Call %d: Dial number %s from user %s and dial plan %s",
                           format_arg_int(call), format_arg_str(number), format_arg_str(call_account_name(user)),
                           format_arg_str(memory_table(table_id::dial_plan).get(dial_plan, str("name"))));
    else
        log_domain_message(log_category::app, 4, d.domain, "Call %d: Dial number %s", format_arg_int(call),
                           format_arg_str(number));
    if (check_redirect_loop(call)) {
        hangup_call(call, 482, str("Loop Detected"), false);
        return;
    }
    update_call_state_times(call, str());
    d.primary = dn_cobjs().get(call, str("leg")).to_int();
    disconnect_other_legs(call, d.primary, 486, str("Busy Here"));
    d.primary_port = dn_legs().get(d.primary, str("id"));
    if (d.primary != 0) post_set_mohfile(d.primary_port, str(), str(), 0, -4);

    bool exempt = number.at(0) == '*' && dial_plan_takes_code(dial_plan, number);
    bool star_branch = !exempt && user != 0 && !number.empty() &&
                       is_star_or_emergency_number(d.domain, number, d.emergency) && call_account_is_extension(user);
    if (star_branch) {
        str replacement;
        star_outcome outcome = resolve_star_code(d, replacement);
        if (outcome == star_outcome::started) return;
        if (outcome == star_outcome::resolved)
            d.target = replacement;
        else if (d.emergency < 0 && handle_star_code(call, d.primary, user, d.domain, number))
            return;
    } else if (user != 0 && call_account_is_extension(user)) {
        call_set_account_setting(user, "call_redial", dn_cobjs().get(call, str("to")));
    }

    bool internal = memory_table(table_id::dial_plan).get(dial_plan, str("internal")) != "false";
    found_account destination;
    if (d.emergency < 0 && internal) destination = call_find_account_alias(d.domain, d.target);
    if (destination.account != 0) {
        dial_account(d, destination.account, destination.alias);
        return;
    }
    if (dial_mailbox(d, internal)) return;
    dial_external(d);
}
