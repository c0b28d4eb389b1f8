// The editors' texts and the translation import (see the header).
#include "web/classic/ajax_texts.h"

#include "accounts/account_names.h"
#include "core/csv_text.h"
#include "core/escape.h"
#include "core/format.h"
#include "core/log.h"
#include "web/classic/form_permissions.h"
#include "web/files/translation_dictionary.h"
#include "web/files/web_file_store.h"
#include "web/http/web_sessions.h"

namespace {

// Loads templates and translation lines for the editors and stores edited lines. Both loaders
// finish in content_answer; the template loader first asks may_edit_template, while the
// translation loader picks one language column out of a tab-separated table.
str content_answer(const str& text) {
    return str("<?xml version=\"1.0\"?>\r\n<resultSet>%s</resultSet>\r\n",
               format_arg_str(text.empty() ? str() : str("<content>%s</content>", format_arg_str(xml_escape(text)))));
}

// Domain 0 for system administrators; another domain for its
// administrators, with a user of that domain (or none).
bool may_edit_template(const http_session& session, int32_t domain, int32_t user) {
    if (domain == 0) return is_system_admin_level(session.level);
    return session.is_admin_of(domain) && (user == 0 || account_domain(user) == domain);
}

}  // namespace

str ajax_load_template(const str& domain_text, const str& user_text, const str& page, bool use_default,
                       const http_session& session, bool remove) {
    const int32_t domain = domain_text.to_int(), user = user_text.to_int();
    if (!may_edit_template(session, domain, user)) return str();
    str text;
    if (use_default) {
        // The deletion has to come before the read below, and it happens only together with
        // use_default. In domain 0 the session must also be allowed to change that system file.
        if (remove && (domain != 0 || may_change_system_file(session, page))) delete_file(page, domain, user);
        text = get_default_file(page, domain);
    } else {
        str last_modified;
        // may_edit_template does not look at the user for domain 0, so the user is replaced by 0
        // here.
        text = get_file_nobom(page, last_modified, domain, domain == 0 ? 0 : user);
    }
    return content_answer(text);
}

str ajax_load_translation(const str& page, bool use_default, const str& language) {
    str last_modified;
    str table = use_default ? get_default_file(str("translation.txt"), 0)
                            : get_file_nobom(str("translation.txt"), last_modified, 0, 0);
    str header = csv_next_record(table);
    // The first two columns hold the file and the item, so position 0 means the third column of
    // the table.
    csv_next_field(header, '\t');
    csv_next_field(header, '\t');
    int32_t position = -1;
    for (int32_t i = 0; !header.empty() && position < 0; i++)
        if (csv_next_field(header, '\t') == language) position = i;
    if (position < 0) {
        log_message(log_category::webserver, 5, "Language %s not found in dictionary", format_arg_str(language));
        return str();
    }
    str lines, file;
    while (!table.empty()) {
        str record = csv_next_record(table);
        const str record_file = csv_next_field(record, '\t');
        // An empty file column means the file named last, so the name needs to stand only in the
        // first record of a group.
        if (!record_file.empty()) file = record_file;
        const str item = csv_next_field(record, '\t');
        str text;
        // Fields can only be taken in order: position 2 reads three and keeps the third. A record
        // that ends too early gives an empty text.
        for (int32_t i = 0; i <= position; i++) text = record.empty() ? str() : csv_next_field(record, '\t');
        if (file == page && !item.empty()) lines += str("%s: %s\r\n", format_arg_str(item), format_arg_str(text));
    }
    return content_answer(lines);
}

void import_translation_lines(const str& text, const str& file, const str& language) {
    str rest = text;
    while (!rest.empty()) {
        const str line = rest.take_line();
        const str key = line.field(0, ':');
        // The line "greet: Hi" stores "Hi" for the item "greet".
        if (!key.empty()) store_translation(file, key, language, line.from_field(1, ':').trim(' '));
    }
    save_dictionary();
}
