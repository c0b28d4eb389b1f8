// A small world for the tests of the call-detail records: the domain
// "sales" in a zone two hours east of GMT with the extensions 201 and 202
// (kind rows of their own), an agent group 300, the trunk "carrier" and a
// call object with its snapshot columns.  The wall clock is by hand; every
// test gets fresh tables and settings, and "anonymous" reads "Anonym" in
// the domain's language "de".
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "../accounts/account_fixture.h"
#include "../hand_clock.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "billing/mos_charts.h"
#include "calls/call_state_services.h"
#include "core/file.h"
#include "core/time_zone.h"
#include "db/row_file.h"
#include "db/schema.h"
#include "system/registry.h"

// 2024-03-07 12:05:09 UTC, 14:05:09 in the domain's zone.
constexpr uint64_t cdr_world_now_s = 1709813109;

struct cdr_world : testing::Test {
    int32_t domain = 0, a201 = 0, a202 = 0, group = 0, trunk = 0, call = 0;

    static str zone_file(const str&) {
        return str("<?xml version=\"1.0\"?><timezones><zone name=\"Test/East2\"><gmt_offset>7200</gmt_offset>"
                   "<dst_offset>0</dst_offset></zone></timezones>");
    }
    static str translate(const str& page, const str& item, const str& language) {
        return page == "usr_core_files" && item == "anonymous" && language == "de" ? str("Anonym") : str();
    }
    static str language(int32_t) { return str("de"); }

    void SetUp() override {
        db_row_file_hooks_to_install() = row_file_services();
        reset_mos_histories_for_test();
        reset_registry_for_test();
        init_settings();
        init_tables();
        set_time_zone_web_files(zone_file);
        set_time_zone_table_reader(table_cell);
        set_time_zone_account_domain(account_domain);
        set_time_zone_account_setting(get_account_setting);
        load_time_zones();
        hand_wall_ms = cdr_world_now_s * 1000;
        call_state_services& s = call_state_services_to_install();
        s.translate_text = translate;
        s.domain_language = language;
        create_domain({str("sales")});
        domain = find_domain_exact(str("sales"));
        memory_table(table_id::domains).set(domain, str("tz"), str("Test/East2"), db_write::none);
        a201 = account_world::extension(domain, "201");
        a202 = account_world::extension(domain, "202");
        group = create_user(domain, 0, {str("300")}, str("hunts"), true, false).to_int();
        db_table& trunks = memory_table(table_id::trunks);
        trunk = trunks.new_row(false);
        trunks.set(trunk, str("name"), str("carrier"), db_write::none);
        db_table& calls = memory_table(table_id::cobjs);
        call = calls.new_row(false);
        const std::pair<const char*, const char*> columns[] = {
            {"id", "call-1@pbx"},
            {"domain", "1"},
            {"from", "\"Alice\" <sip:201@sales>"},
            {"to", "<sip:4930123456@sales;user=phone>"},
            {"type", "extcall"},
            {"t0", "1709813000.250"},
            {"lang", "de"},
        };
        for (const auto& [column, value] : columns) calls.set(call, str(column), str(value), db_write::none);
        calls.set(call, str("domain"), str(domain, 0), db_write::none);
    }
    void TearDown() override {
        call_state_services_to_install() = call_state_services();
        db_row_file_hooks_to_install() = db_row_file_hooks();  // later cases keep their tables in memory
        hand_wall_ms = 0;
    }

    static void setting(int index, const char* value) { ctrl_write_registry(index, str(value), false); }
    static std::string text(const str& s) { return std::string(s.view()); }
};
