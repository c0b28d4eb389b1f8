// The working directory of the REGISTER benchmark (bench/register_rate.py):
// a settings file that opens SIP over UDP on one loopback port and nothing
// else and keeps the process on the CPUs of a mask, a domain with numbered extensions whose SIP passwords are "pw" and
// the extension's number, and the loopback address on the access list (the
// benchmark's client sends faster than a phone and from no list, which the
// automatic blacklisting would otherwise punish).  Rows are written through
// the table layer into the row files the server loads at start.  With
// TRUNKS, the domain also gets that many gateway trunks (bench/
// trunk_identification_rate.py), trunk n (from 0) known by the address
// 127.1.n/200.n%200+1 alone; their calls go to no account, and the INVITE
// flood and overload guards are off.  With PROVIDER (ADDRESS:PORT; empty
// for none), the domain also gets the gateway trunk "provider" there, and a
// default dial plan that sends every number out through it (bench/
// trunk_call_rate.py).  CDR_TARGETS becomes the domain's list of CDR
// targets (bench/call_records_rate.py).  PAGING_GROUP names a paging
// group whose members are all the extensions but FIRST (bench/
// paging_rate.py).
//
//   calvorn_bench_accounts DIR DOMAIN FIRST COUNT PORT CPU_MASK [TRUNKS [PROVIDER [CDR_TARGETS [PAGING_GROUP]]]]
//
// DIR must not exist yet: the tool refuses to write into an installation.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "bench/tools/working_directory.h"
#include "core/format.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: calvorn_bench_accounts DIR DOMAIN FIRST COUNT PORT CPU_MASK [TRUNKS [PROVIDER [CDR_TARGETS "
                 "[PAGING_GROUP]]]]\n");
    return 2;
}

// The settings file: every listener off but SIP over UDP on the port, the
// CPU mask, and `extra` settings elements; the server adds the defaults of
// the rest.
void write_settings(const std::string& port, const std::string& mask, const std::string& extra) {
    std::ofstream settings("pbx.xml", std::ios::binary);
    settings << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<pbx-config>";
    for (const char* off :
         {"ip_http_port", "ip_https_port", "ip_sip_tcp_port", "ip_sip_tls_port", "ip_snmp_port", "ip_tftp_port",
          "ip_ftp_port", "ip_ldap_port", "ip_ldaps_port", "ip_syslog_port", "ip_ntp_port"})
        settings << "<" << off << "></" << off << ">";
    settings << "<ip_sip_udp_port>" << port << "</ip_sip_udp_port><ip_dhcp_monitor>0</ip_dhcp_monitor>";
    settings << "<affinity_mask>" << mask << "</affinity_mask>" << extra << "</pbx-config>";
}

// The gateway trunks of the identification benchmark.
void write_trunks(int32_t domain, int count) {
    db_table& trunks = memory_table(table_id::trunks);
    for (int n = 0; n < count; ++n) {
        const str address("127.1.%d.%d", format_arg_int(n / 200), format_arg_int(n % 200 + 1));
        const int32_t row = trunks.new_row(false);
        trunks.set(row, str("name"), str("gateway%d", format_arg_int(n)), db_write::none);
        trunks.set(row, str("type"), str("gateway"), db_write::none);
        trunks.set(row, str("domain"), str(domain, 0), db_write::none);
        trunks.set(row, str("reg_registrar"), address, db_write::none);
        trunks.set(row, str("aadr"), address, db_write::none);
        trunks.set(row, str("dial_extension"), str("nobody"), db_write::silent);
    }
}

// The provider's gateway trunk and the domain's default plan: every
// number, as dialled, out through it.
void write_provider_trunk(int32_t domain, const char* provider) {
    db_table& trunks = memory_table(table_id::trunks);
    const int32_t trunk = trunks.new_row(false);
    trunks.set(trunk, str("name"), str("provider"), db_write::none);
    trunks.set(trunk, str("type"), str("gateway"), db_write::none);
    trunks.set(trunk, str("domain"), str(domain, 0), db_write::none);
    trunks.set(trunk, str("reg_registrar"), str(provider), db_write::notify);
    db_table& plans = memory_table(table_id::dial_plan);
    const int32_t plan = plans.new_row(false);
    plans.set(plan, str("name"), str("outside"), db_write::none);
    plans.set(plan, str("domain"), str(domain, 0), db_write::notify);
    db_table& rules = memory_table(table_id::dial_plan_entry);
    const int32_t rule = rules.new_row(false);
    rules.set(rule, str("id"), str(plan, 0), db_write::none);
    rules.set(rule, str("preference"), str("10"), db_write::none);
    rules.set(rule, str("trunk"), str(trunk, 0), db_write::none);
    rules.set(rule, str("pattern"), str("*"), db_write::none);
    rules.set(rule, str("replacement"), str(), db_write::notify);
    memory_table(table_id::domains).set(domain, str("default_dialplan"), str(plan, 0), db_write::notify);
}

// The paging group of that name whose members are the extensions from
// `first` to `last`.
void write_paging_group(int32_t domain, const char* name, int first, int last) {
    const int32_t group = create_user(domain, 0, {str(name)}, str("hoots"), true, false).to_int();
    str members;
    for (int n = first; n <= last; ++n)
        members =
            members.empty() ? str("%d", format_arg_int(n)) : str("%s %d", format_arg_str(members), format_arg_int(n));
    db_table& hoots = memory_table(table_id::hoots);
    const int32_t row = hoots.new_row(false);
    hoots.set(row, str("ext"), members, db_write::notify);
    memory_table(table_id::users).set(group, str("id"), str(row, 0), db_write::notify);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7 || argc > 11) return usage();
    std::string dir = argv[1];
    int first = std::atoi(argv[3]);
    int count = std::atoi(argv[4]);
    const int trunk_count = argc >= 8 ? std::atoi(argv[7]) : 0;
    if (first <= 0 || count <= 0 || count > 100000 || std::atoi(argv[5]) <= 0 || std::atoi(argv[6]) <= 0 ||
        trunk_count < 0 || trunk_count > 40000)
        return usage();
    if (!enter_new_working_directory(dir)) return 1;
    // The identification benchmark's INVITEs come from one trunk address
    // far faster than a trunk's calls: the guards against INVITE floods
    // and overload stay off there.
    write_settings(argv[5], argv[6],
                   trunk_count > 0 ? "<max_udp_invite>0</max_udp_invite><performance_limit></performance_limit>" : "");
    init_settings();
    init_tables();
    create_domain({str(argv[2])});
    int32_t domain = find_domain_exact(str(argv[2]));
    if (domain <= 0) {
        std::fprintf(stderr, "the domain was not made\n");
        return 1;
    }
    if (!write_numbered_extensions(domain, first, count, "password")) return 1;
    write_trunks(domain, trunk_count);
    if (argc >= 9 && argv[8][0] != '\0') write_provider_trunk(domain, argv[8]);
    if (argc >= 10) memory_table(table_id::domains).set(domain, str("cdr_adr"), str(argv[9]), db_write::notify);
    if (argc == 11) write_paging_group(domain, argv[10], first + 1, first + count - 1);
    trust_loopback();
    return 0;
}
