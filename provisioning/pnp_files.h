// The files that plug-and-play reads: descriptions, their includes and the
// phone templates come from the web file store above this folder (the
// user's, then the domain's, then the system's modified copy, the web
// directories, the data archive), which installs its reader at start-up.
// Until then every file reads as empty.
#pragma once

#include <cstdint>

#include "core/str.h"

struct pnp_file_services {
    // The file's text without a byte-order mark, the most specific copy for
    // the domain (0: the system) and account (0: none) first; empty when
    // there is no such file.
    str (*get_file_nobom)(const str& name, int32_t domain, int32_t account) = nullptr;
    // The account's second factor without a code; absent: none is asked.
    bool (*second_factor_passes)(int32_t account) = nullptr;
};
pnp_file_services& pnp_file_services_to_install();

str pnp_file_text(const str& name, int32_t domain, int32_t account);
bool pnp_second_factor_passes(int32_t account);
