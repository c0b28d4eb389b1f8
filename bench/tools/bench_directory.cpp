// The working directory of the directory benchmarks (bench/ldap_search.py,
// bench/adrbook_list.py): a settings file that opens only one listener on
// one loopback port (plain LDAP, or with "web" plain HTTP) and keeps the
// process on the CPUs of a mask, a domain with numbered extensions whose
// LDAP (or web) passwords are "pw" and the extension's number, the
// address-book rows of the domain read from a file (one "FIRST<TAB>LAST<TAB>
// NUMBER" line each), and the loopback address on the access list.
//
//   calvorn_bench_directory DIR DOMAIN FIRST COUNT ROWS_FILE PORT CPU_MASK [web]
//
// DIR must not exist yet: the tool refuses to write into an installation.

#include <climits>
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
    std::fprintf(stderr, "usage: calvorn_bench_directory DIR DOMAIN FIRST COUNT ROWS_FILE PORT CPU_MASK [web]\n");
    return 2;
}

void write_settings(const char* listener, const std::string& port, const std::string& mask) {
    std::ofstream settings("pbx.xml", std::ios::binary);
    settings << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<pbx-config>";
    for (const char* off :
         {"ip_http_port", "ip_https_port", "ip_sip_udp_port", "ip_sip_tcp_port", "ip_sip_tls_port", "ip_snmp_port",
          "ip_tftp_port", "ip_ftp_port", "ip_ldap_port", "ip_ldaps_port", "ip_syslog_port", "ip_ntp_port"})
        if (std::string(off) != listener) settings << "<" << off << "></" << off << ">";
    settings << "<" << listener << ">" << port << "</" << listener << "><ip_dhcp_monitor>0</ip_dhcp_monitor>";
    settings << "<affinity_mask>" << mask << "</affinity_mask></pbx-config>";
}

str text(const std::string& s) { return str(s.data(), static_cast<int>(s.size())); }

// The domain's address book from the rows file; false when it cannot be read.
bool write_book(int32_t domain, const char* path) {
    std::ifstream in(path);
    if (!in) return false;
    db_table& book = memory_table(table_id::adrbook);
    std::string line;
    while (std::getline(in, line)) {
        size_t a = line.find('\t'), b = line.find('\t', a + 1);
        if (a == std::string::npos || b == std::string::npos) return false;
        const int32_t row = book.new_row(false);
        book.set(row, str("domain"), str(domain, 0), db_write::none);
        book.set(row, str("first"), text(line.substr(0, a)), db_write::none);
        book.set(row, str("name"), text(line.substr(a + 1, b - a - 1)), db_write::none);
        book.set(row, str("number"), text(line.substr(b + 1)), db_write::notify);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool web = argc == 9 && std::string(argv[8]) == "web";
    if (argc != 8 && !web) return usage();
    std::string dir = argv[1];
    int first = std::atoi(argv[3]);
    int count = std::atoi(argv[4]);
    if (first <= 0 || count <= 0 || count > 100000 || std::atoi(argv[6]) <= 0 || std::atoi(argv[7]) <= 0)
        return usage();
    char rows[PATH_MAX];
    if (!realpath(argv[5], rows)) {
        std::perror(argv[5]);
        return 1;
    }
    if (!enter_new_working_directory(dir)) return 1;
    write_settings(web ? "ip_http_port" : "ip_ldap_port", argv[6], argv[7]);
    init_settings();
    init_tables();
    create_domain({str(argv[2])});
    int32_t domain = find_domain_exact(str(argv[2]));
    if (domain <= 0) {
        std::fprintf(stderr, "the domain was not made\n");
        return 1;
    }
    if (!write_numbered_extensions(domain, first, count, web ? "web_pass" : "ldap_pass")) return 1;
    if (!write_book(domain, rows)) {
        std::fprintf(stderr, "%s: not a rows file\n", rows);
        return 1;
    }
    trust_loopback();
    return 0;
}
