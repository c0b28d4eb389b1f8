// Kamailio as a provider's registrar in the trunk tests of several folders:
// the configuration up to its request route (UDP on one loopback port,
// registrar with usrloc in memory, digest through auth_db over db_text with
// plain passwords, tm, sl, xlog), to which each test adds the modules and
// the route of its own.  Shared by the test folders, so everything is
// inline.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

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

// The start of a request route: requests in a dialog follow the recorded
// route (logged as "<method> relayed in the dialog"), an ACK of a refused
// INVITE follows its transaction, anything else in a dialog gets 404.
inline std::string kamailio_dialog_route() {
    return R"(    if (has_totag()) {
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
)";
}

// A provider's request route on that configuration: requests in a dialog
// follow the recorded route (logged as "<method> relayed in the dialog"),
// REGISTERs are challenged and saved ("REGISTER saved <contact>"), CANCELs
// follow their INVITE, other methods but INVITE get 405, and a new INVITE
// goes through `invite` (Kamailio script that ends the request).
inline std::string kamailio_provider_route(const std::string& invite) {
    return R"(loadmodule "rr.so"
request_route {
)" + kamailio_dialog_route() +
           R"(    if (is_method("REGISTER")) {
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
)" + invite +
           "}\n";
}

// The provider's files in `dir` (made afresh): the db_text tables in
// dir/db with the subscribers of `subscribers` (lines "user:password",
// each in domain 127.0.0.1) and dir/kamailio.cfg listening on the port
// with `rest` after the common part.  The command line that runs it in the
// foreground there; empty when the files could not be written.
inline std::vector<std::string> write_kamailio_provider(const std::string& dir, int port,
                                                        const std::vector<std::string>& subscribers,
                                                        const std::string& rest) {
    if (std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "/db'").c_str()) != 0) return {};
    std::ofstream(dir + "/db/version") << "table_name(string) table_version(int) \nsubscriber:7\nlocation:9\n";
    std::ofstream table(dir + "/db/subscriber");
    table << "id(int,auto) username(string) domain(string) password(string) ha1(string) ha1b(string) \n";
    for (size_t i = 0; i < subscribers.size(); ++i) {
        const std::string& s = subscribers[i];
        const size_t colon = s.find(':');
        table << i + 1 << ":" << s.substr(0, colon) << ":127.0.0.1:" << s.substr(colon + 1) << ":x:x\n";
    }
    table.close();
    std::ofstream config(dir + "/kamailio.cfg");
    config << kamailio_registrar_config(port, dir + "/db", rest);
    config.close();
    if (!table.good() || !config.good()) return {};
    return {"kamailio", "-DD", "-E", "-f", dir + "/kamailio.cfg", "-Y", dir, "-w", dir, "-m", "32", "-M", "8"};
}
