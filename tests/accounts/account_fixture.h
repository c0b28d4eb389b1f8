// A small account world for the tests of the account writers: the domain
// "pbx.example" with extensions 40 and 41 (kind rows of their own), the
// auto attendant 60 and a second domain "other.example" with extension 40.
// Every test gets fresh tables, settings and neighbour slots.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "../hand_clock.h"
#include "accounts/account_change_services.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "channel/queues.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "system/registry.h"

struct account_world : testing::Test {
    int32_t domain = 0, other = 0, a40 = 0, a41 = 0, attendant = 0, o40 = 0;

    // A new row of the memory table, or of the disk table, with the cells.
    static str cell(const std::string& value) { return str(value.data(), static_cast<int>(value.size())); }
    static int32_t row(table_id t, std::initializer_list<std::pair<const char*, std::string>> cells) {
        db_table& table = memory_table(t);
        int32_t id = table.new_row(false);
        for (const auto& [column, value] : cells) table.set(id, str(column), cell(value), db_write::none);
        return id;
    }
    static int32_t disk_row(table_id t, std::initializer_list<std::pair<const char*, std::string>> cells) {
        disk_table& table = disk_table_of(t);
        int32_t id = table.new_row(false);
        for (const auto& [column, value] : cells) table.set(id, str(column), cell(value), false);
        return id;
    }

    static int32_t extension(int32_t in, const char* name) {
        int32_t account = create_user(in, 0, {str(name)}, str("extensions"), true, false).to_int();
        int32_t row = memory_table(table_id::extensions).new_row(false);
        memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::none);
        return account;
    }

    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        hand_wall_ms = 1700000000000;
        account_change_services_to_install() = account_change_services();
        // The defaults of a new installation.
        setting(setting_password_policy, "medium");
        setting(setting_password_history, "4");
        create_domain({str("pbx.example")});
        create_domain({str("other.example")});
        domain = find_domain_exact(str("pbx.example"));
        other = find_domain_exact(str("other.example"));
        a40 = extension(domain, "40");
        a41 = extension(domain, "41");
        o40 = extension(other, "40");
        attendant = create_user(domain, 0, {str("60")}, str("attendants"), true, false).to_int();
        drain();
    }
    void TearDown() override {
        account_change_services_to_install() = account_change_services();
        hand_wall_ms = 0;
        drain();
    }

    // Runs what the control half posted to the server half.
    static void drain() {
        for (int i = 0; i < 20 && pbxsrv_queue_size() != 0; ++i) {
            pbxsrv_flush();
            pbxsrv_soap();
        }
    }

    static int32_t row_of(int32_t account) { return memory_table(table_id::users).get(account, str("id")).to_int(); }
    static std::string ext(int32_t account, const char* column) {
        return std::string(memory_table(table_id::extensions).get(row_of(account), str(column)).view());
    }
    static void set_ext(int32_t account, const char* column, const char* value) {
        memory_table(table_id::extensions).set(row_of(account), str(column), str(value), db_write::none);
    }
    static void setting(int index, const char* value) { ctrl_write_registry(index, str(value), false); }
};
