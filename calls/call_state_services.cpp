#include "calls/call_state_services.h"

namespace {
call_state_services services;
}  // namespace

call_state_services& call_state_services_to_install() { return services; }
const call_state_services& call_state_hooks() { return services; }

void call_schedule_dialog_state(int32_t account) {
    if (account != 0 && services.schedule_dialog_state) services.schedule_dialog_state(account);
}
