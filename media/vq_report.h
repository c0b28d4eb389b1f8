// The voice-quality session report as the SIP stack asks for it when it
// posts a port's hang-up message.
#pragma once

#include <cstdint>

#include "core/str.h"

// The report of the port with this index; empty outside 0 to 1023.
str port_vq_session_report(int32_t index);
