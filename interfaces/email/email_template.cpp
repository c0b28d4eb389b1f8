// The template language of e-mails and reports; see email_template.h.
#include "interfaces/email/email_template.h"

#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/click_to_dial_links.h"
#include "core/form_text.h"
#include "core/format.h"
#include "core/html_escape.h"
#include "core/log.h"
#include "core/setting_list.h"
#include "net/http_message.h"
#include "system/process.h"
#include "system/registry.h"
#include "web/files/translation_dictionary.h"
#include "web/files/web_file_store.h"

namespace {

// Files being expanded on this thread, the top template counted, and the
// files the top template's expansion has included so far.
thread_local int include_depth = 0;
// Counts inclusions, not distinct files: a file included three times counts three times. The top
// template is not counted.
thread_local int files_included = 0;

const str& blank_set() {
    static const str set(" \t\r\n");
    return set;
}

// A name of the template folder: no directory part, no "..", no control
// byte, not hidden.
bool is_template_file_name(const str& name) {
    // The test for ".." is on the whole name, so "a..b" is refused as well, although it has no
    // directory part.
    if (name.empty() || name.at(0) == '.' || name.find(str("..")) >= 0) return false;
    for (int i = 0; i < name.length(); ++i) {
        int c = name.at(i);
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':') return false;
    }
    return true;
}

// False, logged, for a name that could leave the template folder.
bool template_name_allowed(const str& name) {
    if (is_template_file_name(name)) return true;
    log_message(log_category::email, 2, "Template file name %s refused", format_arg_str(name));
    return false;
}

// Expands an included file by calling back into `expand_email_template`. The file shares the
// variables and the header list with its includer, but starts with its own skip counter and no
// open header block. A refused file gives an empty text, and the template around it goes on.
str read_template_file(const str& name, int32_t domain, variable_map& variables, email_header_list& headers) {
    if (!template_name_allowed(name)) return str();
    // The top template runs at depth 1, so with a limit of 8 it can have seven levels of files
    // below it; the file at depth 8 can include no more.
    if (include_depth >= template_file_depth) {
        log_message(log_category::email, 2, "Template file %s nested too deep", format_arg_str(name));
        return str();
    }
    if (files_included >= template_file_limit) {
        log_message(log_category::email, 2, "Template file %s beyond the limit of included files",
                    format_arg_str(name));
        return str();
    }
    ++files_included;
    str last_modified;
    return expand_email_template(get_file_nobom(name, last_modified, domain, 0), domain, variables, name, headers);
}

// Null tells a missing variable from an empty one; the conditions and several tags depend on the
// difference.
const str* lookup(const variable_map& variables, const str& name) {
    auto it = variables.find(name);
    return it == variables.end() ? nullptr : &it->second;
}

// "start"/"stop": true when the block's condition fails.
bool condition_fails(const variable_map& variables, const str& name, const str& value) {
    const str* v = lookup(variables, name);
    // A missing variable fails even when compared with an empty value.
    return !v || !(*v == value);
}

// Picks a text by the variable's value from entries of the form key=text. With "enum state 1=On
// 2=Off" and state "2", the first entry does not match and the second gives "Off". An entry
// starting with "=" has an empty key, so it matches an empty variable and is no default for other
// values.
str enum_tag(const str& arguments, const variable_map& variables) {
    const str* value = lookup(variables, arguments.field(1, ' '));
    if (!value) return str();
    for (int n = 2;; ++n) {
        str entry = arguments.field(n, ' ');
        if (entry.empty()) return str();
        str key, text;
        if (entry.at(0) == '=') {
            text = entry.mid(1);
        } else {
            key = entry.field(0, '=');
            text = entry.from_field(1, '=');
        }
        // Entries are split at blanks, so a blank inside a text has to be written URL-encoded; the
        // decoding restores it.
        if (key.equals_nocase(*value)) return url_decode_form(text, false);
    }
}

// Collects the names behind the "cid:" references in the variable "images", separated by blanks:
// "a" and then "b" give "a b". A name used twice is listed twice. The entry is created on first
// use, and the caller finds it in its own variables after the expansion.
void add_image(variable_map& variables, const str& image) {
    str& images = variables[str("images")];
    if (!images.empty()) images.append(' ');
    images.append(image.c_str(), image.length());
}

str click_to_dial_tag(const str& arguments, variable_map& variables) {
    const str* number = lookup(variables, arguments.field(1, ' '));
    const str* user = lookup(variables, str("user"));
    if (!number || !user) return str();
    // "user" holds the account id as text; an id of 0 yields no link.
    int32_t account = user->to_int();
    if (account == 0) return str();
    str destination = *number;
    str link = click_to_dial_link(account, destination);
    str image = arguments.field(2, ' ');
    str add_image_name = arguments.field(3, ' ');
    str out;
    if (!image.empty()) {
        add_image(variables, image);
        out = str("<a href=\"%s\"><img src=\"cid:%s\"></a>", format_arg_str(html_escape_text(link)),
                  format_arg_str(image));
    } else {
        out = str("<a href=\"%s\">%s</a>", format_arg_str(html_escape_text(link)),
                  format_arg_str(html_escape_text(destination)));
    }
    if (!add_image_name.empty()) {
        add_image(variables, add_image_name);
        // The address book link reuses scheme and host of the dial link, so both lead to the same
        // server.
        str more(
            "<a href=\"%s/usr_adrbook.htm?first=%s&last=%s&number=%s&speed=&cmc=&addadrbook=Create\">"
            "<img src=\"cid:%s\"></a>",
            format_arg_str(url_origin(link)), format_arg_str(get_account_setting(account, str("first_name"))),
            format_arg_str(get_account_setting(account, str("display_name"))), format_arg_str(account_name(account)),
            format_arg_str(add_image_name));
        out.append(more.c_str(), more.length());
    }
    return out;
}

str oem_tag(const str& what) {
    struct row {
        const char* what;
        int setting;
    };
    static const row rows[] = {
        {"login", setting_app_login_text},
        {"web", setting_app_link},
        {"help", setting_app_doc},
        {"banner", setting_app_banner_def},
        {"faxbanner", setting_app_banner_fax},
        {"vmbanner", setting_app_banner_vm},
    };
    str value;
    if (what == "copyright") {
        ctrl_read_registry(setting_app_copyright, value);
        variable_map year = {{str("0"), str(build_date()).field(2, ' ')}};
        return expand_variables(value, year);
    }
    for (const row& r : rows) {
        if (what == r.what) {
            ctrl_read_registry(r.setting, value);
            return value;
        }
    }
    return str();
}

// Sees the entries present at this point of the expansion, so a header block further down is not
// included. Several entries of the same name are joined without a separator.
str header_values(const email_header_list& headers, const str& name) {
    str out;
    for (const str_pair& h : headers)
        if (h.name.equals_nocase(name)) out.append(h.value.c_str(), h.value.length());
    return out;
}

str template_language(const variable_map& variables) {
    const str* lang = lookup(variables, str("lang"));
    return lang && !lang->empty() ? *lang : str("en");
}

}  // namespace

void template_append(str& body, email_header_list& headers, const str& header_name, const str& text) {
    if (header_name.empty()) {
        body.append(text.c_str(), text.length());
    } else if (!headers.empty()) {
        headers.back().value.append(text.c_str(), text.length());
    }
}

str template_ssi_tag(const str& arguments, int32_t domain, variable_map& variables, const str& file_name,
                     const str& language, str& header_name, email_header_list& headers, int& skip) {
    str command = arguments.field(0, ' ');
    str name = arguments.field(1, ' ');
    if (command == "start" || command == "stop") {
        // A passing condition changes nothing, a failing one adds 1 at "start" and takes 1 off at
        // "stop". The "stop" must therefore repeat the name and value of its "start", and the
        // variable must not change in between. With lang "de", "start lang en" raises the counter
        // to 1 and "stop lang en" returns it to 0. This comes before the check of `skip` so that
        // blocks nested in hidden text stay balanced.
        if (condition_fails(variables, name, arguments.field(2, ' '))) skip += command == "start" ? 1 : -1;
        return str();
    }
    // Hidden tags must not run at all: they could include files, add images or open a header
    // block.
    if (skip != 0) return str();
    if (command == "li") return translate_text(strip_file_extension(file_name), name, language);
    if (command == "file") return read_template_file(name, domain, variables, headers);
    if (command == "variable" || command == "htmvar" || command == "c2dcode") {
        const str* value = lookup(variables, name);
        if (!value) return str();
        if (command == "variable") return *value;
        // Gives the variable's escaped text without a link, and nothing when there is no "user";
        // the link itself comes from "c2d".
        if (command == "c2dcode" && !lookup(variables, str("user"))) return str();
        return html_escape_text(*value);
    }
    if (command == "varh") return header_values(headers, name);
    if (command == "enum") return enum_tag(arguments, variables);
    if (command == "c2d") return click_to_dial_tag(arguments, variables);
    if (command == "oem") return oem_tag(name);
    // Just records the name; the scanning loop adds the entry. Without a name the block is closed
    // and text goes to the body again.
    if (command == "header") header_name = name;
    return str();
}

str expand_template_text(const str& text, int32_t domain, variable_map& variables, const str& file_name,
                         email_header_list& headers, int& skip) {
    str body, header_name;
    str language = template_language(variables);
    str rest = text;
    for (;;) {
        int open = rest.find_char('{');
        if (open < 0) break;
        // The first "}" ends the tag, so tags cannot nest. A "{" without a "}" ends the scan, and
        // the remainder is copied as text. In "a {b} c", open is 2, the search from 3 finds 1, and
        // close becomes 4, leaving the tag "b".
        int close = rest.mid(open + 1).find_char('}');
        if (close < 0) break;
        close += open + 1;
        if (skip == 0) template_append(body, headers, header_name, rest.left(open));
        str tag = rest.substr(open + 1, close - open - 1);
        str word = tag.field(0, ' ');
        if (word.equals_nocase("ssi")) {
            str before = header_name;
            str result = template_ssi_tag(tag.from_field(1, ' '), domain, variables, file_name, language, header_name,
                                          headers, skip);
            template_append(body, headers, before, result);
            // The result went to the block open before the tag; from here on text goes to the new
            // entry. "{ssi header Subject}Hello{ssi header}Body" gives a Subject of "Hello" and a
            // body of "Body". Naming the block that is already open adds no second entry.
            if (!(header_name == before) && !header_name.empty()) headers.push_back({header_name, str()});
        } else if (skip == 0 && word.equals_nocase("lng")) {
            str key = tag.field(1, ' ').trim_set(blank_set());
            str translated = translate_text(strip_file_extension(file_name), key, language);
            template_append(body, headers, header_name, expand_variables(translated, variables));
        } else if (skip == 0) {
            template_append(body, headers, header_name, rest.substr(open, close - open + 1));
        }
        // Scanning resumes behind the tag, so braces inside an inserted value are not read as
        // tags.
        rest = rest.mid(close + 1);
    }
    if (skip == 0) template_append(body, headers, header_name, rest);
    return body;
}

str expand_email_template(const str& text, int32_t domain, variable_map& variables, const str& file_name,
                          email_header_list& headers) {
    int skip = 0;
    // Depth 0 means a top template, which starts a new count; included files arrive with a higher
    // depth and keep adding to it.
    if (include_depth == 0) files_included = 0;
    ++include_depth;
    str body = expand_template_text(text, domain, variables, file_name, headers, skip);
    // Must be reached on every path: a return added above it would leave the depth raised for
    // later templates on this thread.
    --include_depth;
    // Trims the body alone; header values keep their blanks and line breaks. Included files pass
    // through here too, so their outer blanks do not reach the including text.
    return body.trim_set(blank_set());
}

// Account 0 is passed, so an account's own copy of the file is not considered here.
str expand_template_file(const str& name, int32_t domain, variable_map& variables, email_header_list& headers) {
    return expand_email_template(template_file_text(name, domain, 0), domain, variables, name, headers);
}

str template_file_text(const str& name, int32_t domain, int32_t account) {
    if (!template_name_allowed(name)) return str();
    str last_modified;
    return get_file_nobom(name, last_modified, domain, account);
}

str url_origin(const str& url) {
    str scheme, host, path;
    split_url(url, scheme, host, path);
    return str("%s://%s", format_arg_str(scheme), format_arg_str(host));
}
