// A domain "pbx.example" with agent groups, extensions, service flags and
// queued calls written as rows, on the hand clock, for the tests of the
// agent groups' queue core.  Extensions made here have their agent-cache
// entry refilled at once, so that no entry of an earlier case (ids are
// reused) survives into this one.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "../channel/poster_capture.h"
#include "../hand_clock.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "apps/acd/acd_agents.h"
#include "apps/service_flags/service_flag_schedules.h"
#include "calls/call_account_services.h"
#include "calls/call_callbacks.h"
#include "core/clock.h"
#include "db/schema.h"
#include "system/registry.h"

// 2026-12-15 22:00:00 UTC.
constexpr uint64_t acd_ten_pm_ms = 1797372000000;

// How often the text (a captured log) holds the needle.
inline int text_count(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// More account ids than any case here makes.
constexpr int32_t acd_reused_ids = 100;

struct acd_world : testing::Test {
    int32_t domain = 0;

    void SetUp() override {
        init_tables();
        use_hand_clock();
        hand_wall_ms = acd_ten_pm_ms;
        reset_registry_for_test();
        init_settings();
        install_accounts();
        call_account_services_to_install().srvflag_state = srvflag_state;
        poster_capture::install();
        set_call_object_callbacks_clearer(drop_all_call_object_callbacks);
        clear_call_object_callbacks();
        create_domain({str("pbx.example")});
        domain = find_domain_exact(str("pbx.example"));
        // The agent cache outlives the tables: refilling the ids an earlier
        // case used, while no account exists, drops their entries.
        for (int32_t id = 1; id <= acd_reused_ids; ++id) agent_acd_cache_fill(id);
    }
    void TearDown() override {
        clear_call_object_callbacks();
        poster_capture::drain();
        hand_wall_ms = 0;
    }

    int32_t account(const char* name, const char* kind, table_id table) {
        int32_t id = create_user(domain, 0, {str(name)}, str(kind), true, false).to_int();
        int32_t row = memory_table(table).new_row(false);
        memory_table(table_id::users).set(id, str("id"), str(row, 0), db_write::none);
        return id;
    }
    int32_t extension(const char* name) {
        int32_t id = account(name, "extensions", table_id::extensions);
        agent_acd_cache_fill(id);
        return id;
    }
    int32_t group(const char* name, const char* agents) {
        int32_t id = account(name, "acds", table_id::acds);
        set_group(id, "all_agents", agents);
        return id;
    }
    int32_t flag(const char* name, const char* state) {
        int32_t id = account(name, "srvflags", table_id::srvflags);
        set(table_id::srvflags, row_of(id), "state", state);
        return id;
    }
    static int32_t row_of(int32_t account) { return memory_table(table_id::users).get(account, str("id")).to_int(); }
    static void set(table_id table, int32_t row, const char* column, const std::string& value) {
        memory_table(table).set(row, str(column), str(value.c_str()), db_write::none);
    }
    static std::string get(table_id table, int32_t row, const char* column) {
        return std::string(memory_table(table).get(row, str(column)).view());
    }
    static void set_group(int32_t group, const char* column, const std::string& value) {
        set(table_id::acds, row_of(group), column, value);
    }
    static void set_extension(int32_t extension, const char* column, const std::string& value) {
        set(table_id::extensions, row_of(extension), column, value);
    }
    static void disable(int32_t account) { set(table_id::users, account, "disabled", "true"); }
    // A caller of the group in the queue state, entered at the time text.
    int32_t queued(int32_t group, const char* state, const std::string& entered = "") {
        int32_t call = memory_table(table_id::cobjs).new_row(false);
        set(table_id::cobjs, call, "type", "acd");
        set(table_id::cobjs, call, "domain", std::to_string(domain));
        set(table_id::cobjs, call, "iu", std::to_string(group));
        set(table_id::cobjs, call, "is", state);
        set(table_id::cobjs, call, "i7", entered);
        set(table_id::cobjs, call, "from", "<sip:0301234567@pbx.example>;tag=q");
        int32_t primary = leg(call, 0);
        set(table_id::cobjs, call, "leg", std::to_string(primary));
        return call;
    }
    // A leg of the call; of that extension when not 0.
    static int32_t leg(int32_t call, int32_t extension) {
        int32_t id = memory_table(table_id::legs).new_row(false);
        set(table_id::legs, id, "ref", std::to_string(call));
        set(table_id::legs, id, "id", std::to_string(500 + id));
        if (extension != 0) set(table_id::legs, id, "ext", std::to_string(extension));
        return id;
    }
    // A call of the extension outside any group.
    int32_t busy(int32_t extension) {
        int32_t call = memory_table(table_id::cobjs).new_row(false);
        set(table_id::cobjs, call, "type", "extension");
        set(table_id::cobjs, call, "domain", std::to_string(domain));
        leg(call, extension);
        return call;
    }
    // A phone of the extension registered without expiry.
    static void registered(int32_t extension) {
        int32_t row = memory_table(table_id::registrations).new_row(false);
        set(table_id::registrations, row, "tuser", std::to_string(extension));
        set(table_id::registrations, row, "contact", "<sip:phone@127.0.0.1:5099>");
    }
    // The agent's last call ended `seconds` ago.
    static void ended_ago(int32_t extension, int64_t seconds) {
        set_extension(extension, "avail",
                      std::string(u64_to_hex(clock_ns() - static_cast<uint64_t>(seconds) * 1000000000).view()));
    }
};
