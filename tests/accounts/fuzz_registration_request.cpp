// Fuzz target for the control half's decision on a forwarded binding: the
// From, To, event, expiry, contact and instance texts come from the phone.
// Input: those six texts separated by line feeds.  Beyond not crashing:
// every request gets exactly one answer, and an account never holds more
// bindings than max_regs allows.
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/registration_rows.h"
#include "accounts/user_creation.h"
#include "channel/queues.h"
#include "core/format.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

int32_t fuzz_account = 0;

void fuzz_setup() {
    init_tables();
    reset_registry_for_test();
    const std::pair<int, const char*> defaults[] = {{setting_min_expires, "30"}, {setting_max_expires, "360"},
                                                    {setting_sub_expires, "3600"}, {setting_reg_grace, "15"},
                                                    {setting_max_regs, "2"}};
    for (const auto& [setting, value] : defaults) ctrl_write_registry(setting, str(value), false);
    create_domain({str("pbx.example")});
    int32_t domain = find_domain_exact(str("pbx.example"));
    fuzz_account = create_user(domain, 0, {str("40")}, str("extensions"), true, false).to_int();
    create_user(domain, 0, {str("41")}, str("extensions"), true, false);
    memory_table(table_id::domains).set(domain, str("code_pickup"), str("*8"), db_write::none);
    pbxsrv_flush();
    pbxsrv_soap();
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
    pbxsrv_flush();
    pbxsrv_soap();
    return 0;
}
