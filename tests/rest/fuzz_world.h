// How every REST fuzz target's world starts: its own scratch folder,
// default settings, empty tables, the answers collected for the checks.
#pragma once

#include <cstdint>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "db/schema.h"
#include "fuzz_answers.h"
#include "system/registry.h"
#include "tests/fuzz_scratch.h"

inline void start_fuzz_world(const char* scratch) {
    enter_fuzz_scratch(scratch);
    init_settings();
    init_tables();
    set_through_tunnel_sender(fuzz_collect);
}

// Creates the domain `name`; its id.
inline int32_t add_fuzz_domain(const char* name) {
    create_domain({str(name)});
    return find_domain_exact(str(name));
}
