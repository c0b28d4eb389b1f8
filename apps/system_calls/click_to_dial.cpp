// Click-to-dial (see the header).
#include "apps/system_calls/click_to_dial.h"

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "apps/system_calls/caller_cobj.h"

namespace {

// Both entry points build the call object through `cd_create` and differ only in the start method,
// which selects the kind of call. The handle is a local wrapper around the id that `create`
// returns, and the result of the start is passed on unchanged.
constexpr int32_t cd_answer_timeout = 20;

// Here the own number comes before the destination; the start methods take them the other way
// round.
int32_t cd_create(const str& call_id, int32_t account, const str& own_number, const str& destination) {
    int32_t domain = account_domain(account);
    return caller_cobj::create(account, domain_user_uri(domain, own_number), domain_user_uri(domain, destination),
                               call_id);
}

}  // namespace

bool start_click_to_dial(const str& call_id, int32_t account, const str& own_number, const str& destination,
                         const str& caller_id) {
    caller_cobj handle(cd_create(call_id, account, own_number, destination), 0);
    return handle.start_c2d(destination, own_number, caller_id, cd_answer_timeout);
}

bool start_click_to_dial_for_user(const str& call_id, int32_t account, const str& own_number,
                                  const str& destination, const str& caller_id) {
    caller_cobj handle(cd_create(call_id, account, own_number, destination), 0);
    return handle.start_c2d2(destination, own_number, caller_id, cd_answer_timeout);
}
