#include "rest/rest_services.h"

#include "core/no_destroy.h"

namespace {
rest_services& services() {
    static no_destroy<rest_services> s;
    return s.value;
}
}  // namespace

rest_services& rest_services_to_install() { return services(); }

const rest_services& rest_dispatch_services() { return services(); }
