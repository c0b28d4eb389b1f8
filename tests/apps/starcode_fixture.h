// The star-code test fixture: extension 201 of "pbx.example" with a
// call object of type "starcode" and its one leg (call port "7"), driven by
// hand: codes run, keys pressed and prompt ends given one by one, the wall
// clock a hand clock.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../channel/poster_capture.h"
#include "../hand_clock.h"
#include "accounts/account_change_services.h"
#include "accounts/account_lookup.h"
#include "accounts/account_settings.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "apps/starcode/starcode_cobj.h"
#include "core/format.h"
#include "db/schema.h"
#include "system/registry.h"
#include "call_object_world.h"

namespace {

std::string sc_text(const str& s) { return std::string(s.view()); }

// The feature-event flags each change asked for ("dnd", "all", ...).
std::vector<std::string>& csta_events() {
    static std::vector<std::string> events;
    return events;
}

struct starcode : testing::Test {
    int32_t domain = 0;
    int32_t user = 0;  // 201
    int32_t call = 0;
    int32_t primary = 0;

    void SetUp() override {
        open_call_world();
        install_starcode_events();
        csta_events().clear();
        account_change_services& s = account_change_services_to_install();
        s.send_extension_status = [](int32_t, bool, bool) {};
        s.send_csta_dnd_forwarding_events = [](int32_t, bool dnd, bool all, bool busy, bool no_answer, int32_t) {
            if (dnd) csta_events().push_back("dnd");
            if (all) csta_events().push_back("all");
            if (busy) csta_events().push_back("busy");
            if (no_answer) csta_events().push_back("noans");
        };
        hand_wall_ms = 1797372000000;
        domain = make_test_domain();
        user = extension("201");
        extension("203");
        call = make_test_call(domain, "starcode", user, primary);
        memory_table(table_id::legs).set(primary, str("ext"), str(user, 0), db_write::none);
    }
    void TearDown() override {
        poster_capture::drain();
        hand_wall_ms = 0;
    }
    int32_t extension(const char* name) { return make_test_account(domain, name, "extensions", table_id::extensions); }
    void set_user(int32_t account, const char* column, const char* value) {
        int32_t row = memory_table(table_id::users).get(account, str("id")).to_int();
        memory_table(table_id::extensions).set(row, str(column), str(value), db_write::none);
    }
    std::string setting(const char* column) { return sc_text(get_account_setting(user, str(column))); }
    // A public permission group of the domain that gives `member` the
    // permission on every account.
    void grant(int32_t member, const char* permission) {
        db_table& groups = memory_table(table_id::groups);
        int32_t group = groups.new_row(false);
        groups.set(group, str("domain"), str(domain, 0), db_write::none);
        groups.set(group, str("scope"), str("public"), db_write::none);
        db_table& rights = memory_table(table_id::group_permissions);
        int32_t right = rights.new_row(false);
        rights.set(right, str("ref"), str(group, 0), db_write::none);
        rights.set(right, str("name"), str(permission), db_write::none);
        db_table& members = memory_table(table_id::group_members);
        int32_t row = members.new_row(false);
        members.set(row, str("ref"), str(group, 0), db_write::none);
        members.set(row, str("user"), str(member, 0), db_write::none);
    }
    void set_domain(const char* column, const char* value) {
        memory_table(table_id::domains).set(domain, str(column), str(value), db_write::none);
    }
    std::string cobj(const char* column) { return sc_text(memory_table(table_id::cobjs).get(call, str(column))); }
    // Until the call is hung up (its leg "terminated").
    bool call_alive() { return !(memory_table(table_id::legs).get(primary, str("state")) == "terminated"); }
    // The step the executor returns for the dialled text.
    std::string run(const char* dialled) {
        starcode_cobj c(call);
        std::string step = sc_text(c.execute_code(str(dialled), false));
        c.id = 0;
        return step;
    }
    void start(const char* dialled) {
        starcode_cobj c(call);
        c.start(str(dialled), false);
    }
    void keys(const char* pressed) {
        for (const char* k = pressed; *k; ++k) {
            starcode_cobj c(call);
            c.on_dtmf(str(*k, 1));
        }
    }
    void eof() {
        starcode_cobj c(call);
        c.on_eof();
    }
};

}  // namespace
