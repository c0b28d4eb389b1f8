/*
 * Finds the account that a call on a trunk goes to, by running the rules in the trunk's
 * "dial_extension" column over the call's addresses. The rule text is split into items, and each
 * in turn is parsed, applied to one of the addresses and its result looked up as an account name.
 * The first item that leads to an account ends the search; on an interoffice trunk a non-empty
 * result ends it even without an account. The text "!" bypasses the items and picks a default
 * account. Nothing is kept between searches, and a default-constructed `trunk_destination` means
 * that none was found.
 */
#include "calls/trunk_destination.h"

#include <vector>

#include "calls/call_account_services.h"
#include "calls/number_formats.h"
#include "core/form_text.h"
#include "core/format.h"
#include "core/log.h"
#include "core/regex.h"
#include "db/row_domain.h"
#include "db/schema.h"

namespace {

db_table& users() { return memory_table(table_id::users); }

// The trunk's columns that the rules read.
struct trunk_rules {
    int32_t id = 0;
    int32_t domain = 0;
    bool global = false;
    bool use_epid = false;
    bool interoffice = false;
    str rules;
};

trunk_rules read_trunk(int32_t trunk) {
    db_table& trunks = memory_table(table_id::trunks);
    trunk_rules t;
    t.id = trunk;
    t.domain = trunks.get(trunk, str("domain")).to_int();
    t.global = trunks.get(trunk, str("global")) == "true";
    t.use_epid = trunks.get(trunk, str("use_epid")) == "true";
    t.interoffice = trunks.get(trunk, str("interoffice")) == "true";
    t.rules = trunks.get(trunk, str("dial_extension"));
    return t;
}

void trunk_log(const trunk_rules& t, const char* text, const str& a) {
    log_domain_message(log_category::trunk, 8, t.domain, text, format_arg_str(a));
}

void trunk_log(const trunk_rules& t, const char* text, const str& a, const str& b) {
    log_domain_message(log_category::trunk, 8, t.domain, text, format_arg_str(a), format_arg_str(b));
}

// The number as the trunk's domain dials it, and a rule result in global
// form.
str dialled_form(const trunk_rules& t, const str& user) {
    return call_to_local_number(t.domain, format_number_for_trunk(t.id, user));
}
str global_form(const trunk_rules& t, const str& result) { return call_to_global_number_trunk(t.domain, t.id, result); }

// A name in the trunk's domain, then, for a global trunk, in every domain.
found_account look_up(const trunk_rules& t, const str& name) {
    // The trunk's own domain comes first, so a name that exists there wins over the same name
    // elsewhere. The second search needs the global form, because a local number says nothing
    // outside its domain.
    found_account found = call_find_account_alias(t.domain, name);
    if (found.account == 0 && t.global) found = call_find_account_global(global_form(t, name));
    return found;
}

// An enabled account with its primary alias.
found_account with_primary_alias(int32_t account) {
    // A disabled account gives the same empty result as no account, so callers simply go on to
    // their next choice.
    if (account == 0 || users().get(account, str("disabled")) == "true") return found_account{};
    return found_account{account, users().get(account, str("alias")).to_int()};
}

// The enabled account of that kind with the lowest id in the domain.
found_account first_of_kind(int32_t domain, const char* type) {
    for (int account : users().select2(str("domain"), str(domain, 0), str("type"), str(type))) {
        found_account found = with_primary_alias(account);
        if (found.account != 0) return found;
    }
    return found_account{};
}

int32_t account_domain_of(int32_t account) {
    return db_accounts().account_domain ? db_accounts().account_domain(account) : 0;
}

trunk_destination settled(const found_account& found, const str& destination) {
    // The domain comes from the account and not from the trunk, since a global trunk may have
    // found an account of another domain.
    return trunk_destination{account_domain_of(found.account), found.account, found.alias, destination};
}

// The rule "!": the called number's account, else the domain's default
// account, else its first hunt group, auto attendant or extension.
trunk_destination default_destination(const trunk_rules& t, const sip_uri& called) {
    str number = format_number_for_trunk(t.id, called.get_user());
    trunk_log(t, "Trying to find default destination for number %s", call_to_local_number(t.domain, number));
    found_account found = call_find_account_alias(t.domain, number);
    // Only a number that begins with "+" after the trunk's formatting is searched for in every
    // domain.
    if (found.account == 0 && t.global && number.at(0) == '+') found = call_find_account_global(number);
    if (found.account == 0 && db_accounts().find_account) {
        str defaa = memory_table(table_id::domains).get(t.domain, str("defaa"));
        if (!defaa.empty()) found = with_primary_alias(db_accounts().find_account(t.domain, defaa));
    }
    // The order of the kinds is the order of preference: once one gives an account, the check
    // inside the loop passes over the rest.
    for (const char* kind : {"hunts", "attendants", "extensions"})
        if (found.account == 0) found = first_of_kind(t.domain, kind);
    if (found.account != 0) {
        trunk_log(t, "Using default destination %s", number);
        return settled(found, number);
    }
    // Without any account, an interoffice trunk still passes the number on, with account and alias
    // 0.
    if (t.interoffice && !number.empty()) {
        trunk_log(t, "Using default interoffice destination %s", number);
        return trunk_destination{t.domain, 0, 0, number};
    }
    trunk_log(t, "User %s not found in the domain %s", number, call_domain_name(t.domain));
    return trunk_destination{};
}

// One item of the rule list, taken apart.
struct rule_item {
    str text;
    bool plain = true;
    char delimiter = 0;
    str pattern, replacement, flags, fallback;
    bool flag(char letter) const {
        // The letter must be given in lower case; the second test accepts its capital, as 'i' -
        // 'a' + 'A' is 'I'.
        return flags.contains_char(letter) || flags.contains_char(static_cast<char>(letter - 'a' + 'A'));
    }
};

rule_item parse_item(const str& text) {
    rule_item item;
    item.text = text;
    // Text of up to three characters, or text that is a valid account name, is a destination in
    // itself and not a pattern.
    if (text.length() <= 3 || call_valid_account_name(text)) return item;
    item.delimiter = static_cast<char>(text.at(0));
    std::vector<str> fields;
    str rest = text.mid(1);
    // The first character is the delimiter. "!^9(.*)!\1!t!700!" gives the pattern "^9(.*)", the
    // replacement "\1", the flags "t" and the fallback "700". Empty fields are not stored, so a
    // fallback is read only after non-empty flags.
    for (int start = 0; start <= rest.length() && fields.size() < 4;) {
        int end = rest.mid(start).find_char(item.delimiter);
        str field = end < 0 ? rest.mid(start) : rest.substr(start, end);
        if (!field.empty()) fields.push_back(field);
        if (end < 0) break;
        start += end + 1;
    }
    // A pattern needs a replacement; with fewer than two fields the item stays plain and its whole
    // text is the result.
    if (fields.size() < 2) return item;
    item.plain = false;
    item.pattern = fields[0];
    item.replacement = fields[1];
    if (fields.size() > 2) item.flags = fields[2];
    if (fields.size() > 3) item.fallback = fields[3];
    return item;
}

// The items of the rule text: separated by runs of blanks and line breaks.
std::vector<str> rule_items(const str& rules) {
    std::vector<str> items;
    str item;
    // Runs one step past the last character, so that an item with no blank after it is stored too.
    for (int i = 0; i <= rules.length(); ++i) {
        int c = rules.at(i);
        if (i == rules.length() || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (!item.empty()) items.push_back(item);
            item.clear();
        } else {
            item += static_cast<char>(c);
        }
    }
    return items;
}

// The rule result R of one item and the user part U it was taken from.
struct rule_result {
    str result;
    str user;
};

rule_result apply_item(const trunk_rules& t, const rule_item& item, const sip_uri& called, const name_addr& to,
                       const name_addr& caller, const name_addr& diversion) {
    if (item.plain) return rule_result{item.text, item.text};
    // Picks the address to match: 'i' the diversion, else 't' the To, else 'f' the caller. With
    // none of them the called URI is used.
    const name_addr* chosen = item.flag('i') ? &diversion : item.flag('t') ? &to : item.flag('f') ? &caller : nullptr;
    if (chosen && item.flag('n')) {
        str name = chosen->display_name();
        // Items are split at blanks, so a pattern for a display name has to write them encoded:
        // "John%20Smith" becomes "John Smith" here. The item is then rebuilt around the decoded
        // pattern for `regex_apply`.
        str decoded = url_decode_form(item.pattern, false);
        str d(item.delimiter, 1);
        str rebuilt = d + decoded + d + item.replacement + d + item.flags + d;
        trunk_log(t, "Trying to match number %s with ERE %s", name, decoded);
        return rule_result{global_form(t, regex_apply(name, rebuilt)), str()};
    }
    if (chosen && item.flag('d')) {
        str host = chosen->uri().host_lowercase();
        trunk_log(t, "Trying to match number %s with ERE %s", host, item.pattern);
        return rule_result{global_form(t, regex_apply(host, item.text)), str()};
    }
    if (!chosen && item.flag('c')) {
        // The pattern meets the number of legs on this trunk as text, such as "3", so a rule can
        // depend on how busy the trunk is. The result is not put into global form.
        str count(memory_table(table_id::legs).count(str("trunk"), str(t.id, 0)), 0);
        return rule_result{regex_apply(count, item.text), str()};
    }
    str user = chosen ? chosen->uri().get_user() : called.get_user();
    str text = dialled_form(t, user);
    trunk_log(t, "Trying to match number %s with ERE %s", text, item.pattern);
    // The pattern sees the dialled form, but the user part is returned as it came, for the EPID
    // search.
    return rule_result{global_form(t, regex_apply(text, item.text)), user};
}

}  // namespace

trunk_destination find_trunk_destination(int32_t trunk, const sip_uri& called, const name_addr& to,
                                         const name_addr& caller, const name_addr& diversion) {
    trunk_rules t = read_trunk(trunk);
    if (t.rules == "!") return default_destination(t, called);
    // An empty column stands for a rule that keeps the called number whole. Its flag "u" is none
    // of the letters tested in `apply_item`, so the called URI is the source.
    str rules = t.rules.empty() ? str("!(.*)!\\1!u!") : t.rules;
    for (const str& text : rule_items(rules)) {
        rule_item item = parse_item(text);
        rule_result r = apply_item(t, item, called, to, caller, diversion);
        found_account found;
        if (!r.result.empty()) {
            trunk_log(t, "Send call to extension ERE returned %s", r.result);
            if (t.use_epid) {
                trunk_log(t, "Looking for EPID %s", r.user);
                // An EPID match goes before the lookup by name. Display name, host and leg count
                // rules return no user part and skip it.
                if (!r.user.empty()) found = with_primary_alias(users().find(str("epid"), r.user));
            }
            if (found.account == 0) found = look_up(t, r.result);
        }
        // The fallback serves both a pattern that did not match and a result that names no
        // account. The destination then becomes the name of the alias found, replacing the rule's
        // result.
        if (found.account == 0 && !item.fallback.empty()) {
            found = look_up(t, item.fallback);
            if (found.account != 0) r.result = memory_table(table_id::user_alias).get(found.alias, str("name"));
        }
        if (found.account != 0) return settled(found, r.result);
        // Ends the search at this item, so later items count on an interoffice trunk only when the
        // earlier ones gave an empty result and no account.
        if (t.interoffice && !r.result.empty()) return trunk_destination{t.domain, 0, 0, r.result};
        trunk_log(t, "User %s not found in domain %s", r.result, call_domain_name(t.domain));
    }
    return trunk_destination{};
}
