// The template language of the e-mail and report templates.
//
// A template is text with tags in braces.  "{ssi COMMAND ...}" inserts a
// variable ("variable", "htmvar" HTML-escaped), a translation ("li"),
// another template file ("file"), a choice by value ("enum"), a
// click-to-dial link ("c2d", "c2dcode"), an administrator's text ("oem") or
// the values of header entries ("varh"); "start"/"stop" hide the text
// between them unless a variable has a value; "header" sends the text that
// follows into a header entry (Subject and others) instead of the body.
// "{lng KEY}" inserts a translation with its placeholders expanded; any
// other tag (a plain "{name}" among them) stays as written, so values from
// outside enter a template only through the tags that the template names.
//
// Scale: linear in the text and the files it includes.  Included files nest
// at most `template_file_depth` deep, one expansion includes at most
// `template_file_limit` files in all, and only plain names of the template
// folder can be included, so a template cannot read other files or include
// itself without end (nor grow by including itself several times over).
//
// Hazards: control half only, under `ctrl_run_mutex` (settings, account
// rows and the web file store are read).
#pragma once

#include <cstdint>

#include "core/str.h"
#include "core/variable_text.h"
#include "system/email_services.h"

constexpr int template_file_depth = 8;
constexpr int template_file_limit = 64;

// The expansion of a whole template: an empty body, no open header block,
// nothing hidden.  `file_name` names the template the text came from (its
// translations are filed under it); `domain` chooses the domain's copies of
// included files.  The result is trimmed of blanks and line breaks.
str expand_email_template(const str& text, int32_t domain, variable_map& variables, const str& file_name,
                          email_header_list& headers);
// The template file of that name for the domain, expanded.
str expand_template_file(const str& name, int32_t domain, variable_map& variables, email_header_list& headers);
// The text of the template file: the account's own copy (account 0: none),
// else the domain's, else the system's or the default.  A name that could
// leave the template folder is refused (logged, empty).
str template_file_text(const str& name, int32_t domain, int32_t account);
// The scanning loop: tags and the text between them, with the caller's
// skip counter (0 shows text; each failed "start" raises it).
str expand_template_text(const str& text, int32_t domain, variable_map& variables, const str& file_name,
                         email_header_list& headers, int& skip);
// One "ssi" tag (its arguments after the word "ssi").  `header_name` is the
// open header block, which the "header" command changes.
str template_ssi_tag(const str& arguments, int32_t domain, variable_map& variables, const str& file_name,
                     const str& language, str& header_name, email_header_list& headers, int& skip);
// Appends to the body, or with an open header block to the value of the
// last header entry (dropped when there is none).
void template_append(str& body, email_header_list& headers, const str& header_name, const str& text);
// "scheme://host:port" of a URL (":80" or ":443" added when it names none).
str url_origin(const str& url);
