// What the benchmarks' working-directory tools share: entering the new
// directory with the tables' row files wired, the settings of a web
// benchmark, the numbered extensions with a password of "pw" and their
// number, and the loopback address on the access list (a benchmark's
// client sends faster than a phone, which the automatic blacklisting would
// otherwise punish).  Rows are written through the table layer into the
// row files the server loads at start.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "accounts/user_creation.h"
#include "app/wiring.h"
#include "core/format.h"
#include "db/row_file.h"
#include "db/schema.h"
#include "system/registry.h"

// Makes DIR (which must not exist yet: the tools never write into an
// installation), enters it and wires the program with the row files of
// "pbx.xml"; false, with the reason printed, when it cannot.
inline bool enter_new_working_directory(const std::string& dir) {
    if (mkdir(dir.c_str(), 0755) != 0 || chdir(dir.c_str()) != 0) {
        std::perror(dir.c_str());
        return false;
    }
    settings_file_name = str("pbx.xml");
    install_wiring();
    db_row_file_hooks_to_install() = row_file_services();
    return true;
}

// Extensions FIRST to FIRST+COUNT-1 of the domain, each with "pw" and its
// number in the password column (`password`, `ldap_pass` or `web_pass`);
// false, with the number printed, when one was not made.
inline bool write_numbered_extensions(int32_t domain, int first, int count, const char* column) {
    db_table& extensions = memory_table(table_id::extensions);
    db_table& users = memory_table(table_id::users);
    for (int n = first; n < first + count; ++n) {
        int32_t account =
            create_user(domain, 0, {str("%d", format_arg_int(n))}, str("extensions"), true, false).to_int();
        if (account <= 0) {
            std::fprintf(stderr, "extension %d was not made\n", n);
            return false;
        }
        int32_t row = extensions.new_row(false);
        extensions.set(row, str(column), str("pw%d", format_arg_int(n)), db_write::notify);
        users.set(account, str("id"), str(row, 0), db_write::notify);
    }
    return true;
}

// The settings file of a web benchmark: every listener off but the two web
// ports, the CPU mask; the server adds the defaults of the rest.
inline void write_web_settings(const std::string& http, const std::string& https, const std::string& mask) {
    std::ofstream settings("pbx.xml", std::ios::binary);
    settings << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<pbx-config>";
    for (const char* off : {"ip_sip_udp_port", "ip_sip_tcp_port", "ip_sip_tls_port", "ip_snmp_port", "ip_tftp_port",
                            "ip_ftp_port", "ip_ldap_port", "ip_ldaps_port", "ip_syslog_port", "ip_ntp_port"})
        settings << "<" << off << "></" << off << ">";
    settings << "<ip_http_port>" << http << "</ip_http_port><ip_https_port>" << https
             << "</ip_https_port><ip_dhcp_monitor>0</ip_dhcp_monitor>";
    settings << "<affinity_mask>" << mask << "</affinity_mask></pbx-config>";
}

inline void trust_loopback() {
    db_table& access = memory_table(table_id::accesslist);
    int32_t row = access.new_row(false);
    access.set(row, str("adr"), str("127.0.0.1"), db_write::none);
    access.set(row, str("mask"), str("32"), db_write::none);
    access.set(row, str("type"), str("true"), db_write::notify);
}
