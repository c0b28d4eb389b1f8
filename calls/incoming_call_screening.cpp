/*
 * Takes a decoded call, finds out who is calling, and either refuses it on its port, passes it to
 * routing with a score and melody, or leaves it with the lookup script. The checks run from cheap
 * and decisive to costly: domain, permission, unknown caller, address book, then spam lookup.
 * Calls without a trunk leave before the last two. The helpers work out numbers and scores, and
 * the scripts are reached through the installed services, which may be absent. The counter of
 * anonymous callers is the only state that outlasts a call.
 */
#include "calls/incoming_call_screening.h"

#include "calls/call_account_services.h"
#include "calls/caller_authorisation.h"
#include "calls/caller_identification.h"
#include "calls/incoming_call.h"
#include "calls/incoming_call_services.h"
#include "calls/number_formats.h"
#include "calls/trunk_destination.h"
#include "core/format.h"
#include "core/log.h"
#include "db/row_domain.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

// The rewritten anonymous callers since the process started.
uint32_t anonymous_callers = 0;

db_table& screening_trunks() { return memory_table(table_id::trunks); }

str user_of(const str& address) { return name_addr(address).uri().get_user(); }

// The item the caller came from, with its URI user replaced.
void rewrite_caller_item(incoming_call_record& record, const str& source, const str& user) {
    // A reference into the record, so the assignment at the end changes the call itself. Any
    // source other than the three identity items falls back to From.
    str& item = source == "pai"   ? record.pai
                : source == "ppi" ? record.ppi
                : source == "rpi" ? record.rpi
                                  : record.from;
    name_addr address(item);
    sip_uri uri = address.uri();
    uri.set_user(user);
    address.set_uri(uri);
    item = address.format();
}

// The destination's "score_found" or "score_not_found" for an extension,
// else the domain's.
str score_setting(int32_t domain, int32_t account, const char* column) {
    // An extension's own value wins and an empty one falls through to the domain. The result can
    // still be empty, which the caller has to handle.
    str value;
    if (account != 0 && call_account_is_extension(account)) value = call_account_setting(account, column);
    if (value.empty()) value = memory_table(table_id::domains).get(domain, str(column));
    return value;
}

trunk_numbers numbers_of_call(const incoming_call_record& record, const identified_caller& who) {
    trunk_numbers numbers;
    const incoming_call_services& services = incoming_calls();
    // The script runs only for a trunk whose "code" is not empty and when the service is
    // installed.
    if (who.trunk != 0 && !screening_trunks().get(who.trunk, str("code")).empty() && services.trunk_number_script) {
        trunk_number_query query{sip_uri(record.called_uri).get_user(),
                                 user_of(record.to),
                                 user_of(record.from),
                                 user_of(record.pai),
                                 user_of(record.ppi),
                                 user_of(record.rpi)};
        // A script that reports failure may already have filled one number, so both are cleared.
        if (!services.trunk_number_script(who.trunk, query, numbers)) numbers = trunk_numbers{};
    }
    // The numbers are used as a pair: if either is missing, both are derived again from To and the
    // identified caller, and a single number from the script is dropped.
    if (numbers.called.empty() || numbers.calling.empty()) {
        numbers.called = call_to_global_number_trunk(who.domain, who.trunk, user_of(record.to));
        numbers.calling = call_to_global_number_trunk(who.domain, who.trunk, who.caller.uri().get_user());
    }
    return numbers;
}

}  // namespace

// With pattern "+49XXX" and counter 12 the digits become "000012", and positions 3 to 5 give
// "+49012". Counter 1234567 is cut to "234567" and gives "+49567". Digits under fixed characters
// are lost, so this pattern repeats after 1000 callers.
str anonymous_caller_user(const str& pattern, uint32_t counter) {
    str digits(static_cast<int32_t>(counter), 0);
    while (digits.length() < pattern.length()) digits = "0" + digits;
    digits = digits.mid(digits.length() - pattern.length());
    str user;
    for (int i = 0; i < pattern.length(); ++i)
        user += pattern.at(i) == 'X' || pattern.at(i) == 'x' ? digits.at(i) : pattern.at(i);
    return user;
}

// Every path ends in exactly one of three ways: a refusal on the port, one call of incoming_call,
// or a lookup script that has taken the call.
void screen_incoming_call(incoming_call_record& record) {
    identified_caller who;
    identify_caller(record, who);
    // This has to come first, since the number, address book and settings lookups below all need a
    // domain.
    if (who.domain == 0) {
        log_message(log_category::general, 5,
                    "Port %s: Received incoming call without trunk information and user has not been found",
                    format_arg_str(record.port));
        answer_incoming_call(record.port, 404, "Not Found");
        return;
    }
    // The permission applies to accounts calling without a trunk; a call from a trunk is not
    // tested here.
    if (who.trunk == 0 && who.account != 0 && !account_may_call_out(who.account, record.connection)) {
        log_domain_message(
            log_category::app, 5, who.domain, "User %s is not allowed to place an outbound call",
            format_arg_str(db_accounts().account_name ? db_accounts().account_name(who.account) : str()));
        answer_incoming_call(record.port, 403, "Forbidden");
        return;
    }
    trunk_numbers numbers = numbers_of_call(record, who);

    const incoming_call_services& services = incoming_calls();
    if (services.is_unknown_name_address && services.is_unknown_name_address(who.domain, who.caller)) {
        str pattern;
        ctrl_read_registry(setting_rewrite_anonymous, pattern);
        // Without a pattern the caller's item stays as it was, but the call is still scored
        // "anonymous". The counter advances only when a number is generated, so the first one uses
        // 1.
        if (!pattern.empty()) {
            str user = anonymous_caller_user(pattern, ++anonymous_callers);
            log_message(log_category::general, 5, "Port %s: Reformat anonymous from %j to %j",
                        format_arg_str(record.port), format_arg_str(who.caller.uri().get_user()), format_arg_str(user));
            rewrite_caller_item(record, who.source, user);
        }
        incoming_call(record, str("anonymous"), str());
        return;
    }
    if (who.trunk == 0) {
        incoming_call(record, str("0"), str());
        return;
    }

    // These are local copies in the trunk's number context; the record keeps the addresses as
    // received.
    name_addr caller = number_in_context(who.domain, who.trunk, who.caller);
    name_addr to = number_in_context(who.domain, who.trunk, name_addr(record.to));
    name_addr diversion = number_in_context(who.domain, who.trunk, name_addr(record.diversion));
    name_addr called = number_in_context(who.domain, who.trunk, name_addr::from_uri(sip_uri(record.called_uri)));
    trunk_destination destination = find_trunk_destination(who.trunk, called.uri(), to, caller, diversion);
    // The called account must be known before the address book search, because both the search and
    // the score settings depend on it.
    int32_t account = call_find_account_alias(who.domain, destination.destination).account;
    if (int32_t entry = call_find_address_book_entry(who.domain, account, numbers.calling); entry != 0) {
        db_table& book = memory_table(table_id::adrbook);
        str type = book.get(entry, str("type"));
        str score = type;
        // A "black" or "white" entry is its own score. Any other type takes "score_found" from the
        // extension, then the domain, and finally the word "adrbook".
        if (type != "black" && type != "white") {
            score = score_setting(who.domain, account, "score_found");
            if (score.empty()) score = "adrbook";
        }
        incoming_call(record, score, book.get(entry, str("melody")));
        return;
    }

    if (memory_table(table_id::domains).get(who.domain, str("spamreject")) == "true") {
        str provider;
        ctrl_read_registry(setting_spam_provider, provider);
        // With this provider the address book search above was the whole check, so no script is
        // started.
        if (provider == "adrbook") {
            incoming_call(record, score_setting(who.domain, account, "score_not_found"), str());
            return;
        }
        // Only the exact text "false" exempts a trunk; an empty setting leaves the lookup on.
        if (!provider.empty() && screening_trunks().get(who.trunk, str("spam")) != "false" && services.spam_lookup) {
            name_addr from(record.from);
            name_addr to_item(record.to);
            spam_lookup_query query{provider,        str(record.called_uri), from.display_name(),
                                    numbers.calling, to_item.display_name(), numbers.called};
            // Once the script has the call, it is resumed through resume_incoming_call, so going
            // on here would route it twice. If the script declines, the call continues with score
            // "0".
            if (services.spam_lookup(who.domain, record, query)) return;
        }
    }
    incoming_call(record, str("0"), str());
}
