// The world of the account fuzz targets: fresh tables and settings, the
// domain "pbx.example" with its extensions 40 and 41, and nothing waiting
// for the server half.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "channel/queues.h"
#include "db/schema.h"
#include "system/registry.h"

struct fuzz_world {
    int32_t domain = 0;
    int32_t a40 = 0;
    int32_t a41 = 0;
};

// Drops what a request queued for the server half.
inline void drain_server_queue() {
    pbxsrv_flush();
    pbxsrv_soap();
}

// `settings` are written before the accounts are made.
inline fuzz_world make_fuzz_world(std::initializer_list<std::pair<int, const char*>> settings = {}) {
    init_tables();
    reset_registry_for_test();
    for (const auto& [setting, value] : settings) ctrl_write_registry(setting, str(value), false);
    create_domain({str("pbx.example")});
    fuzz_world world;
    world.domain = find_domain_exact(str("pbx.example"));
    world.a40 = create_user(world.domain, 0, {str("40")}, str("extensions"), true, false).to_int();
    world.a41 = create_user(world.domain, 0, {str("41")}, str("extensions"), true, false).to_int();
    drain_server_queue();
    return world;
}
