/*
 * Chooses the caller ID of an outgoing call by walking a rule set, a text of rules separated by
 * blanks. A rule is a colon-separated chain whose last part names a source and whose earlier parts
 * are conditions; the first rule whose conditions hold and whose source yields wins. The facts
 * about the call are read once up front and shared by conditions and sources, while account,
 * domain and trunk columns are read as a source needs them. An emergency request that finds
 * nothing is repeated as a regular one.
 */
#include "trunks/caller_id_rules.h"

#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/address_book_names.h"
#include "accounts/number_form.h"
#include "accounts/registration_rows.h"
#include "calls/call_account_services.h"
#include "core/format.h"
#include "core/log.h"
#include "core/number_pattern.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "trunks/caller_id_assignment.h"

namespace {

// Built-in rule sets, tried from left to right. "fax:ext-fani" uses ext-fani only for a call
// flagged "fax"; "ext-ani" has no condition. The trunk set differs from the one without a trunk by
// its final "from", which falls back to the caller's own number.
constexpr const char* emergency_rules = "ext-eani dom-eani ext-epid";
constexpr const char* trunk_regular_rules = "fax:ext-fani fax:dom-fani acd-ani ext-ani trunk-prefix dom-ani trunk-ani from";
constexpr const char* regular_rules = "fax:ext-fani fax:dom-fani acd-ani ext-ani trunk-prefix dom-ani trunk-ani";

// The names a "var=" condition may read.
constexpr const char* variable_names[] = {"from",     "ext-ani", "ext-fani", "ext-eani",  "ext-number",  "ext-alias",
                                          "dom-ani",  "dom-fani", "dom-eani", "acd-ani", "trunk-ani", "trunk-prefix"};

// Row ids of 0 or below read as empty, so ids taken from empty columns can be passed on without a
// check.
str column(table_id table, int32_t row, const char* name) {
    return row > 0 ? memory_table(table).get(row, str(name)) : str();
}

// What one call offers the rules, read once.
struct call_facts {
    // A reference, so the request must outlive this object.
    const caller_id_request& q;
    str account_name;
    str leg_trunk, leg_ext;  // of the call's primary leg
    str flag, type;          // of the call object
    str rule_set;

    explicit call_facts(const caller_id_request& request) : q(request) {
        account_name = ::account_name(q.account);
        // The leg is reached through the call row; without a call or a leg, the leg fields stay
        // empty and the "from-" conditions fail.
        int32_t leg = column(table_id::cobjs, q.call, "leg").to_int();
        leg_trunk = column(table_id::legs, leg, "trunk");
        leg_ext = column(table_id::legs, leg, "ext");
        flag = column(table_id::cobjs, q.call, "flag");
        type = column(table_id::cobjs, q.call, "type");
    }

    void log(int level, const char* format_text, const str& a) const {
        log_domain_message(log_category::trunk, level, q.domain, format_text, format_arg_str(a));
    }
    void log(int level, const char* format_text, const str& a, const str& b) const {
        log_domain_message(log_category::trunk, level, q.domain, format_text, format_arg_str(a), format_arg_str(b));
    }
    void log(int level, const char* format_text, const str& a, const str& b, const str& c) const {
        log_domain_message(log_category::trunk, level, q.domain, format_text, format_arg_str(a), format_arg_str(b),
                           format_arg_str(c));
    }

    str pick(const str& list) const { return select_ani_from_list(q.domain, q.trunk, list, q.destination); }
};

// The result of a source: whether its precondition held, and what it gives.
struct source_value {
    // False when the source could not be tried, for example orig-ani without an extension on the
    // leg; such a source never yields.
    bool applies = false;
    bool yields = false;  // a result even with an empty number
    caller_id id;
};

// Parses the stored header value and takes the user part of its URI as the number, in global form,
// along with the display name.
source_value from_name_addr(const call_facts& f, const char* column_name) {
    name_addr from(column(table_id::cobjs, f.q.call, column_name));
    return {true, false, {call_to_global_number(f.q.domain, from.uri().get_user()), from.display_name()}};
}

source_value from_list(const str& list_number, const str& display) { return {true, false, {list_number, display}}; }

// The extension named by the primary leg's "ext", or 0.
int32_t leg_extension(const call_facts& f) {
    // Ids that belong to no extension count as none, so the orig- sources then do not apply.
    int32_t e = f.leg_ext.to_int();
    return e > 0 && account_is_extension(e) ? e : 0;
}

// Creates an EPID on first need and stores it in the users row, so that later calls read back the
// same one. The row holds it as generated; the normalized form is what callers get.
str account_epid(const call_facts& f) {
    db_table& users = memory_table(table_id::users);
    str epid = normalize_number(f.q.domain, users.get(f.q.account, str("epid")));
    if (!epid.empty()) return epid;
    str made = new_unique_epid();
    users.set(f.q.account, str("epid"), made, db_write::notify);
    f.log(5, "Generated EPID %s for user %s", made, f.account_name);
    return normalize_number(f.q.domain, made);
}

str first_plus_alias(int32_t account) {
    db_table& aliases = memory_table(table_id::user_alias);
    for (int row : aliases.select(str("user"), str(account, 0))) {
        str name = aliases.get(row, str("name"));
        if (name.at(0) == '+') return name;
    }
    return str();
}

// The source's value; `logged` writes its placeholder line.
source_value evaluate_source(const call_facts& f, const str& source, bool logged) {
    // Maps a source name to a number and display name. Branches that leave `v` untouched mark the
    // source as not applying. Conditions call this too, for "var=", with `logged` false so that no
    // placeholder line is written for a mere comparison.
    const caller_id_request& q = f.q;
    db_table& users = memory_table(table_id::users);
    source_value v;
    enum class line { none, of_user, plain } placeholder = line::plain;
    if (source == "from") {
        v = from_name_addr(f, "from");
    } else if (source == "orig-from") {
        v = from_name_addr(f, "ofrom");
    } else if (source == "ext-ani") {
        v = from_list(f.pick(users.get(q.account, str("ani"))), account_display_name(q.account));
        placeholder = line::of_user;
    } else if (source == "ext-fani") {
        // The fax name is preferred for display; the account's display name stands in when it is
        // empty.
        str name = get_account_setting(q.account, str("faxname"));
        v = from_list(f.pick(users.get(q.account, str("fani"))), name.empty() ? account_display_name(q.account) : name);
        placeholder = line::of_user;
    } else if (source == "ext-eani") {
        v = from_list(f.pick(get_account_setting(q.account, str("eani"))), account_display_name(q.account));
        placeholder = line::of_user;
    } else if (source == "orig-ani" || source == "orig-fani" || source == "orig-eani") {
        // These read the same settings as their ext- counterparts, but from the extension on the
        // call's primary leg instead of the requesting account.
        if (int32_t e = leg_extension(f)) {
            str list = source == "orig-eani" ? get_account_setting(e, str("eani"))
                                             : users.get(e, str(source == "orig-ani" ? "ani" : "fani"));
            v = from_list(f.pick(list), account_display_name(e));
        }
    } else if (source == "ext-epid") {
        // The guard comes first because account_epid may write a new EPID. As ext-epid is not
        // among the variable names, a "var=" condition cannot trigger that write.
        if (column(table_id::trunks, q.trunk, "use_epid") == "true" && q.account != 0)
            v = {true, true, {account_epid(f), account_display_name(q.account)}};
        placeholder = line::none;
    } else if (source == "ext-number") {
        v = from_list(first_plus_alias(q.account), account_display_name(q.account));
        placeholder = line::none;
    } else if (source == "ext-alias") {
        // Yields even when the account name is empty, so a rule ending in ext-alias ends the
        // search once its conditions hold.
        v = {true, true, {f.account_name, account_display_name(q.account)}};
        placeholder = line::none;
    } else if (source == "dom-ani" || source == "dom-eani") {
        v = from_list(f.pick(column(table_id::domains, q.domain, source == "dom-ani" ? "ani" : "e911_ani")),
                      column(table_id::domains, q.domain, "display"));
    } else if (source == "dom-fani") {
        str name = column(table_id::domains, q.domain, "faxname");
        v = from_list(f.pick(column(table_id::domains, q.domain, "fani")),
                      name.empty() ? column(table_id::domains, q.domain, "display") : name);
    } else if (source == "acd-ani") {
        // The group's number is used only when the account is an extension, has use_acd_dp set to
        // "true" and names an existing ACD group in "acdani".
        int32_t group = users.get(q.account, str("acdani")).to_int();
        if (account_is_extension(q.account) && get_account_setting(q.account, str("use_acd_dp")) == "true" &&
            group > 0 && account_is_acd(group))
            v = from_list(f.pick(users.get(group, str("ani"))), account_display_name(group));
        placeholder = line::of_user;
    } else if (source == "trunk-ani") {
        if (q.trunk != 0)
            v = from_list(normalize_number(q.domain, column(table_id::trunks, q.trunk, "remote_party")),
                          column(table_id::trunks, q.trunk, "reg_display"));
    } else if (source == "trunk-prefix") {
        str prefix = column(table_id::trunks, q.trunk, "prefix");
        // The account name is appended to the trunk's prefix before normalizing: prefix "1212" and
        // account "40" give "121240". Either part missing leaves the source without a value.
        if (q.trunk != 0 && !prefix.empty() && !f.account_name.empty())
            v = from_list(normalize_number(q.domain, prefix + f.account_name), account_display_name(q.account));
    } else {
        // Any other word is taken as a literal number without a display name, so a rule may end in
        // the digits to present.
        v = from_list(normalize_number(q.domain, source), str());
    }
    if (logged && v.applies) {
        if (placeholder == line::of_user)
            f.log(9, "Placeholder %s for user %s is %s", source, f.account_name, v.id.number);
        else if (placeholder == line::plain)
            f.log(9, "Placeholder %s is %s", source, v.id.number);
    }
    // An applying source with an empty number does not yield unless its branch already said so;
    // the caller then goes on to the next rule.
    if (!v.id.number.empty()) v.yields = v.applies;
    return v;
}

// `rest` is assigned on a match alone and otherwise keeps its old content.
bool starts_with(const str& text, const char* head, str& rest) {
    str h(head);
    if (text.left(h.length()) != h) return false;
    rest = text.mid(h.length());
    return true;
}

// The keyword conditions that test the call; false with `known` cleared for
// any other condition.
bool keyword_condition(const call_facts& f, const str& c, bool& known) {
    // Set first and cleared at the end, so a keyword that tests false is still told apart from a
    // word that is no keyword.
    known = true;
    if (c == "from-trunk") return !f.leg_trunk.empty();
    if (c == "from-cell") return !f.leg_trunk.empty() && !f.leg_ext.empty();
    if (c == "from-teams")
        return !f.leg_ext.empty() && !f.leg_trunk.empty() &&
               column(table_id::trunks, f.leg_trunk.to_int(), "teams") == "true";
    if (c == "from-ext") return !f.leg_ext.empty();
    if (c == "clip") return f.q.blocked;
    if (c == "fax") return f.flag == "fax";
    if (c == "disa") return f.flag == "disa";
    if (c == "hunt") return f.type == "hunt";
    if (c == "acd") return f.type == "acd";
    known = false;
    return false;
}

// One condition; `value` is the rule's comparison value.
bool condition_holds(const call_facts& f, const str& written, str& value) {
    // Lowered so that rules may be written in either case; one leading "!" is cut off and
    // remembered.
    str c = written.to_lower();
    bool negated = c.at(0) == '!';
    if (negated) c = c.mid(1);
    bool known = false;
    bool test = keyword_condition(f, c, known);
    if (known) {
        if (test) f.log(8, "Match condition %s", c);
        // For "!fax" on a call flagged "fax", test and negated are both true and the condition
        // fails; on any other call it holds.
        return test != negated;
    }
    str rest;
    // Loads the comparison value for the conditions after it in the same rule and itself always
    // holds. In "var=ext-ani:length=10:ext-ani" the first part sets the value, the second tests
    // its length and the third is the source.
    if (starts_with(c, "var=", rest)) {
        bool allowed = false;
        for (const char* name : variable_names) allowed = allowed || rest == name;
        if (allowed) {
            value = evaluate_source(f, rest, false).id.number;
        } else {
            // An unknown name is logged and empties the value; the rule goes on with that.
            f.log(3, "Unknown variable %s in %s", rest, f.rule_set);
            value = str();
        }
        return true;
    }
    // Without an earlier "var=" the value is empty. The ordering tests compare strings, not
    // numbers.
    if (starts_with(c, "length=", rest))
        test = value.length() == rest.to_int();
    else if (starts_with(c, "ge=", rest))
        test = value >= rest;
    else if (starts_with(c, "le=", rest))
        test = value <= rest;
    else if (starts_with(c, "gt=", rest))
        test = value > rest;
    else if (starts_with(c, "lt=", rest))
        test = value < rest;
    else if (starts_with(c, "eq=", rest))
        test = value == rest;
    else {
        // Anything else is a pattern for the account name. If the account is a service flag, a
        // match counts only while the flag's state is "true".
        test = match_number_pattern(f.account_name, c);
        if (test && account_is_service_flag(f.q.account)) {
            test = call_srvflag_state(f.q.account) == "true";
            if (test) f.log(8, "Match service flag %s", f.account_name);
        }
    }
    return test != negated;
}

// A trunk's own rule set takes precedence; an empty column selects the built-in set for the kind
// of call.
str choose_rule_set(const caller_id_request& q) {
    if (q.trunk != 0) {
        str set = column(table_id::trunks, q.trunk, q.emergency ? "ani_emergency" : "ani_regular");
        if (!set.empty()) return set;
        return str(q.emergency ? emergency_rules : trunk_regular_rules);
    }
    return str(q.emergency ? emergency_rules : regular_rules);
}

}  // namespace

bool select_outbound_ani(const caller_id_request& request, caller_id& out) {
    call_facts f(request);
    f.rule_set = choose_rule_set(request);
    f.log(8, "Using rule set \"%s\" for user %s", f.rule_set, f.account_name);
    for (const str& rule : split(f.rule_set, ' ')) {
        f.log(8, "Processing rule %s", rule);
        std::vector<str> parts = split(rule, ':');
        // Starts empty for every rule, so a value loaded by "var=" does not carry over to the next
        // one.
        str value;
        bool held = true;
        // Stops at the first condition that fails and leaves out the last part, which is the
        // source. A rule without a colon has one part, so the loop body never runs and the rule
        // holds.
        for (size_t i = 0; held && i + 1 < parts.size(); ++i) held = condition_holds(f, parts[i], value);
        if (!held) continue;
        source_value v = evaluate_source(f, parts.back(), true);
        if (!v.yields) continue;
        // `out` is written here only when a rule yields; a regular request that ends in false
        // leaves it as the caller had it.
        out = v.id;
        f.log(8, "Using %s %s", out.number, out.display);
        return true;
    }
    if (!request.emergency) return false;
    log_domain_message(log_category::trunk, 4, request.domain, "No ANI found for emergency call, trying regular ANI");
    // The request is const, so a copy is changed. Clearing `emergency` selects the regular rule
    // set and also ends the recursion after one level, as the inner call returns before reaching
    // this point.
    caller_id_request regular = request;
    regular.emergency = false;
    return check_ani_assignment(regular, out);
}
