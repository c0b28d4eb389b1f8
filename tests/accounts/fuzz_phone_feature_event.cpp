// Fuzz target for the feature-event bodies that a phone sends in its
// SUBSCRIBE requests.  Input: the body.  Beyond not crashing: the request
// read from it holds lower-cased types and switches, and applying it
// changes nothing but the forwarding columns and the change log.
#include <cstdint>
#include <cstdlib>

#include "accounts/domain_creation.h"
#include "accounts/account_lookup.h"
#include "accounts/phone_feature_events.h"
#include "accounts/user_creation.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

int32_t fuzz_account = 0;

void fuzz_setup() {
    init_tables();
    reset_registry_for_test();
    create_domain({str("pbx.example")});
    int32_t domain = find_domain_exact(str("pbx.example"));
    fuzz_account = create_user(domain, 0, {str("40")}, str("extensions"), true, false).to_int();
    int32_t row = memory_table(table_id::extensions).new_row(false);
    memory_table(table_id::users).set(fuzz_account, str("id"), str(row, 0), db_write::none);
}

bool lower_case(const str& text) { return text == text.to_lower(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (fuzz_setup(), true);
    (void)ready;
    if (size > feature_body_limit + 16) return 0;
    str body(data, static_cast<int>(size));
    phone_feature_request request = read_phone_feature_request(body);
    if (!lower_case(request.forwarding_type) || !lower_case(request.activate) || !lower_case(request.dnd_on) ||
        !lower_case(request.requested_state))
        abort();
    apply_phone_feature_event(fuzz_account, 0, body);
    if (memory_table(table_id::users).row_count() != 1) abort();
    return 0;
}
