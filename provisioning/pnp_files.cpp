#include "provisioning/pnp_files.h"

namespace {
pnp_file_services pf_services;
}  // namespace

pnp_file_services& pnp_file_services_to_install() { return pf_services; }

str pnp_file_text(const str& name, int32_t domain, int32_t account) {
    return pf_services.get_file_nobom ? pf_services.get_file_nobom(name, domain, account) : str();
}

bool pnp_second_factor_passes(int32_t account) {
    return !pf_services.second_factor_passes || pf_services.second_factor_passes(account);
}
