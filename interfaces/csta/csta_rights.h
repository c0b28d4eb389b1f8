// What a CSTA session may do to an account of its domain: a session of an
// account acts on its own account and on the accounts it may watch as a
// busy lamp (`has_blf_permission`); a domain-level session (user 0) acts on
// every account of its domain.  Monitors, call control and the feature
// requests all ask this one rule.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

bool csta_may_act_on(int32_t user, int32_t account);
