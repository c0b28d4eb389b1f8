// Fuzz target for the control half's decision on a forwarded binding: the
// From, To, event, expiry, contact and instance texts come from the phone.
// Input: those six texts separated by line feeds.  Beyond not crashing:
// every request gets exactly one answer, and an account never holds more
// bindings than max_regs allows.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "accounts/registration_rows.h"
#include "core/format.h"
#include "core/split_join.h"
#include "fuzz_world.h"

namespace {

int32_t fuzz_account = 0;

void fuzz_setup() {
    fuzz_world world = make_fuzz_world({{setting_min_expires, "30"},
                                        {setting_max_expires, "360"},
                                        {setting_sub_expires, "3600"},
                                        {setting_reg_grace, "15"},
                                        {setting_max_regs, "2"}});
    fuzz_account = world.a40;
    memory_table(table_id::domains).set(world.domain, str("code_pickup"), str("*8"), db_write::none);
    drain_server_queue();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (fuzz_setup(), true);
    (void)ready;
    if (size > 4096) return 0;
    std::vector<str> fields = split(str(data, static_cast<int>(size)), '\n');
    fields.resize(6);
    registration_request_record r;
    r.call_id = str("fuzz-%d", format_arg_int(static_cast<int32_t>(size % 4)));
    r.from = fields[0];
    r.to = fields[1];
    r.event = fields[2];
    r.expiry = fields[3];
    r.contact = fields[4];
    r.instance = fields[5];
    r.transport = str("udp");
    int before = pbxsrv_queue_size();
    registration_request(r);
    if (pbxsrv_queue_size() != before + 1) abort();
    db_table& regs = memory_table(table_id::registrations);
    if (regs.count(str("tuser"), str(fuzz_account, 0), str("event"), str()) > 2) abort();
    drain_server_queue();
    return 0;
}
