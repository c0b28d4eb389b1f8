// The working directory of the agent-group records benchmark
// (bench/acd_records.py): the settings of a web benchmark, the domain
// "pbx.test" with extension 40 (web password PASSWORD), the system
// administrator "bench" (password PASSWORD), agent group 500 with agent 40,
// and COUNT records of the group's calls ("cdri"), each with its call
// record ("cdr"); every hundredth call is hidden.  The records spread over
// the last 30 days, the newest last; 40 took four calls of five, the rest
// left the queue unanswered.
//
//   calvorn_bench_acd_records DIR HTTP_PORT HTTPS_PORT CPU_MASK COUNT PASSWORD
//
// DIR must not exist yet: the tool refuses to write into an installation.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "bench/tools/working_directory.h"
#include "core/clock.h"
#include "core/date_text.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: calvorn_bench_acd_records DIR HTTP_PORT HTTPS_PORT CPU_MASK COUNT PASSWORD\n");
    return 2;
}

int32_t write_group(int32_t domain) {
    const int32_t group = create_user(domain, 0, {str("500")}, str("acds"), true, false).to_int();
    db_table& acds = memory_table(table_id::acds);
    const int32_t row = acds.new_row(false);
    acds.set(row, str("display"), str("Sales"), db_write::none);
    acds.set(row, str("all_agents"), str("40"), db_write::notify);
    memory_table(table_id::users).set(group, str("id"), str(row, 0), db_write::notify);
    return group;
}

void write_records(int32_t domain, int32_t group, int32_t agent, int count) {
    disk_table& records = disk_table_of(table_id::cdri);
    disk_table& calls = disk_table_of(table_id::cdr);
    const uint64_t first = now_ms() / 1000 - 30 * 86400;
    for (int n = 0; n < count; ++n) {
        const uint64_t start = first + static_cast<uint64_t>(n) * 30 * 86400 / count;
        const str cid("bench-%d@pbx.test", format_arg_int(n));
        const bool answered = n % 5 != 0;
        const int32_t record = records.new_row(false);
        records.set(record, str("cid"), cid, false);
        records.set(record, str("u"), str(group, 0), false);
        records.set(record, str("e"), answered ? str(agent, 0) : str(), false);
        records.set(record, str("f"),
                    str("\"Caller %d\" <sip:+4930%06d@pbx.test>", format_arg_int(n % 97), format_arg_int(n)), false);
        records.set(record, str("t"), str("500"), false);
        records.set(record, str("s"), str("%d.250", format_arg_long(static_cast<int64_t>(start))), false);
        records.set(record, str("ds"), format_local_date(static_cast<uint32_t>(start), str()), false);
        records.set(record, str("di"), str("1200"), false);
        records.set(record, str("dr"), str("%d", format_arg_int(2000 + n % 7 * 500)), false);
        records.set(record, str("dt"), answered ? str("%d", format_arg_int(30000 + n % 11 * 7000)) : str(), false);
        records.set(record, str("dh"), str("0"), false);
        records.set(record, str("dl"), answered ? str("%d", format_arg_int(n % 13 * 1000)) : str(), false);
        records.set(record, str("r"), answered ? str() : str("hw"), false);
        records.write_row(record);
        const int32_t call = calls.new_row(false);
        calls.set(call, str("i"), cid, false);
        calls.set(call, str("d"), str(domain, 0), false);
        calls.set(call, str("r"), str("0.%02d", format_arg_int(n % 100)), false);
        calls.set(call, str("n"), str(n % 100 == 50 ? "true" : ""), false);
        calls.write_row(call);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) return usage();
    for (int i = 2; i < 6; ++i)
        if (std::atoi(argv[i]) <= 0) return usage();
    if (!enter_new_working_directory(argv[1])) return 1;
    write_web_settings(argv[2], argv[3], argv[4]);
    init_settings();
    init_tables();
    create_domain({str("pbx.test")});
    const int32_t domain = find_domain_exact(str("pbx.test"));
    if (domain <= 0 || !write_numbered_extensions(domain, 40, 1, "password")) return 1;
    const int32_t agent = find_account(domain, str("40"));
    memory_table(table_id::extensions)
        .set(memory_table(table_id::users).get(agent, str("id")).to_int(), str("web_pass"), str(argv[6]),
             db_write::notify);
    db_table& admins = memory_table(table_id::admins);
    const int32_t admin = admins.new_row(false);
    admins.set(admin, str("name"), str("bench"), db_write::none);
    admins.set(admin, str("password"), str(argv[6]), db_write::notify);
    trust_loopback();
    write_records(domain, write_group(domain), agent, std::atoi(argv[5]));
    return 0;
}
