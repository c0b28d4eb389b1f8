// Stand-ins for the services that extension calls reach and that are not
// (see the header): no provisioning.
#include "apps/attendant/attendant_stand_ins.h"

str ring_melody_internal() { return str(); }
str ring_melody_external() { return str(); }
