#include "accounts/listing_services.h"

namespace {
account_listing_services installed;
}  // namespace

account_listing_services& account_listing_services_to_install() { return installed; }

bool listed_extension_in_dnd(int32_t account) {
    return installed.extension_in_dnd && installed.extension_in_dnd(account, 0);
}
