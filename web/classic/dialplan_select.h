// The dial-plan choice of the web pages: a select element that offers every
// loaded dial-plan template (provisioning/dialplans.h) in the order of its
// file, with the one the session's account holds selected.
//
// Names and labels come from a file an administrator uploads and from the
// translations; both are escaped for HTML.  Control half only, under
// `ctrl_run_mutex`.
#pragma once

#include "core/str.h"

struct http_session;

// `spec` names the current value as `get_session_table_value` reads it
// ("table:column" or "table:column:property"); its column (the field after
// the first ':') is the element's id and name.  A non-empty `empty_label`
// adds a first choice with the value "" and the label's translation in the
// page "dialplans.xml" (blank when it has none).  Each plan shows its
// translated label, else its name.
str dialplan_select_html(const http_session* session, const str& spec, const str& empty_label, const str& language);
