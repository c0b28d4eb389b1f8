#include "system/database_services.h"

namespace {
database_start_services services;
}  // namespace

const database_start_services& database_services() { return services; }

database_start_services& database_services_to_install() { return services; }
