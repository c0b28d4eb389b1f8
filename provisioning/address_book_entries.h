// The address-book entries a phone's template loops over: for each of the
// device's accounts the personal entries, the domain's shared entries or
// both, as the extension's (else its domain's) "adrbook_pref" says.
#pragma once

#include <cstdint>
#include <vector>

#include "core/id_set.h"

// "adrbook" row ids of all the accounts, each once, ascending.
id_set address_book_loop_entries(const std::vector<int32_t>& accounts);
