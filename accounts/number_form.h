// Numbers and names as people enter them, in the form the tables store.
//
// The global form of a domain's numbers (country and area code) belongs to
// the number formats of the provisioning code, reached through the service
// below; until it is installed a number keeps the form it was entered in.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// A text of digits, the separators "-", "(", ")", blank, "/", "." and at
// most a leading "+": the digits (with the "+") in the domain's global form.
// Any other text: lower-cased, otherwise unchanged.
str normalize_number(int32_t domain, const str& text);
// The same cleaning without the conversion: the digits (with the "+") of a
// plain number, any other text lower-cased.
str strip_number_separators(const str& text);

// Installed once at start-up by the owner of the number formats.
struct number_form_services {
    // The global form of a dialled number for the domain.
    str (*to_global_number)(int32_t domain, const str& number) = nullptr;
};
number_form_services& number_form_services_to_install();
