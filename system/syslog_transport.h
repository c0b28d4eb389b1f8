// The logging service's syslog client's UDP socket and address parsing
// (installed with `set_syslog_network`).
#pragma once

#include "core/syslog.h"

const syslog_network_ops* syslog_transport();
