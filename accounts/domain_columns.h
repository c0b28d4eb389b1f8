// The columns of a domain's settings that only a system administrator
// writes: its limits, billing, retention, the features a provider sells and
// its name (a rename goes through `rename_domain`, which checks the new
// name and moves the primary alias along).  The REST settings resource and
// the domain form of the web interface both keep them from domain
// administrators.
#pragma once

#include "core/str.h"

bool is_system_admin_domain_column(const str& column);
