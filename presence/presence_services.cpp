// The slots of the subsystems above presence (see the header).
#include "presence/presence_services.h"

using namespace presence;

namespace {
presence_services services;
}  // namespace

presence_services& presence_services_to_install() { return services; }
const presence_services& presence_hooks() { return services; }

void emit_dialog_event(int32_t domain, int32_t account, const dialog_list& list) {
    if (services.emit_dialog_event) services.emit_dialog_event(domain, account, list);
}
