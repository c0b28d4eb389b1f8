/*
 * Turns script arguments into domain and account ids.
 */
#include "script/natives/account_arguments.h"

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "script/js_values.h"

int32_t js_domain_argument(duk_context* ctx, duk_idx_t index) {
    // A numeric id is not checked for existence here.
    if (duk_is_number(ctx, index)) return duk_get_int(ctx, index);
    return find_domain(js_value_str(ctx, index));
}

int32_t js_account_argument(duk_context* ctx, duk_idx_t index, int32_t domain) {
    if (duk_is_number(ctx, index)) {
        int32_t account = duk_get_int(ctx, index);
        // An id from another domain becomes 0, the same "none" that callers test for.
        return account_domain(account) == domain ? account : 0;
    }
    return find_account(domain, js_value_str(ctx, index));
}
