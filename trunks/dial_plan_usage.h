// What still uses a dial plan, so that it is not deleted from under it.
//
// Control half, under ctrl_run_mutex; reads only.
#pragma once

#include <cstdint>

#include "core/str.h"

// The first user of the plan, tested in this order: a domain whose default
// plan it is ("domain NAME"), a domain whose room plans name it ("rooms
// NAME"), an account whose "dial_plan" it is ("user ADDRESS"), an agent
// group calling back through it ("acd ADDRESS"), a trunk whose plan it is
// ("trunk NAME"); empty when nothing uses it.
str dial_plan_usage(int32_t plan);
