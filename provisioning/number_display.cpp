// Stand-in for the national and international number forms of the device provisioning.
#include "provisioning/number_display.h"

str format_number_display(int32_t, const str&) { return str(); }
