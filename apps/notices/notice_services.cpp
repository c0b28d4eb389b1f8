// The services of the notices; see notice_services.h.
#include "apps/notices/notice_services.h"

namespace {
notice_services installed;
}  // namespace

notice_services& notice_services_to_install() { return installed; }
const notice_services& notice_hooks() { return installed; }

std::vector<web_client> websocket_clients() {
    return installed.websocket_clients ? installed.websocket_clients() : std::vector<web_client>();
}
