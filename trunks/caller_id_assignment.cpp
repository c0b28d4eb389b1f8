/*
 * Runs the caller-ID rules, then holds the chosen number against the DID policy and replaces or
 * clears it when no fitting "did" alias exists. The rules must run first, since the policy judges
 * what they left in `out`; for a regular request without a yielding rule that is what the caller
 * passed in. An emergency request whose rules yield nothing comes back through
 * check_ani_assignment as a regular one, so the policy then runs for the inner request and again
 * for the outer.
 */
#include "trunks/caller_id_assignment.h"

#include "core/format.h"
#include "core/log.h"
#include "core/setting_list.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

// Several alias rows may carry the same name, so the search goes on until one has both the type
// "did" and the wanted scope. A null scope_column accepts a DID of any domain or trunk.
bool is_did(const str& number, const char* scope_column, int32_t scope) {
    db_table& aliases = memory_table(table_id::user_alias);
    for (int row : aliases.select(str("name"), number)) {
        if (aliases.get(row, str("type")) != "did") continue;
        if (scope_column == nullptr || aliases.get(row, str(scope_column)) == str(scope, 0)) return true;
    }
    return false;
}

void use_domain_default(const caller_id_request& q, caller_id& out) {
    db_table& domains = memory_table(table_id::domains);
    out = {domains.get(q.domain, str("ani")), domains.get(q.domain, str("display"))};
}

// Prefers the trunk's first alias and falls back to the domain default when the trunk has none. A
// first alias with an empty name leaves the caller ID unchanged.
void apply_trunk_policy(const caller_id_request& q, caller_id& out) {
    str trunk_name = memory_table(table_id::trunks).get(q.trunk, str("name"));
    db_table& aliases = memory_table(table_id::user_alias);
    int first = 0;
    for (int row : aliases.select(str("trunk"), str(q.trunk, 0))) {
        first = row;  // the lowest row id
        break;
    }
    if (first > 0) {
        str name = aliases.get(first, str("name"));
        if (name.empty()) return;
        log_domain_message(log_category::trunk, 4, q.domain, "ANI %s is not assigned to trunk %s, using %s instead",
                           format_arg_str(out.number), format_arg_str(trunk_name), format_arg_str(name));
        out = {name, aliases.get(first, str("display"))};
        return;
    }
    // Kept for the log line, because use_domain_default overwrites `out`.
    str previous = out.number;
    use_domain_default(q, out);
    log_domain_message(log_category::trunk, 4, q.domain,
                       "ANI %s is not assigned to trunk %s, using tenant default ANI %s instead",
                       format_arg_str(previous), format_arg_str(trunk_name), format_arg_str(out.number));
}

}  // namespace

bool check_ani_assignment(const caller_id_request& request, caller_id& out) {
    bool chosen = select_outbound_ani(request, out);
    str policy = memory_table(table_id::domains).get(request.domain, str("didr"));
    // A domain without a policy of its own follows the system setting.
    if (policy.empty()) policy = ctrl_read_registry(setting_didr);
    if (policy == "system") {
        if (!is_did(out.number, nullptr, 0)) {
            log_domain_message(log_category::trunk, 4, request.domain, "ANI %s is not found in the system",
                               format_arg_str(out.number));
            out = {};
        }
    } else if (policy == "domain") {
        if (!is_did(out.number, "domain", request.domain)) {
            db_table& domains = memory_table(table_id::domains);
            str ani = domains.get(request.domain, str("ani"));
            // Without a default number in the domain, the chosen number stays.
            if (!ani.empty()) {
                log_domain_message(log_category::trunk, 4, request.domain,
                                   "ANI %s is not assigned to tenant, using default ANI %s instead",
                                   format_arg_str(out.number), format_arg_str(ani));
                use_domain_default(request, out);
            }
        }
    } else if (policy == "trunk") {
        if (!is_did(out.number, "trunk", request.trunk)) apply_trunk_policy(request, out);
    }
    // Reports whether a rule yielded, even when the policy has since replaced or cleared the
    // number.
    return chosen;
}
