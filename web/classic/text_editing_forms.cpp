// The forms that edit pages and texts (see the header).
#include "web/classic/text_editing_forms.h"

#include "core/log.h"
#include "core/script_names.h"
#include "provisioning/safe_file_name.h"
#include "web/classic/ajax_texts.h"
#include "web/classic/form_permissions.h"
#include "web/http/description_reload.h"
#include "web/files/translation_portal.h"
#include "web/files/web_file_store.h"
#include "web/http/access_tiers.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

// Stores edited pages and translation lines and switches the session's edit mode, each from the
// parameters of one request. A page is checked by name and by target first, then stored, then
// reloaded, so that the reload finds the new content. Domain 0 stands for the system's own copy.
void save_page_template(http_request& c) {
    const str page = form_value(c.params, "page");
    if (page.empty() || !is_safe_file_name(page)) return;
    if (c.domain_id == 0 && !may_change_system_file(c.get_session(), page)) return;
    // Pages load the system's scripts only.
    if (c.domain_id != 0 && is_page_script(page)) {
        // The refusal goes to the log because the page itself gives the administrator no sign of
        // it.
        log_domain_message(log_category::webserver, 4, c.domain_id, "Web Server: No copy of the script %s for a domain",
                           format_arg_str(page));
        return;
    }
    store_page_copy(page, c.domain_id, c.user_id, form_value(c.params, "content"),
                    session_tier(c));
    if (c.domain_id != 0)
        reload_config_file_for_domain(c.domain_id, page);
    else
        reload_config_file(page);
}

void save_translation_lines(http_request& c) {
    import_translation_lines(form_value(c.params, "content"), form_value(c.params, "page"),
                             form_value(c.params, "lang"));
}

void switch_edit_mode(http_request& c) {
    // The value is taken over as sent, so the parameter alone decides whether the mode is on or
    // off.
    c.get_session().properties[str("editmode")] = form_value(c.params, "editmode");
    request_latest_translations();
}
