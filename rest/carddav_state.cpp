#include "rest/carddav_state.h"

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
