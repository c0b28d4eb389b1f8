// The scope a resource of three levels works on: the whole system, one
// domain or one account (whose domain is the account's), and an id as the
// text of a row's "domain" or "user" column (empty for none).
#pragma once

#include <cstdint>

#include "core/str.h"

enum class scope_kind { system, domain, account };

struct resource_scope {
    scope_kind kind;
    int32_t domain = 0;
    int32_t account = 0;
};

inline str scope_id_text(int32_t id) { return id == 0 ? str() : str(id, 0); }
