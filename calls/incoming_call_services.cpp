#include "calls/incoming_call_services.h"

namespace {
incoming_call_services services;
}  // namespace

incoming_call_services& incoming_call_services_to_install() { return services; }
const incoming_call_services& incoming_calls() { return services; }
