#include "provisioning/template_services.h"

namespace {
template_services services;
}  // namespace

template_services& template_services_to_install() { return services; }

str template_js_timezones(const str& name, const str& address, const str& zone) {
    return services.js_timezones ? services.js_timezones(name, address, zone) : str();
}
