/*
 * Turns an incoming call into a list of audio prompts and hands it to a paging group as a stored
 * page. The group is looked up by name in the call's domain, and its settings decide whether a
 * second call to the same account is announced and whether the caller's number, the called one or
 * both are spoken. The call itself is only read here, not changed.
 */
#include "apps/paging/call_announcement.h"

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/caller_texts.h"
#include "apps/spoken_numbers.h"
#include "apps/paging/stored_pages.h"
#include "calls/call_account_services.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"

void announce_call(int32_t call, const str& group_name) {
    if (group_name.empty()) return;
    db_table& cobjs = memory_table(table_id::cobjs);
    int32_t domain = cobjs.get(call, str("domain")).to_int();
    int32_t group = find_account(domain, group_name);
    if (group == 0 || !account_is_hoot(group)) return;
    int32_t called = cobjs.get(call, str("iu")).to_int();
    // Unless the group announces all calls, this call must be the called account's only one. Its
    // own row is among the selected ones, so the test is for exactly one row that is this call. A
    // call without an account skips the test.
    if (get_account_setting(group, str("call_first")) != "all" && called != 0) {
        id_set calls = cobjs.select(str("iu"), str(called, 0));
        if (!(calls.size() == 1 && calls.contains(call))) {
            log_domain_message(log_category::app, 6, domain,
                               "No annoucement for %s because there is already another call",
                               format_arg_str(account_name(called)));
            return;
        }
    }
    // Prompts are joined with blanks. In mode "fromto" the list becomes this file, bi_from.wav,
    // the caller's digits, bi_to.wav and the called digits; in other modes the general prompt
    // stands alone.
    str prompts("$a/aa_incoming_anonymous.wav");
    str mode = get_account_setting(group, str("call_mode"));
    if (mode == "from" || mode == "fromto") {
        str number = call_to_global_number(domain, address_user(cobjs.get(call, str("from"))));
        // A caller whose address is no dialable number is announced by the general prompt alone.
        if (is_dial_string(number))
            prompts = str("%s $a/bi_from.wav %s", format_arg_str(prompts),
                          format_arg_str(say_phone_number(call, domain, number)));
    }
    str name = account_name(called);
    if ((mode == "to" || mode == "fromto") && is_dial_string(name))
        prompts =
            str("%s $a/bi_to.wav %s", format_arg_str(prompts), format_arg_str(say_phone_number(call, domain, name)));
    log_domain_message(log_category::app, 7, domain, "Call annoucement for %s", format_arg_str(name));
    start_hoot_request(group, domain, group_name, prompts, true);
}
