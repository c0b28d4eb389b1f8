// The record of services that call-event dispatch reads.
#include "calls/call_event_services.h"

namespace {
call_event_services services;
}

call_event_services& call_event_services_to_install() { return services; }
const call_event_services& call_events() { return services; }
