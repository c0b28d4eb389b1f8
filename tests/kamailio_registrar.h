// Kamailio as a provider's registrar in the trunk tests of several folders:
// the configuration up to its request route (UDP on one loopback port,
// registrar with usrloc in memory, digest through auth_db over db_text with
// plain passwords, tm, sl, xlog), to which each test adds the modules and
// the route of its own.  Shared by the test folders, so everything is
// inline.
#pragma once

#include <string>

// The configuration listening on 127.0.0.1:`port` with its db_text tables
// in the directory `db`, followed by `rest` (further modules and the
// request route).
inline std::string kamailio_registrar_config(int port, const std::string& db, const std::string& rest) {
    return R"(#!KAMAILIO
debug=1
log_stderror=yes
children=1
auto_aliases=no
disable_tcp=yes
listen=udp:127.0.0.1:)" + std::to_string(port) +
           R"(
mpath="/usr/lib/x86_64-linux-gnu/kamailio/modules/"
loadmodule "sl.so"
loadmodule "tm.so"
loadmodule "pv.so"
loadmodule "xlog.so"
loadmodule "textops.so"
loadmodule "siputils.so"
loadmodule "usrloc.so"
loadmodule "registrar.so"
loadmodule "db_text.so"
loadmodule "auth.so"
loadmodule "auth_db.so"
modparam("usrloc", "db_mode", 0)
modparam("auth_db", "db_url", "text://)" +
           db + R"(")
modparam("auth_db", "calculate_ha1", 1)
modparam("auth_db", "password_column", "password")
modparam("auth_db", "load_credentials", "")
)" + rest;
}
