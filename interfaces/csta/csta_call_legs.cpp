/*
 * Finds a leg by Call-ID and domain, then tests a user's right to it through the named device and
 * the accounts tied to the leg's call.
 */
#include "interfaces/csta/csta_call_legs.h"

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "db/schema.h"
#include "interfaces/csta/csta_rights.h"

int32_t csta_find_call_leg(int32_t domain, const str& call_id, const str& device) {
    db_table& legs = memory_table(table_id::legs);
    int32_t leg = domain == 0 ? 0 : legs.find2(str("cid"), call_id, str("domain"), str(domain, 0));
    if (leg == 0) return 0;
    int32_t account = find_account(domain, device);
    if (account_is_extension(account)) return leg;
    if (!account_is_ivr_node(account)) return 0;
    // For a node the Call-ID match is not enough: the "iu" of the leg's call must be this very
    // account.
    int32_t call = legs.get(leg, str("ref")).to_int();
    return memory_table(table_id::cobjs).get(call, str("iu")).to_int() == account ? leg : 0;
}

bool csta_may_act_on_call(int32_t user, int32_t domain, const str& device, int32_t leg) {
    // User 0 passes before any lookup.
    if (user == 0) return true;
    if (!csta_may_act_on(user, find_account(domain, device))) return false;
    db_table& legs = memory_table(table_id::legs);
    int32_t owner = legs.get(leg, str("ext")).to_int();
    // An extension on the leg settles the answer; the call's other legs are then not consulted.
    if (owner != 0) return csta_may_act_on(user, owner);
    str call = legs.get(leg, str("ref"));
    int32_t served = memory_table(table_id::cobjs).get(call.to_int(), str("iu")).to_int();
    if (served != 0 && csta_may_act_on(user, served)) return true;
    for (int other : legs.select(str("ref"), call)) {
        int32_t extension = legs.get(other, str("ext")).to_int();
        if (extension != 0 && csta_may_act_on(user, extension)) return true;
    }
    return false;
}
