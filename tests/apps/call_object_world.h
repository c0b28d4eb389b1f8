// The world that the tests of a call application start from, on
// hand-driven tables: the tables, the hand clock, the settings and the
// account services, every poster captured and the call objects' callbacks
// cleared; the domain "pbx.example", its accounts with their kind rows,
// and a call object of the application with its caller's inbound leg on
// call port "7".  Shared by the fixtures of this folder, so everything is
// inline.
#pragma once

#include <cstdint>

#include "../channel/poster_capture.h"
#include "../hand_clock.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "apps/system_calls/wakeup_list.h"
#include "calls/call_callbacks.h"
#include "core/timer.h"
#include "db/schema.h"
#include "system/registry.h"

// The tables, the clock, the settings, the account services, the posters
// and the callbacks of a case, before the application installs its own; no
// wake-up call waits.
inline void open_call_world() {
    init_tables();
    reset_wakeup_list_for_test();
    use_hand_clock();
    reset_registry_for_test();
    init_settings();
    install_accounts();
    poster_capture::install();
    set_call_object_callbacks_clearer(drop_all_call_object_callbacks);
    clear_call_object_callbacks();
}

// The domain "pbx.example", made; its id.
inline int32_t make_test_domain() {
    create_domain({str("pbx.example")});
    return find_domain_exact(str("pbx.example"));
}

// An account of the domain named `name` of the kind `type` ("extensions",
// "hunts", ...) with a new row of its kind table `kind`.
inline int32_t make_test_account(int32_t domain, const char* name, const char* type, table_id kind) {
    int32_t account = create_user(domain, 0, {str(name)}, str(type), true, false).to_int();
    int32_t row = memory_table(kind).new_row(false);
    memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::none);
    return account;
}

// A call object of the application `type` for the account `iu` with its
// caller's inbound leg on call port "7" (`id_write`: how the port is
// written); the call object's row, the leg's in `primary`.
inline int32_t make_test_call(int32_t domain, const char* type, int32_t iu, int32_t& primary,
                              db_write id_write = db_write::none) {
    db_table& cobjs = memory_table(table_id::cobjs);
    int32_t call = cobjs.new_row(false);
    cobjs.set(call, str("domain"), str(domain, 0), db_write::none);
    cobjs.set(call, str("type"), str(type), db_write::none);
    cobjs.set(call, str("iu"), str(iu, 0), db_write::none);
    db_table& legs = memory_table(table_id::legs);
    primary = legs.new_row(false);
    legs.set(primary, str("id"), str("7"), id_write);
    legs.set(primary, str("ref"), str(call, 0), db_write::none);
    legs.set(primary, str("inbound"), str("true"), db_write::none);
    cobjs.set(call, str("leg"), str(primary, 0), db_write::none);
    return call;
}

// The end of a case whose timers may still be armed: they run 20 s of the
// hand clock on, then the posters are drained and the wall clock is free.
inline void close_call_world() {
    hand_clock_ns += 20000000000;
    run_due_timers(http_thread_queue);
    poster_capture::drain();
    hand_wall_ms = 0;
}
