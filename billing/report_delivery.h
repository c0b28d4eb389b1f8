// The delivery of the report e-mails (call lists of a domain or an account,
// the statistics of an agent group): the table text goes into the filled
// template as an attachment "cdr.htm" ("html") or "cdr.txt" ("txt"), or
// inline through "history" for any other format, and one e-mail goes to
// each recipient of a ';'-separated list.
//
// The attached forms go from the system's sender with `sys_name` in front
// of the subject; the inline form from the domain's sender as it is.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "core/variable_text.h"

struct report_mail {
    int32_t domain = 0;
    int32_t sms_account = 0;  // whose template SMS go out; 0 none
    str template_name;
    int32_t template_account = 0;  // whose own copy of the template comes first; 0 none
    str format;  // "html", "txt", or inline
    str recipients;
    bool remove_blanks = false;  // from each recipient, display name too
    // The subject's prefix: "display (name): title" when both are set,
    // "prefix: title" with the prefix alone, the title alone when empty.
    str subject_display, subject_name;
    const char* log_format = "";  // one "%s" for the recipient
    // The variable that gets the table text; empty when the report fills
    // its own.
    str table_variable = str("history");
};

// "inline": "false" for "html" and "txt", "true" for any other format.
bool report_is_inline(const str& format);
// Table texts: the opening and closing of the "html" document.
inline constexpr const char* report_html_open = "<html>\r\n<table>";
inline constexpr const char* report_html_close = "</table>\r\n</html>";
// An HTML table row of the cells, "<tr><td>..</td>..</tr>", or for "txt"
// the cells joined by tabs.
str report_row(const str& format, std::initializer_list<str> cells);

// The mail of a domain's call list: template "email_cdr.htm", blanks
// removed from the recipients, the subject "display (name): title" when
// the domain has a display text.
report_mail domain_cdr_mail(int32_t domain, const str& format, const str& recipients);
void deliver_report(const report_mail& mail, variable_map variables, const str& table);
