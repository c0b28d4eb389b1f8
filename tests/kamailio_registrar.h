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

// A provider's request route on that configuration: requests in a dialog
// follow the recorded route (logged as "<method> relayed in the dialog"),
// REGISTERs are challenged and saved ("REGISTER saved <contact>"), CANCELs
// follow their INVITE, other methods but INVITE get 405, and a new INVITE
// goes through `invite` (Kamailio script that ends the request).
inline std::string kamailio_provider_route(const std::string& invite) {
    return R"(loadmodule "rr.so"
request_route {
    if (has_totag()) {
        if (loose_route()) {
            xlog("L_ERR", "$rm relayed in the dialog\n");
            t_relay();
        } else if (is_method("ACK")) {
            if (t_check_trans()) t_relay();
        } else {
            sl_send_reply("404", "Not Here");
        }
        exit;
    }
    if (is_method("REGISTER")) {
        if (!auth_check("$fd", "subscriber", "1")) {
            auth_challenge("$fd", "0");
            exit;
        }
        consume_credentials();
        if (!save("location")) sl_reply_error();
        xlog("L_ERR", "REGISTER saved $ct\n");
        exit;
    }
    if (is_method("CANCEL")) {
        if (t_check_trans()) t_relay();
        exit;
    }
    if (!is_method("INVITE")) {
        sl_send_reply("405", "Method Not Allowed");
        exit;
    }
)" + invite + "}\n";
}
