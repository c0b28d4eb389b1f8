// The name of a caller tier in a test's messages: "super_admin",
// "system_admin", "domain_admin", "user", "anyone".
#pragma once

#include "web/access_tier.h"

inline const char* tier_name(access_tier tier) {
    switch (tier) {
        case access_tier::super_admin:
            return "super_admin";
        case access_tier::system_admin:
            return "system_admin";
        case access_tier::domain_admin:
            return "domain_admin";
        case access_tier::user:
            return "user";
        case access_tier::anyone:
            return "anyone";
    }
    return "anyone";
}
