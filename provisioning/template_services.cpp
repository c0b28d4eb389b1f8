#include "provisioning/template_services.h"

namespace {
template_services services;
}  // namespace

template_services& template_services_to_install() { return services; }

str template_js_timezones(const str& name, const str& address, const str& zone) {
    return services.js_timezones ? services.js_timezones(name, address, zone) : str();
}

std::vector<int32_t> template_pnp_users_for_mac(int32_t domain, const str& mac, const str& address, bool authenticated,
                                                const str& user_agent) {
    if (!services.pnp_users_for_mac) return {};
    return services.pnp_users_for_mac(domain, mac, address, authenticated, user_agent);
}
