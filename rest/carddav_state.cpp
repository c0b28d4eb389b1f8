#include "rest/carddav_state.h"

#include "core/setting_list.h"
#include "system/registry.h"

carddav_client carddav_client_parameters() {
    str scope = ctrl_read_registry(setting_cdav_scope);
    if (scope.empty())
        return {str("https://www.googleapis.com/auth/carddav"), str(), str(), str("urn:ietf:wg:oauth:2.0:oob")};
    return {scope, ctrl_read_registry(setting_cdav_clientid), ctrl_read_registry(setting_cdav_clientsecret),
            ctrl_read_registry(setting_cdav_redirect)};
}

carddav_object::carddav_object() : principal_url(carddav_principals_url) {}

carddav_object::~carddav_object() {
    initial_sync_timer.clear();
    periodic_sync_timer.clear();
    token_refresh_timer.clear();
}

std::map<int32_t, carddav_object>& carddav_objects() {
    static std::map<int32_t, carddav_object> objects;
    return objects;
}

carddav_object& carddav_object_for_account(int32_t account) {
    return carddav_objects().try_emplace(account).first->second;
}
