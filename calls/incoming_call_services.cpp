/*
 * Holds the process's single service table, writable for installation and read-only for calls.
 */
#include "calls/incoming_call_services.h"

namespace {
incoming_call_services ic_services;
}  // namespace

incoming_call_services& incoming_call_services_to_install() { return ic_services; }
const incoming_call_services& incoming_calls() { return ic_services; }
