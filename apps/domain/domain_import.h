// Restores a domain backup archive into an existing domain.  Nothing the
// domain holds is removed or replaced: every row of the backup becomes a new
// row, linked to the others again through names, and every embedded file is
// written under a name built from the new ids.  An account whose name the
// domain already uses, and a phone address that exists anywhere, are not
// imported again.
//
// A domain's own administrator may restore its backup, but the archive
// also carries the domain's administrators, its web logins and the domain
// row (limits, billing plan, credit), and trunks and dial plans may be
// marked global (serving every domain): those rows and marks are restored
// only for a caller with the system administrator's rights.
//
// The archive comes from outside: it is read linearly, without recursion,
// and held in memory for the whole import.  Control half, under
// ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

void import_domain_xml(int32_t domain, const str& archive, bool system_admin);

// What the import needs of the button store: a template's keys, and the
// default keys of a phone model in a domain.
struct domain_import_services {
    void (*load_button_profile)(int32_t template_id, const str& buttons) = nullptr;
    void (*set_model_button_defaults)(int32_t domain, int32_t template_id, const str& defaults) = nullptr;
};
domain_import_services& domain_import_services_to_install();
