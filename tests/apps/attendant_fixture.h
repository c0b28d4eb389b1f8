// The fixture of the attendant tests: a domain with extensions 40 (the
// caller) and 41, and a call object of type "attendant" whose primary leg
// (call port "7") is the caller's.  What the application sends to the call
// ports is read from the server half's command queue.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../channel/poster_capture.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "apps/attendant/attendant_cobj.h"
#include "apps/system_calls/wakeup_list.h"
#include "calls/call_callbacks.h"
#include "core/format.h"
#include "db/schema.h"
#include "media/ringtone_header.h"
#include "system/registry.h"

inline std::string att_text(const str& s) { return std::string(s.view()); }

struct attendant : testing::Test {
    int32_t domain = 0;
    int32_t caller = 0;  // extension 40
    int32_t callee = 0;  // extension 41
    int32_t call = 0;
    int32_t primary = 0;

    void SetUp() override {
        init_tables();
        reset_wakeup_list_for_test();
        reset_registry_for_test();
        init_settings();
        install_accounts();
        poster_capture::install();
        create_domain({str("pbx.example")});
        domain = find_domain_exact(str("pbx.example"));
        caller = extension("40");
        callee = extension("41");
        db_table& cobjs = memory_table(table_id::cobjs);
        call = cobjs.new_row(false);
        cobjs.set(call, str("domain"), str(domain, 0), db_write::none);
        cobjs.set(call, str("type"), str("attendant"), db_write::none);
        cobjs.set(call, str("from"), str("\"Forty\" <sip:40@pbx.example>;tag=1"), db_write::none);
        primary = leg("7", true);
        memory_table(table_id::legs).set(primary, str("ext"), str(caller, 0), db_write::none);
        cobjs.set(call, str("leg"), str(primary, 0), db_write::none);
    }

    int32_t extension(const char* name) {
        int32_t account = create_user(domain, 0, {str(name)}, str("extensions"), true, false).to_int();
        db_table& extensions = memory_table(table_id::extensions);
        int32_t row = extensions.new_row(false);
        memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::none);
        return account;
    }
    // An extension setting (they read with fallback from the "extensions"
    // row of the account).
    void set_extension(int32_t account, const char* column, const char* value) {
        int32_t row = memory_table(table_id::users).get(account, str("id")).to_int();
        memory_table(table_id::extensions).set(row, str(column), str(value), db_write::none);
    }
    int32_t leg(const char* port, bool inbound) {
        db_table& legs = memory_table(table_id::legs);
        int32_t id = legs.new_row(false);
        legs.set(id, str("id"), str(port), db_write::silent);
        legs.set(id, str("ref"), str(call, 0), db_write::none);
        if (inbound) legs.set(id, str("inbound"), str("true"), db_write::none);
        return id;
    }
    void register_phone(int32_t account) {
        db_table& regs = memory_table(table_id::registrations);
        int32_t row = regs.new_row(false);
        regs.set(row, str("tuser"), str(account, 0), db_write::none);
        regs.set(row, str("contact"), str("<sip:41@127.0.0.1:5099>"), db_write::none);
        regs.set(row, str("callid"), str("reg-%d", format_arg_int(row)), db_write::none);
    }
    // The legs that ring the called phones, with the call-port numbers
    // the server half would report for them ("9" and the leg id).
    std::vector<int32_t> rung_legs() {
        std::vector<int32_t> out;
        db_table& legs = memory_table(table_id::legs);
        for (int32_t l : legs.select(str("ref"), str(call, 0))) {
            if (l == primary) continue;
            if (legs.get(l, str("id")).empty()) legs.set(l, str("id"), str("9%d", format_arg_int(l)), db_write::silent);
            out.push_back(l);
        }
        return out;
    }
    std::string cobj(const char* column) { return att_text(memory_table(table_id::cobjs).get(call, str(column))); }
    std::string leg_cell(int32_t id, const char* column) {
        return att_text(memory_table(table_id::legs).get(id, str(column)));
    }
    // The 65s (answer, progress or end of a leg) posted to one port.
    static std::vector<posted_command> states_of(const std::vector<posted_command>& all, const char* port) {
        std::vector<posted_command> out;
        for (const posted_command& c : all)
            if (c.command == 65 && c.at(19) == port) out.push_back(c);
        return out;
    }
};
