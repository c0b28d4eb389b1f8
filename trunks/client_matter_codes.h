// The test of a client matter code that a caller keys in before a trunk
// call, by the domain's "cmcmode": a number fixes the code's length, "#"
// takes any code, anything else asks for a code stored in an address-book
// entry (the account's own first, else any of the domain).
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

bool check_client_matter_code(int32_t account, const str& code);
