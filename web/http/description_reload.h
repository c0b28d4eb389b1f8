// A stored file that feeds one of the descriptions the system loaded at
// start takes effect at once: whoever stores a file (the web templates over
// REST, the page templates, the web interface's upload) names it here, and
// the description it feeds is loaded again.
//
// The first test that matches decides (names compared exactly):
//  1. the plug-and-play description (setting pnp_description) or a file it
//     includes: the whole description again, for the system from the
//     system's text and the own copy of every domain that has one, for a
//     domain from its own copy (without one the domain follows the
//     system's description again);
//  2. for the system only: the ring tones (setting ring_description), the
//     dial-plan templates (setting dialplan_description), the area codes
//     ("areacodes.xml"), the common passwords that the strength rule
//     refuses ("common-passwords.txt"), a script (a name of four bytes or more ending in
//     ".js", through the script engine; logged and left while none is
//     installed).
// Any other name changes nothing.  The settings are read anew each time.
// The database load names the plug-and-play description once, which is how
// the system and the domains first load it.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

// For the system (domain 0) or one domain.
void reload_config_file_for_domain(int32_t domain, const str& name);
void reload_config_file(const str& name);
