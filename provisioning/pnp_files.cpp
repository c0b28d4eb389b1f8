#include "provisioning/pnp_files.h"

namespace {
pnp_file_services services;
}  // namespace

pnp_file_services& pnp_file_services_to_install() { return services; }

str pnp_file_text(const str& name, int32_t domain, int32_t account) {
    return services.get_file_nobom ? services.get_file_nobom(name, domain, account) : str();
}

bool pnp_second_factor_passes(int32_t account) {
    return !services.second_factor_passes || services.second_factor_passes(account);
}
