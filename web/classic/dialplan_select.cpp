#include "web/classic/dialplan_select.h"

#include <map>

#include "core/format.h"
#include "core/html_escape.h"
#include "provisioning/description_translations.h"
#include "provisioning/dialplans.h"
#include "web/files/translation_dictionary.h"
#include "web/http/web_sessions.h"

str dialplan_select_html(const http_session* session, const str& spec, const str& empty_label, const str& language) {
    const str page("dialplans.xml");
    str current = get_session_table_value(session, spec);
    str name = html_escape_attribute(spec.field(1, ':'));
    str html("<select id=\"%s\" name=\"%s\" class=\"cCombo\">", format_arg_str(name), format_arg_str(name));
    if (!empty_label.empty())
        html += str("<option value=\"\">%s</option>\r\n",
                    format_arg_str(html_escape_attribute(translate_text(page, empty_label, language))));
    // The map is in name order; the file's order is that of the indexes.
    std::map<int32_t, str> by_index;
    for (const auto& [plan, entry] : dialplan_templates())
        by_index[entry.index] = str("<option value=\"%s\"%s>%s</option>\r\n", format_arg_str(html_escape_attribute(plan)),
                                    format_arg_cstr(plan == current ? " selected=\"selected\"" : ""),
                                    format_arg_str(html_escape_attribute(translated_name(page, plan, language))));
    for (const auto& [index, option] : by_index) html += option;
    html += "</select>";
    return html;
}
