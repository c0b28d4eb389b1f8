// Fuzz target for what a phone controls in a REFER: the Refer-To text
// (name-addr or bare URI, with a Replaces header and Teams parameters) and
// the Referred-By text, handled for a leg of a two-leg call.  Input: the
// Refer-To, a line feed, the Referred-By.  Beyond not crashing: a leg of
// another domain is never taken over, whatever Replaces names.
#include <cstdint>
#include <cstdlib>

#include "calls/refer_transfer.h"
#include "channel/queues.h"
#include "db/schema.h"

namespace {

int32_t add_leg(int32_t call, const char* port, const char* call_id, const char* domain) {
    db_table& legs = memory_table(table_id::legs);
    int32_t leg = legs.new_row(false);
    legs.set(leg, str("ref"), str(call, 0), db_write::none);
    legs.set(leg, str("id"), str(port), db_write::none);
    legs.set(leg, str("cid"), str(call_id), db_write::none);
    legs.set(leg, str("domain"), str(domain), db_write::none);
    legs.set(leg, str("state"), str("connected"), db_write::none);
    return leg;
}

int32_t add_call(const char* domain) {
    db_table& cobjs = memory_table(table_id::cobjs);
    int32_t call = cobjs.new_row(false);
    cobjs.set(call, str("domain"), str(domain), db_write::none);
    cobjs.set(call, str("type"), str("attendant"), db_write::none);
    return call;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    init_tables();
    memory_table(table_id::domains).set(1, str("code_park"), str("*85"), db_write::none);
    memory_table(table_id::domains).set(1, str("code_transfer"), str("*77"), db_write::none);
    int32_t call = add_call("1");
    add_leg(call, "10", "a@far", "1");
    int32_t referring = add_leg(call, "11", "b@pbx", "1");
    memory_table(table_id::legs).set(referring, str("ext"), str("5"), db_write::none);
    int32_t foreign_call = add_call("2");
    int32_t foreign = add_leg(foreign_call, "20", "x@far", "2");
    add_leg(foreign_call, "21", "y@far", "2");

    str input(data, static_cast<int>(size));
    int cut = input.find_char('\n');
    refer_request r;
    r.port = "11";
    r.refer_to = cut < 0 ? input : input.left(cut);
    r.referred_by = cut < 0 ? str() : input.mid(cut + 1);
    r.cseq = 1;
    handle_refer_request(r);
    db_table& legs = memory_table(table_id::legs);
    if (legs.get(foreign, str("ref")) != str(foreign_call, 0) || legs.get(foreign, str("state")) != "connected")
        abort();
    pbxsrv_flush();
    pbxsrv_soap();
    return 0;
}
