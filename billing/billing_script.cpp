/*
 * Holds the single services table that both accessors return by reference.
 */
#include "billing/billing_script.h"

namespace {

billing_script_services services;

}  // namespace

billing_script_services& billing_script_services_to_install() { return services; }
const billing_script_services& billing_script() { return services; }
