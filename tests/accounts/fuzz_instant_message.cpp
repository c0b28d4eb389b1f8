// Fuzz target for the control half's handler of a MESSAGE a phone sent to
// another account: the From, To, content type, body and Subject come from
// the phone.  Input: the items of the channel message.  Beyond not
// crashing: at most five messages are in flight and the waiting list stays
// within its bound.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "accounts/instant_messages.h"
#include "fuzz_world.h"

namespace {

void set_up_instant_messages() {
    fuzz_world world = make_fuzz_world();
    db_table& regs = memory_table(table_id::registrations);
    int32_t row = regs.new_row(false);
    regs.set(row, str("tuser"), str(world.a41, 0), db_write::none);
    regs.set(row, str("callid"), str("reg-41"), db_write::none);
    regs.set(row, str("event"), str(), db_write::none);
    drain_server_queue();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (set_up_instant_messages(), true);
    (void)ready;
    if (size > 8192) return 0;
    ctrl_on_instant_message(str(data, static_cast<int>(size)));
    std::string counters(instant_message_counters_json().view());
    int sent = 0, waiting = 0;
    if (sscanf(counters.c_str(), "{\"sent_messages\":%d,\"waiting_messages\":%d}", &sent, &waiting) != 2) abort();
    if (sent > instant_messages_in_flight || waiting > instant_messages_waiting_limit) abort();
    drain_server_queue();
    return 0;
}
