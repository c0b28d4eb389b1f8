#include "accounts/account_change_services.h"

account_change_services& account_change_services_to_install() {
    static account_change_services services;
    return services;
}
