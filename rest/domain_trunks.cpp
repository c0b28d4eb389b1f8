#include "rest/domain_trunks.h"

#include <vector>

#include "accounts/account_deletion.h"
#include "accounts/value_checks.h"
#include "calls/capture_setting.h"
#include "channel/ctrl_posters.h"
#include "core/decimal.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "core/split_join.h"
#include "core/value_forms.h"
#include "db/schema.h"
#include "provisioning/number_formats.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "trunks/trunk_creation.h"
#include "trunks/trunk_form_fields.h"
#include "web/http_request.h"

namespace {

db_table& trunks() { return memory_table(table_id::trunks); }

bool trunk_of(int32_t trunk, int32_t domain) {
    return trunk > 0 && trunks().exists(trunk) && trunks().get(trunk, str("domain")).to_int() == domain;
}

bool trunk_global(int32_t trunk) {
    return trunk > 0 && trunks().exists(trunk) && trunks().get(trunk, str("global")) == "true";
}

// The domain's own trunks and the global ones, once each.
id_set usable_trunks(int32_t domain) {
    id_set rows = trunks().select(str("domain"), decimal(domain));
    for (int row : trunks().select(str("global"), str("true"))) rows.insert(row);
    return rows;
}

str trunk_list_json(int32_t domain) {
    db_table& t = trunks();
    std::vector<str> items;
    for (int32_t id : usable_trunks(domain)) {
        auto cell = [&](const char* column) { return t.get(id, str(column)); };
        items.push_back(str(
            "{\"id\":%j,\"name\":%j,\"type\":%j,\"disabled\":%j,\"account\":%j,\"proxy\":%j,"
            "\"registrar\":%j,\"direction\":%j,\"ani\":%j,\"global\":%j,\"own\":%s,\"status1\":%j,"
            "\"status2\":%j,\"status3\":%j}",
            format_arg_str(decimal(id)), format_arg_str(cell("name")), format_arg_str(cell("type")),
            format_arg_str(cell("dis")), format_arg_str(cell("reg_account")), format_arg_str(cell("outbound_proxy")),
            format_arg_str(cell("reg_registrar")), format_arg_str(cell("dir")), format_arg_str(cell("remote_party")),
            format_arg_str(cell("global")), format_arg_cstr(cell("domain").to_int() == domain ? "true" : "false"),
            format_arg_str(cell("status")), format_arg_str(cell("minor")), format_arg_str(cell("staadr"))));
    }
    return str("[%s]", format_arg_str(join(items, ',')));
}

// A member's text: a string's own, empty for every other kind.
str member_text(const json_value& value) { return value.type() == json_type::string ? value.string_ref() : str(); }

// Writes the body's members that name columns, without saving.  `domain`
// never changes, and `global` only for a system administrator.  With
// `numbers`, the array "dids" is collected there; with `timed_pcap`, a
// capture switch given in seconds is stored with its expiry.
void set_trunk_columns(int32_t trunk, const json_value& body, bool system_admin, std::vector<str>* numbers,
                       bool timed_pcap) {
    db_table& t = trunks();
    for (const auto& [name, value] : body.members()) {
        if (name == "domain" || (name == "global" && !system_admin)) continue;
        if (numbers && name == "dids") {
            for (const json_value& number : value.items()) numbers->push_back(member_text(number));
            continue;
        }
        if (t.column_index(name) < 0) continue;
        t.set(trunk, name, name == "pcap" && timed_pcap ? pcap_setting_value(member_text(value)) : member_text(value),
              db_write::none);
    }
}

// The first member of a trunk's settings of the wrong form: a column by
// its descriptor, an inbound number as a DID (core/value_forms.h).
value_refusal refused_trunk(const json_value& body) {
    value_refusal refused = refused_members(table_id::trunks, body);
    for (const json_value& number : body.get_array(str("dids")).items())
        if (const char* word = did_number_problem(member_text(number)); !refused.refused() && *word)
            refused = {word, str("dids")};
    return refused;
}

// An inbound number already taken (in the domain, or anywhere for a global
// "+" number) is left where it is: a second alias of that name would
// never be found.
void add_inbound_numbers(int32_t domain, int32_t trunk, const std::vector<str>& numbers) {
    db_table& aliases = memory_table(table_id::user_alias);
    for (const str& number : numbers) {
        bool taken = number.length() > 0 && number.view().front() == '+'
                         ? aliases.find(str("name"), number) != 0
                         : aliases.find2(str("domain"), decimal(domain), str("name"), number) != 0;
        if (number.empty() || taken) {
            log_domain_message(log_category::webserver, 4, domain, "Number %s already in use", format_arg_str(number));
            continue;
        }
        int alias = aliases.new_row(false);
        aliases.set(alias, str("domain"), decimal(domain), db_write::none);
        aliases.set(alias, str("name"), number, db_write::none);
        aliases.set(alias, str("display"), to_global_number(domain, number), db_write::none);
        aliases.set(alias, str("type"), str("did"), db_write::none);
        aliases.set(alias, str("trunk"), decimal(trunk), db_write::silent);
    }
}

// The Request-URI template that the trunk form gives a new trunk whose save
// names none: the dial plan's choice of number and host.  Left empty, the
// INVITE would ask for the call's own To address (the number as dialled,
// or the extension that forwards), whatever the plan made of it, while its
// To follows the plan.  The form's From default is
// not taken: it names the trunk's registration, which a gateway trunk
// without one lacks, and an empty From template already presents the
// caller.
str new_trunk_request_uri() {
    for (const trunk_form_field& f : trunk_form_fields)
        if (str(f.column) == "hru") return str(f.absent);
    return str();
}

int32_t save_trunk(http_request& c, int32_t domain, const str& body, const str& query) {
    str given;
    get_query_param(query, str("trunk"), given);
    int32_t trunk = 0;
    if (!given.empty()) {
        if (!trunk_of(given.to_int(), domain)) return 0;
        trunk = given.to_int();
    } else {
        trunk = trunks().new_row(false);
        trunks().set(trunk, str("domain"), decimal(domain), db_write::none);
        trunks().set(trunk, str("uuid"), new_random_uuid(), db_write::none);
        trunks().set(trunk, str("hru"), new_trunk_request_uri(), db_write::none);
        ensure_default_dial_plan(domain, trunk);
    }
    std::vector<str> numbers;
    set_trunk_columns(trunk, json_value(body), rest_caller_is_admin(c, 0), &numbers, false);
    trunks().write_row(trunk, true);
    add_inbound_numbers(domain, trunk, numbers);
    return trunk;
}

// Restarting the registration of a trunk of the domain; a system
// administrator may name any trunk.
void restart_registration(http_request& c, int32_t domain, const str& trunk) {
    if (!trunk_of(trunk.to_int(), domain) && !(rest_caller_is_admin(c, 0) && trunks().exists(trunk.to_int())))
        return rest_answer_not_found(c);
    post_reregister_trunk(trunk);
    rest_answer_json(c, str("true"));
}

str shown_value(const str& column, const str& stored) {
    if (!stored.empty()) return stored;
    for (const trunk_column_default& d : trunk_defaults)
        for (const char* name : d.columns)
            if (column == name) return str(d.value);
    return stored;
}

str trunk_settings_json(int32_t trunk) {
    db_table& t = trunks();
    std::vector<str> pairs;
    for (const str& column : t.column_names()) {
        if (t.is_encrypted(column) || column == "reg_pass") continue;
        pairs.push_back(
            str("\"%s\":%j", format_arg_str(column), format_arg_str(shown_value(column, t.get(trunk, column)))));
    }
    return str("{%s}", format_arg_str(join(pairs, ',')));
}

}  // namespace

void rest_domain_trunks(http_request& c, int32_t domain, const str& method, const str& body, const str& query) {
    if (method == "GET") {
        str action, trunk;
        get_query_params2(query, str("do"), action, str("trunk"), trunk);
        if (action == "register" && !trunk.empty()) {
            if (!rest_is_trunk_admin(c, domain)) return;
            return restart_registration(c, domain, trunk);
        }
        if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
        return rest_answer_json(c, trunk_list_json(domain));
    }
    if (!rest_is_trunk_admin(c, domain)) return;
    if (method == "POST" || method == "PUT") {
        if (const value_refusal refused = refused_trunk(json_value(body)); refused.refused())
            return rest_answer_refused(c, refused);
        return rest_answer_json(c, decimal(save_trunk(c, domain, body, query)));
    }
    if (method == "DELETE") {
        str trunk;
        get_query_param(query, str("trunk"), trunk);
        if (trunk_of(trunk.to_int(), domain)) delete_trunk(nullptr, trunk.to_int());
        return rest_answer_json(c, str("true"));
    }
    rest_answer_not_found(c);
}

void rest_domain_edit_trunk(http_request& c, int32_t domain, const str& method, const str& body, const str& trunk) {
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    int32_t id = trunk.to_int();
    bool own = trunk_of(id, domain);
    if (method == "GET" && (own || trunk_global(id))) return rest_answer_json(c, trunk_settings_json(id));
    if ((method == "POST" || method == "PUT") && own) {
        if (const value_refusal refused = refused_trunk(json_value(body)); refused.refused())
            return rest_answer_refused(c, refused);
        set_trunk_columns(id, json_value(body), rest_caller_is_admin(c, 0), nullptr, true);
        trunks().write_row(id, true);
        return rest_answer_json(c, str("{}"));
    }
    rest_answer_not_found(c);
}
