// The memory statistics report: valid JSON (read by python3, which keeps
// duplicate keys in order), its members in their fixed order, the values
// read here, and the slots that higher subsystems fill.
#include "system/memory_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../run_command.h"
#include "core/file.h"
#include "db/schema.h"
#include "net/ip_adr.h"
#include "system/device_syslog.h"

namespace {
std::string meminfo_text(const str& s) { return std::string(s.view()); }

// "key=value" per member in document order, values of objects as "{}"
// when empty and "obj" otherwise, one line.
std::string members_of_report() {
    write_file(get_meminfo(), str("meminfo.json"));
    return run_command(
        "python3 -c \"import json\n"
        "d=json.load(open('meminfo.json'),object_pairs_hook=list)\n"
        "print(' '.join(k+'='+(('{}' if not v else 'obj') if isinstance(v,list) else str(v)) for k,v in d))\"");
}

const char* const meminfo_expected_keys[] = {
    "call_port_index", "ip_adr_cache", "reg_ins", "ipadr2regs", "confmixs", "srvtrunks", "log_entries", "srv_queue",
    "publishers", "moh_rtps", "tls_sessions", "ringtone_entries", "pnp_entries", "pnp_user_agent", "ctrl_queue",
    "sessions", "web_requests", "current_ajax_acd_agents", "current_ajax_acd_calls", "authentication_failures",
    "authentication_list", "sip_thread_queue", "rtp_thread_queue", "http_thread_queue", "callback_objects",
    "timeout_objects", "domains", "domain_alias", "users", "user_alias", "extensions", "attendants",
    "auto_callbacks", "callingcards", "hunts", "hoots", "srvflags", "ivrnodes", "acds", "conferences", "schedules",
    "wipers", "registrations", "regidx", "dial_plan", "dial_plan_entry", "calls", "legs", "trunk_cdr", "ext_cdr",
    "ivr_cdr", "messages", "adrbook", "trunks", "colines", "mohs", "pnp_parms", "csta_sessions", "cobjs", "legs",
    "cells", "auto_callbacks", "regidx", "csta", "sbc", "acd", "actionurl", "attendant", "caller", "ctd", "dialog",
    "extcall", "webs", "script", "blf", "mailbox", "registration", "api", "syslog", "rsa", "pnp",
};

// What the report reads as a new process has it: empty tables, no syslog
// user, no source of the members a case fills by hand.
void fresh_report() {
    init_tables();
    reset_device_syslog_for_test();
    set_meminfo_source(meminfo_member::publishers, nullptr);
    set_meminfo_source(meminfo_member::blf, nullptr);
}
}  // namespace

TEST(memory_report, one_line_of_json_with_every_member_in_order) {
    fresh_report();
    str report = get_meminfo();
    std::string raw = meminfo_text(report);
    EXPECT_EQ(raw.rfind("{\"call_port_index\":", 0), 0u) << raw.substr(0, 40);
    EXPECT_EQ(raw.substr(raw.size() - 9), "\"pnp\":{}}");
    EXPECT_EQ(raw.find(' '), std::string::npos);
    EXPECT_EQ(raw.find('\n'), std::string::npos);

    std::string members = members_of_report();
    std::string keys;
    size_t at = 0;
    int count = 0;
    while (at < members.size() && members[at] != '\n') {
        size_t eq = members.find('=', at);
        size_t end = members.find_first_of(" \n", eq);
        keys += members.substr(at, eq - at) + " ";
        at = end + 1;
        ++count;
    }
    std::string expected;
    for (const char* k : meminfo_expected_keys) expected += std::string(k) + " ";
    EXPECT_EQ(count, 81);
    EXPECT_EQ(keys, expected);
    // The tables' statistics objects first, the plain row counts later.
    EXPECT_NE(members.find(" legs=obj "), std::string::npos) << members;
    EXPECT_NE(members.find(" cobjs=0 legs=0 cells=0 auto_callbacks=0 regidx=0 "), std::string::npos) << members;
    EXPECT_NE(members.find(" syslog={} "), std::string::npos) << members;
}

TEST(memory_report, table_statistics_and_counters_read_here) {
    fresh_report();
    db_table& legs = memory_table(table_id::legs);
    legs.new_row(false);
    legs.new_row(false);
    device_syslog_add_id(4, parse_ip_address(str("192.0.2.9")));
    std::string raw = meminfo_text(get_meminfo());
    EXPECT_NE(raw.find(",\"legs\":2,"), std::string::npos) << raw;
    EXPECT_NE(raw.find(",\"legs\":{\"idx\":3,\"size\":2,"), std::string::npos) << raw;
    EXPECT_NE(raw.find("\"trunk_cdr\":{\"idx\":"), std::string::npos) << raw;
    EXPECT_NE(raw.find("\"csta_sessions\":{\"idx\":"), std::string::npos) << raw;
    EXPECT_NE(raw.find("\"syslog\":{\"users\":1}"), std::string::npos) << raw;
}

TEST(memory_report, slots_filled_by_their_owners) {
    fresh_report();
    EXPECT_STREQ(meminfo_slot_owner(meminfo_member::publishers), "message channel");
    EXPECT_STREQ(meminfo_slot_owner(meminfo_member::log_entries), "");
    EXPECT_FALSE(meminfo_source_installed(meminfo_member::publishers));
    set_meminfo_source(meminfo_member::publishers, [] { return str("17"); });
    set_meminfo_source(meminfo_member::blf, [] { return str("{\"watchers\":2}"); });
    // A member read here takes no source.
    set_meminfo_source(meminfo_member::log_entries, [] { return str("99"); });
    EXPECT_TRUE(meminfo_source_installed(meminfo_member::publishers));
    EXPECT_FALSE(meminfo_source_installed(meminfo_member::log_entries));
    std::string raw = meminfo_text(get_meminfo());
    EXPECT_NE(raw.find("\"publishers\":17,"), std::string::npos) << raw;
    EXPECT_NE(raw.find("\"blf\":{\"watchers\":2},"), std::string::npos) << raw;
    EXPECT_NE(raw.find("\"log_entries\":0,"), std::string::npos) << raw;
}
