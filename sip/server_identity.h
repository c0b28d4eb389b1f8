// The text this system names itself by in User-Agent and Server headers.
//
// Server half, under srv_run_mutex (reads its copy of the settings).
#pragma once

#include "core/str.h"

// The setting app_ua followed by "/" and the version text, or "Zelbo-PBX/"
// and the version text when the setting is empty; never empty.
str server_identity();
