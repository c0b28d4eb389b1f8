// The working directory of a start-up test case: a fresh directory named for
// the case, and the files below it read back whole so that a case can check
// that a step wrote (or did not write) them.  Shared by the test files of
// this folder, which link into one executable, so everything is inline.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

// The file's bytes; empty when it cannot be read.
inline std::string case_file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every regular file below the directory with its content.
inline void case_files_snapshot(const std::string& dir, std::map<std::string, std::string>& out) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = dir + "/" + name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            case_files_snapshot(path, out);
        else
            out[path] = case_file_text(path);
    }
    closedir(d);
}

// Notes the working directory in `home` and moves into a new, empty `dir`
// below it (a leftover of an earlier run is removed first).  Call with
// ASSERT_NO_FATAL_FAILURE.
inline void enter_fresh_case_directory(const std::string& dir, char (&home)[PATH_MAX]) {
    ASSERT_TRUE(getcwd(home, sizeof home));
    ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(chdir(dir.c_str()), 0);
}

// The settings elements that close the program's listening ports (HTTP,
// HTTPS, SIP over TLS, SNMP, TFTP, FTP, LDAP, LDAPS, device syslog and
// NTP), but those that `elements` sets itself; the SIP ports over UDP and
// TCP are the caller's.
inline std::string closed_port_settings(const std::string& elements) {
    std::string out;
    for (const char* p : {"ip_http_port", "ip_https_port", "ip_sip_tls_port", "ip_snmp_port", "ip_tftp_port",
                          "ip_ftp_port", "ip_ldap_port", "ip_ldaps_port", "ip_syslog_port", "ip_ntp_port"})
        if (elements.find(std::string("<") + p + ">") == std::string::npos)
            out += std::string("<") + p + "></" + p + ">";
    return out;
}
