// Fuzz target for the CSV account import and update: the first byte
// chooses the operation, the rest is the CSV text, run with a domain
// administrator's session of "pbx.example" beside a second domain with an
// extension.  Beyond not crashing: no line moves an account of the
// domain into another domain or writes the other domain's accounts, and
// the accounts a text created are removed again, so that every input
// starts from the same world.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "accounts/account_lookup.h"
#include "accounts/account_deletion.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "channel/queues.h"
#include "core/named_mutex.h"
#include "db/schema.h"
#include "system/registry.h"
#include "tests/fuzz_scratch.h"
#include "web/classic/account_csv.h"
#include "web/http/web_sessions.h"

namespace {
int32_t domain = 0, other = 0, foreign = 0, last_base_account = 0;

void drain() {
    for (int i = 0; i < 20 && pbxsrv_queue_size() != 0; ++i) {
        pbxsrv_flush();
        pbxsrv_soap();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        enter_fuzz_scratch("account_csv");
        init_settings();
        init_tables();
        create_domain({str("pbx.example")});
        create_domain({str("other.example")});
        domain = find_domain_exact(str("pbx.example"));
        other = find_domain_exact(str("other.example"));
        create_user(domain, 0, {str("40")}, str("extensions"), true, false);
        foreign = create_user(other, 0, {str("41")}, str("extensions"), true, false).to_int();
        int32_t row = memory_table(table_id::extensions).new_row(false);
        memory_table(table_id::users).set(foreign, str("id"), str(row, 0), db_write::none);
        last_base_account = memory_table(table_id::users).last();
        drain();
        return true;
    }();
    (void)ready;
    if (size < 1 || size > 16384) return 0;
    http_session session;
    session.level = session_level_domain_admin;
    session.properties[str("domain")] = str(domain, 0);
    str text(data + 1, static_cast<int>(size - 1));
    ctrl_run_mutex.lock("fuzz_account_csv", 1);
    int32_t made = 0;
    if (data[0] & 1) update_accounts_from_csv(text, session);
    else create_accounts_from_csv(text, session, made);
    db_table& users = memory_table(table_id::users);
    if (!(users.get(foreign, str("domain")) == str(other, 0)) || !(users.get(foreign, str("id")).to_int() > 0)) abort();
    for (int32_t account : users.select(str("domain"), str(other, 0)))
        if (account != foreign) abort();
    std::vector<int32_t> created;
    for (int32_t account = users.next(last_base_account); account > 0; account = users.next(account))
        created.push_back(account);
    for (int32_t account : created) {
        if (!(users.get(account, str("domain")) == str(domain, 0))) abort();
        delete_user(account);
    }
    ctrl_run_mutex.unlock("fuzz_account_csv", 2);
    drain();
    return 0;
}
