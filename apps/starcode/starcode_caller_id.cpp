// The outbound caller-ID code (see the header).
#include "apps/starcode/starcode_caller_id.h"

#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/caller_id_lists.h"
#include "accounts/number_form.h"
#include "apps/starcode/starcode_cobj.h"
#include "calls/call_account_services.h"
#include "calls/dial_number.h"
#include "calls/dial_plan_selection.h"
#include "channel/call_posters.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "sip/name_addr.h"

namespace {

bool number_allowed(int32_t domain, int32_t account, const str& number) {
    db_table& domains = memory_table(table_id::domains);
    db_table& users = memory_table(table_id::users);
    const str policy = domains.get(domain, str("anipolicy"));
    if (policy == "ani") return true;
    if (policy == "nanpa") return number.length() == 12 && number.left(2) == "+1";
    if (policy == "own") return ani_list_contains(domain, users.get(account, str("ani")), number);
    if (!(policy == "domain")) return false;
    if (ani_list_contains(domain, domains.get(domain, str("ani")), number)) return true;
    for (int32_t extension : select_enabled_accounts2(str("domain"), str(domain, 0), str("type"), str("extensions")))
        if (ani_list_contains(domain, users.get(extension, str("ani")), number)) return true;
    return false;
}

// A header of the call object with its display name (and URI user) set.
void rewrite_header(int32_t call, const char* column, const str& display, const str* user) {
    db_table& cobjs = memory_table(table_id::cobjs);
    name_addr header(cobjs.get(call, str(column)));
    header.set_display_name(display);
    if (user) header.uri().set_user(*user);
    cobjs.set(call, str(column), header.to_string(), db_write::notify);
}

}  // namespace

str starcode_outbound_caller_id(starcode_cobj& c, const str& argument) {
    std::vector<str> fields = split(argument, '*');
    if (fields.empty() || fields[0].empty()) return str("numnotfound");
    const str number = call_to_global_number(c.domain, fields[0]);
    if (!number_allowed(c.domain, c.iu, number)) return str("numnotfound");
    c.i1 = call_to_local_number(c.domain, number);
    const str policy = memory_table(table_id::domains).get(c.domain, str("anipolicy"));
    if (policy == "ani" || policy == "nanpa")
        memory_table(table_id::users).set(c.iu, str("ani"), c.i1, db_write::notify);
    else
        ani_list_put_first(c.domain, c.iu, c.i1);
    if (fields.size() < 2 || fields[1].empty()) return str("thanks");
    rewrite_header(c.id, "from", call_format_number_display(c.domain, number), nullptr);
    const str destination = call_to_global_number(c.domain, fields[1]);
    const str local = call_to_local_number(c.domain, destination);
    rewrite_header(c.id, "to", call_format_number_display(c.domain, destination), &local);
    post_dialog_cid(memory_table(table_id::legs).get(c.leg, str("id")), local);
    const int32_t call = c.id;
    c.id = 0;
    dial_number(c.iu, select_dial_plan(c.iu), call, destination);
    return str();
}
