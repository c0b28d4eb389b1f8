// Gives the logging service's syslog client its UDP socket and address
// parsing.  Called once at start-up.
#pragma once

void install_syslog_transport();
