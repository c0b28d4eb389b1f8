// The text this system names itself by in User-Agent and Server headers.
#include "sip/server_identity.h"

#include "channel/server_settings.h"
#include "system/process.h"

str server_identity() {
    str name = srv_read_registry(setting_app_ua);
    if (name.empty()) name = str("Zelbo-PBX");
    return name + str("/") + version_text();
}
