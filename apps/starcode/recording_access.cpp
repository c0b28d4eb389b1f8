// The recording player's record of the access-list service (see the header).
#include "apps/starcode/recording_access.h"

namespace {
recording_access_services installed;
}  // namespace

recording_access_services& recording_access_services_to_install() { return installed; }
const recording_access_services& recording_access_hooks() { return installed; }
