// Fuzz target for the ajax questions of the classic pages: the input is
// split at its first line break into a query of "ajax.htm" and a text.
// The query is answered for a system administrator, a domain administrator
// and a user of a small domain (accounts, an address book, a template
// copy, a translation table made of the text); the text is also imported
// as translation lines.  Beyond not crashing: every answer has a head and
// a body, and a body that begins with the XML prologue has no unescaped
// '<' inside its elements' text.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/named_mutex.h"
#include "tests/web/captured_connection.h"
#include "tests/web/fuzz_web_world.h"
#include "web/classic/ajax_actions.h"
#include "web/classic/ajax_texts.h"
#include "web/files/web_file_store.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {

int32_t ajax_domain = 0, ajax_account = 0;

void cells(table_id table, std::initializer_list<std::pair<const char*, str>> values) {
    db_table& t = memory_table(table);
    const int32_t row = t.new_row(false);
    for (const auto& [column, value] : values) t.set(row, str(column), value, db_write::none);
}

void world() {
    make_web_fuzz_world("ajax_query", ajax_domain, ajax_account);
    create_user(ajax_domain, 0, {str("<b>")}, str("attendants"), true, false);
    cells(table_id::adrbook, {{"domain", str(ajax_domain, 0)},
                              {"user", str(ajax_account, 0)},
                              {"first", str("<i>")},
                              {"number", str("1&2")},
                              {"speed", str("*1")}});
    cells(table_id::webpages,
          {{"name", str("usr_index.htm")}, {"domain", str(ajax_domain, 0)}, {"content", str("<h1>")}});
    ctrl_run_mutex.lock("fuzz_ajax_query", 1);
}

// No '<' between an element's '>' and the next "</" that is not a tag.
bool escaped_values(const std::string& body) {
    const std::string prologue = "<?xml version=\"1.0\"?>\r\n";
    if (body.rfind(prologue, 0) != 0) return true;
    for (size_t at = prologue.size(); at < body.size(); at++) {
        if (body[at] != '<') continue;
        const size_t close = body.find('>', at);
        if (close == std::string::npos) return false;
        const std::string tag = body.substr(at + 1, close - at - 1);
        for (char ch : tag)
            if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '/')) return false;
        at = close;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (world(), true);
    (void)ready;
    if (size > 16384) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\n');
    const std::string query = input.substr(0, cut), text = cut == std::string::npos ? "" : input.substr(cut + 1);
    store_system_file(str("translation.txt"), str(text.data(), static_cast<int>(text.size())),
                      access_tier::super_admin);
    for (int32_t level : {session_level_system_admin, session_level_domain_admin, session_level_user}) {
        http_session s;
        s.level = level;
        s.properties[str("domain")] = str(ajax_domain, 0);
        s.properties[str("id")] = str(ajax_account, 0);
        s.properties[str("queue")] = str(ajax_account, 0);
        session_map()[str("s1")] = s;
        http_request& c = captured_connection(1, listener_protocol::http);
        c.set_session(str("s1"));
        c.domain_id = ajax_domain;
        sent().clear();
        ajax_action(c, str(query.data(), static_cast<int>(query.size())));
        const std::string& answer = sent();
        const size_t body = answer.find("\r\n\r\n");
        if ((!answer.empty() && body == std::string::npos) ||
            (body != std::string::npos && !escaped_values(answer.substr(body + 4)))) {
            fprintf(stderr, "answer: %s\n", answer.c_str());
            abort();
        }
        connection_map().clear();
    }
    import_translation_lines(str(text.data(), static_cast<int>(text.size())), str("usr_index"), str("de"));
    return 0;
}
