// Fuzz target for the page template processor: the input is a page, read
// in a small world (an extension's session whose values hold braces and
// mark-up, dictionary texts with session values and parameters, a file
// that includes itself twice, call records and an address book for the
// loops).  Beyond not crashing and ending (includes nest at most eight
// levels, values are never expanded again): a page without "{" and "["
// comes out unchanged, and the page text that precedes its first marker
// comes out first.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "system/registry.h"
#include "tests/fuzz_scratch.h"
#include "web/classic/page_templates.h"
#include "web/files/translation_dictionary.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {
void world() {
    enter_fuzz_scratch("page_template");
    init_settings();
    init_tables();
    create_domain({str("pbx.example")});
    const int32_t domain = find_domain_exact(str("pbx.example"));
    const int32_t account = create_user(domain, 0, {str("40")}, str("extensions"), true, false).to_int();
    db_table& extensions = memory_table(table_id::extensions);
    memory_table(table_id::users).set(account, str("id"), str(extensions.new_row(false), 0), db_write::none);
    http_session s;
    s.level = session_level_user;
    for (const auto& [name, value] : {std::pair<const char*, const char*>{"id", "1"},
                                      {"lang", "en"},
                                      {"name", "{name}<b>&"},
                                      {"self", "{self}{self}"},
                                      {"editmode", "false"}})
        s.properties[str(name)] = str(value);
    s.properties[str("id")] = str(account, 0);
    session_map()[str("s1")] = s;
    for (const auto& [item, text] : {std::pair<const char*, const char*>{"a", "{name} {self} {0}{1}{2}"},
                                     {"b", "}{"},
                                     {"c", "{lng a}[[a]]{loop start missed}"}})
        store_translation(str("fuzz"), str(item), str("en"), str(text));
    db_table& pages = memory_table(table_id::webpages);
    const int row = pages.new_row(false);
    pages.set(row, str("name"), str("twice.htm"), db_write::none);
    pages.set(row, str("content"), str("<[[#file twice.htm]]|[[#file twice.htm]]>"), db_write::none);
    disk_table& cdre = disk_table_of(table_id::cdre);
    const int call = cdre.new_row(false);
    cdre.set(call, str("u"), str(account, 0), false);
    cdre.set(call, str("ct"), str("m"), false);
    cdre.set(call, str("f"), str("\"{lng a}\" <sip:[[a]]@x>"), true);
    db_table& book = memory_table(table_id::adrbook);
    const int entry = book.new_row(false);
    book.set(entry, str("domain"), str(domain, 0), db_write::none);
    book.set(entry, str("first"), str("{self}"), db_write::none);
    book.set(entry, str("number"), str("[[#file twice.htm]]"), db_write::none);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (world(), true);
    (void)ready;
    if (size > 16384) return 0;
    const str page(data, static_cast<int>(size));
    http_request c;
    c.host = str("pbx.example");
    c.set_session(str("s1"));
    c.params[str("match")] = str("3");
    process_page_template(c, page, str("fuzz.htm"));
    str out;
    for (const str& piece : c.page_output) out += piece;
    const std::string_view text = page.view();
    const size_t first = text.find_first_of("{[");
    if (first == std::string_view::npos && !(out == page)) abort();
    if (first != std::string_view::npos && out.view().substr(0, first) != text.substr(0, first)) abort();
    c.set_session(str());
    return 0;
}
