// Stand-in for the web links and click-to-dial of domains.
#include "accounts/click_to_dial_links.h"

#include "accounts/account_names.h"
#include "core/format.h"
#include "core/setting_list.h"
#include "system/registry.h"

str domain_base_url(int32_t) {
    str base;
    ctrl_read_registry(setting_c2d_root, base);
    return base.empty() ? str("http://localhost") : base;
}

str click_to_dial_link(int32_t account, const str& destination) {
    str base = domain_base_url(account_domain(account));
    str user = account_address(account);
    if (base == "-") return str("remote_call.htm?user=%r&dest=%r", format_arg_str(user), format_arg_str(destination));
    return str("%s/remote_call.htm?user=%r&dest=%r", format_arg_str(base), format_arg_str(user),
               format_arg_str(destination));
}
