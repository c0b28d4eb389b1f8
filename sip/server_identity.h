// The identity this system gives in User-Agent and Server headers.
//
// Server half (reads its copy of the settings); under srv_run_mutex.
#pragma once

#include "core/str.h"

// The setting app_ua, "/" and the version; "calvorn/" and the version when
// the setting is empty.  Never empty.
str server_identity();
