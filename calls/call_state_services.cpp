#include "calls/call_state_services.h"

namespace {
call_state_services services;
}  // namespace

call_state_services& call_state_services_to_install() { return services; }
const call_state_services& call_state_hooks() { return services; }
