// A small device world for the template tests: the domain "pbx.test" with
// extensions 40 and 41 (kind rows of their own), a device "macs" row bound
// to both, and the plug-and-play files of a map that the test fills.
// Every test gets fresh tables, settings and descriptions, and leaves no
// listener behind.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "../hand_clock.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "db/schema.h"
#include "net/listening_ports.h"
#include "provisioning/device_parameters.h"
#include "provisioning/pnp_definitions.h"
#include "provisioning/pnp_files.h"
#include "system/registry.h"

inline std::string s(const str& text) { return std::string(text.view()); }

// Name -> text of the files the templates read ("D:name" for domain D's copy).
inline std::map<std::string, std::string>& world_files() {
    static std::map<std::string, std::string> f;
    return f;
}

struct device_world : testing::Test {
    int32_t domain = 0, a40 = 0, a41 = 0, device = 0;
    device_parameters parameters;

    static str read_file(const str& name, int32_t in, int32_t) {
        auto f = world_files().find(std::to_string(in) + ":" + s(name));
        if (f == world_files().end()) f = world_files().find(s(name));
        return f == world_files().end() ? str() : str(f->second.data(), static_cast<int>(f->second.size()));
    }
    static int32_t extension(int32_t in, const char* name) {
        int32_t account = create_user(in, 0, {str(name)}, str("extensions"), true, false).to_int();
        int32_t row = memory_table(table_id::extensions).new_row(false);
        memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::none);
        return account;
    }
    static int32_t row(table_id id, std::initializer_list<std::pair<const char*, std::string>> cells) {
        db_table& t = memory_table(id);
        int32_t r = t.new_row(false);
        for (auto& [column, value] : cells) t.set(r, str(column), str(value.c_str()), db_write::none);
        return r;
    }
    static void set(table_id id, int32_t r, const char* column, const std::string& value) {
        memory_table(id).set(r, str(column), str(value.c_str()), db_write::none);
    }
    // An account of another kind (paging group, hunt group) with its kind row.
    int32_t group(const char* name, const char* kind, table_id kinds,
                  std::initializer_list<std::pair<const char*, std::string>> cells) {
        int32_t account = create_user(domain, 0, {str(name)}, str(kind), true, false).to_int();
        int32_t r = row(kinds, cells);
        set(table_id::users, account, "id", std::to_string(r));
        return account;
    }
    static int32_t kind_row(int32_t account) { return memory_table(table_id::users).get(account, str("id")).to_int(); }

    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        reset_pnp_definitions_for_test();
        world_files().clear();
        pnp_file_services_to_install().get_file_nobom = read_file;
        create_domain({str("pbx.test")});
        domain = find_domain_exact(str("pbx.test"));
        a40 = extension(domain, "40");
        a41 = extension(domain, "41");
        device = row(table_id::macs, {{"adr", "0004F2ABCDEF"},
                                      {"user", std::to_string(a40) + " " + std::to_string(a41)},
                                      {"domain", std::to_string(domain)}});
        parameters[str("mac")] = str("0004F2ABCDEF");
    }
    // The listeners a test opened live as long as the process.
    void TearDown() override { listener_list().clear(); }
    str get(const char* name, int32_t account = -1) {
        return get_device_parameter(domain, account < 0 ? a40 : account, parameters, str(name));
    }
};
