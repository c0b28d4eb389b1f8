// The working directory of the REGISTER benchmark (bench/register_rate.py):
// a settings file that opens SIP over UDP on one loopback port and nothing
// else and keeps the process on the CPUs of a mask, a domain with numbered extensions whose SIP passwords are "pw" and
// the extension's number, and the loopback address on the access list (the
// benchmark's client sends faster than a phone and from no list, which the
// automatic blacklisting would otherwise punish).  Rows are written through
// the table layer into the row files the server loads at start.
//
//   calvorn_bench_accounts DIR DOMAIN FIRST COUNT PORT CPU_MASK
//
// DIR must not exist yet: the tool refuses to write into an installation.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "app/wiring.h"
#include "core/format.h"
#include "db/row_file.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: calvorn_bench_accounts DIR DOMAIN FIRST COUNT PORT CPU_MASK\n");
    return 2;
}

// The settings file: every listener off but SIP over UDP on the port, the
// CPU mask; the server adds the defaults of the rest.
void write_settings(const std::string& port, const std::string& mask) {
    std::ofstream settings("pbx.xml", std::ios::binary);
    settings << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<pbx-config>";
    for (const char* off : {"ip_http_port", "ip_https_port", "ip_sip_tcp_port", "ip_sip_tls_port", "ip_snmp_port",
                            "ip_tftp_port", "ip_ftp_port", "ip_ldap_port", "ip_ldaps_port", "ip_syslog_port",
                            "ip_ntp_port"})
        settings << "<" << off << "></" << off << ">";
    settings << "<ip_sip_udp_port>" << port << "</ip_sip_udp_port><ip_dhcp_monitor>0</ip_dhcp_monitor>";
    settings << "<affinity_mask>" << mask << "</affinity_mask></pbx-config>";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) return usage();
    std::string dir = argv[1];
    int first = std::atoi(argv[3]);
    int count = std::atoi(argv[4]);
    if (first <= 0 || count <= 0 || count > 100000 || std::atoi(argv[5]) <= 0 || std::atoi(argv[6]) <= 0)
        return usage();
    if (mkdir(dir.c_str(), 0755) != 0 || chdir(dir.c_str()) != 0) {
        std::perror(dir.c_str());
        return 1;
    }
    settings_file_name = str("pbx.xml");
    install_wiring();
    db_row_file_hooks_to_install() = row_file_services();
    write_settings(argv[5], argv[6]);
    init_settings();
    init_tables();
    create_domain({str(argv[2])});
    int32_t domain = find_domain_exact(str(argv[2]));
    if (domain <= 0) {
        std::fprintf(stderr, "the domain was not made\n");
        return 1;
    }
    db_table& extensions = memory_table(table_id::extensions);
    db_table& users = memory_table(table_id::users);
    for (int n = first; n < first + count; ++n) {
        str name("%d", format_arg_int(n));
        int32_t account = create_user(domain, 0, {name}, str("extensions"), true, false).to_int();
        if (account <= 0) {
            std::fprintf(stderr, "extension %d was not made\n", n);
            return 1;
        }
        int32_t row = extensions.new_row(false);
        extensions.set(row, str("password"), str("pw%d", format_arg_int(n)), db_write::notify);
        users.set(account, str("id"), str(row, 0), db_write::notify);
    }
    db_table& access = memory_table(table_id::accesslist);
    int32_t row = access.new_row(false);
    access.set(row, str("adr"), str("127.0.0.1"), db_write::none);
    access.set(row, str("mask"), str("32"), db_write::none);
    access.set(row, str("type"), str("true"), db_write::notify);
    return 0;
}
