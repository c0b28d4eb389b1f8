// Stand-ins for the services that extension calls reach and that are not
// (see the header): no star codes or provisioning.
#include "apps/attendant_stand_ins.h"

void start_star_code(int32_t, const str&) {}
str ring_melody_internal() { return str(); }
str ring_melody_external() { return str(); }
