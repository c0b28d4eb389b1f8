// A domain with extensions for the presence tests: tables, settings and the
// installed accounts folder, the hand clock on, the stored states empty.
#pragma once

#include <gtest/gtest.h>

#include "../hand_clock.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "db/schema.h"
#include "presence/browser_events.h"
#include "presence/dialog_state.h"
#include "presence/key_states.h"
#include "presence/presence_services.h"
#include "system/registry.h"

struct presence_fixture : testing::Test {
    int32_t domain = 0;

    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        init_settings();
        install_accounts();
        use_hand_clock();
        advance_clock_s(2);  // what earlier cases left queued finds no account
        run_due_timers(http_thread_queue);
        dialog_states().clear();
        key_states().clear();
        pickup_states().clear();
        pickup_groups().clear();
        presence_services_to_install() = presence_services();
        create_domain({str("pbx.example")});
        domain = find_domain_exact(str("pbx.example"));
    }

    int32_t extension(const char* name) {
        int32_t id = create_user(domain, 0, {str(name)}, str("extensions"), true, false).to_int();
        int32_t row = memory_table(table_id::extensions).new_row(false);
        memory_table(table_id::users).set(id, str("id"), str(row, 0), db_write::none);
        return id;
    }
    void set_domain(const char* column, const char* value) {
        memory_table(table_id::domains).set(domain, str(column), str(value), db_write::none);
    }
};
