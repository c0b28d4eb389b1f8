#include "web/connection_services.h"

#include "core/no_destroy.h"

namespace {
connection_services& services() {
    static no_destroy<connection_services> s;
    return s.value;
}
}  // namespace

connection_services& connection_services_to_install() { return services(); }

const connection_services& web_connection_services() { return services(); }
