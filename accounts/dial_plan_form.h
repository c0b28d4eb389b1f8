// The dial-plan form of the domain administration and the table rows that
// reports and lists print.
//
// The form writes its outcome into the page's template variables (the
// session's property map): "dom_name" for a refused name, "dom_exists" for
// a name the domain already uses, "name" for the cleaned name the page
// offers again.  The name rule is shared with the trunk names.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <map>

#include "core/str.h"

// Letters and digits of ASCII, blank, '-', '_', '+', '.', '/' and '&'; any
// other byte, every byte of 0x80 and above included, is refused.
bool valid_name_char(char c);
// Not empty, and every byte passes `valid_name_char`.
bool valid_name(const str& name);
// Creates an empty dial plan of the domain in the variable "domain" from the
// submitted name with every blank, tab, CR and LF removed; an empty or
// refused name, or one the domain already has, creates nothing.
void create_dial_plan_from_form(std::map<str, str>& variables, const str& name);
// The rows in key order, each followed by CR LF and, with `html`, wrapped
// in "<tr>" and "</tr>".
str format_table_rows(const std::map<str, str>& rows, bool html);
