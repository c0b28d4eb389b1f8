// Fuzz target for the control half's handler of a MESSAGE a phone sent to
// another account: the From, To, content type, body and Subject come from
// the phone.  Input: the items of the channel message.  Beyond not
// crashing: at most five messages are in flight and the waiting list stays
// within its bound.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/instant_messages.h"
#include "accounts/user_creation.h"
#include "channel/queues.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

void fuzz_setup() {
    init_tables();
    reset_registry_for_test();
    create_domain({str("pbx.example")});
    int32_t domain = find_domain_exact(str("pbx.example"));
    create_user(domain, 0, {str("40")}, str("extensions"), true, false);
    int32_t recipient = create_user(domain, 0, {str("41")}, str("extensions"), true, false).to_int();
    db_table& regs = memory_table(table_id::registrations);
    int32_t row = regs.new_row(false);
    regs.set(row, str("tuser"), str(recipient, 0), db_write::none);
    regs.set(row, str("callid"), str("reg-41"), db_write::none);
    regs.set(row, str("event"), str(), db_write::none);
    pbxsrv_flush();
    pbxsrv_soap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (fuzz_setup(), true);
    (void)ready;
    if (size > 8192) return 0;
    ctrl_on_instant_message(str(data, static_cast<int>(size)));
    std::string counters(instant_message_counters_json().view());
    int sent = 0, waiting = 0;
    if (sscanf(counters.c_str(), "{\"sent_messages\":%d,\"waiting_messages\":%d}", &sent, &waiting) != 2) abort();
    if (sent > instant_messages_in_flight || waiting > instant_messages_waiting_limit) abort();
    pbxsrv_flush();
    pbxsrv_soap();
    return 0;
}
