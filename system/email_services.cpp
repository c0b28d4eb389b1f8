#include "system/email_services.h"

#include "core/setting_list.h"
#include "system/registry.h"

namespace {
email_services installed;
}

email_services& email_services_to_install() { return installed; }

const email_services& email_hooks() { return installed; }

str system_sender_address() {
    return installed.normalize_email_address ? installed.normalize_email_address(ctrl_read_registry(setting_email_from))
                                             : str();
}

void email_set_header(const str& name, const str& value, email_header_list& headers, bool replace) {
    for (str_pair& h : headers) {
        if (!h.name.equals_nocase(name)) continue;
        if (replace) h.value = value;
        return;
    }
    headers.push_back({name, value});
}
