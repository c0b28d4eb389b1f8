// The IVR nodes' record of CSTA services (see the header).
#include "apps/ivr/ivrnode_services.h"

namespace {
ivrnode_services installed;
}  // namespace

ivrnode_services& ivrnode_services_to_install() { return installed; }
const ivrnode_services& ivrnode_hooks() { return installed; }
