// What the fuzz targets of the classic pages start from: a scratch folder
// of their own, default settings, empty tables, the web records installed
// and the domain "pbx.example" with its extension 40.
#pragma once

#include <cstdint>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "db/schema.h"
#include "system/registry.h"
#include "tests/fuzz_scratch.h"
#include "web/installs.h"

// Makes the world in the scratch folder of that name; the domain's id in
// `domain`, 40's account in `account`.
inline void make_web_fuzz_world(const char* scratch, int32_t& domain, int32_t& account) {
    enter_fuzz_scratch(scratch);
    init_settings();
    init_tables();
    install_web();
    create_domain({str("pbx.example")});
    domain = find_domain_exact(str("pbx.example"));
    account = create_user(domain, 0, {str("40")}, str("extensions"), true, false).to_int();
}
