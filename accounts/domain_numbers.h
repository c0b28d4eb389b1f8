// Recomputing the global form of a domain's numbers after its number
// settings (country code, area code ...) change, and once per domain at
// start: the names of aliases typed as numbers, the numbers of the address
// book and the cell phones of extensions.  After an administrator's change
// the domain's trunks get their settings again.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

// 1. Each alias of the domain (ascending id) takes the global form of its
//    "display" as "name", unless that form begins with "+" and some alias of
//    any domain already has it as its name (the lower id keeps a shared
//    number); an empty form changes nothing.
// 2. Each address-book entry of the domain takes the global forms of its
//    display number, mobile and fax; an empty form keeps the stored one.
// 3. Each extension of the domain without "cells" rows stores its
//    "cell_dis" and "cell_in" again, which builds them.
// 4. With `with_trunks`, every trunk of the domain is set up again.
void normalize_domain_numbers(int32_t domain, bool with_trunks);
