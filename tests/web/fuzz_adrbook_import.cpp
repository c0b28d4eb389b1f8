// Fuzz target for the address-book CSV import: the first byte chooses the
// book (bit 0: the domain's shared book, else the user's own) and whether
// it is emptied first (bit 1); the rest is the uploaded text, imported with
// an administrator's session of "pbx.example" that belongs to 40.  Beyond
// not crashing: the entry of "other.example" stays as it was, every entry
// of the domain has a number, no book holds a number twice, and no two
// entries of the domain hold the same speed dial, which always begins
// with "*".  The domain's entries are removed after each input.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <utility>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "core/named_mutex.h"
#include "db/schema.h"
#include "system/registry.h"
#include "tests/fuzz_scratch.h"
#include "web/classic/adrbook_forms.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {
int32_t domain = 0, foreign_entry = 0;

db_table& book() { return memory_table(table_id::adrbook); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        enter_fuzz_scratch("adrbook_import");
        init_settings();
        init_tables();
        create_domain({str("pbx.example")});
        create_domain({str("other.example")});
        domain = find_domain_exact(str("pbx.example"));
        const int32_t a40 = create_user(domain, 0, {str("40")}, str("extensions"), true, false).to_int();
        http_session session;
        session.level = session_level_domain_admin;
        session.properties[str("domain")] = str(domain, 0);
        session.properties[str("id")] = str(a40, 0);
        session_map()[str("fuzz")] = session;
        foreign_entry = book().new_row(false);
        book().set(foreign_entry, str("domain"), str(find_domain_exact(str("other.example")), 0), db_write::none);
        book().set(foreign_entry, str("number"), str("5550100"), db_write::none);
        book().set(foreign_entry, str("speed"), str("*1"), db_write::notify);
        return true;
    }();
    (void)ready;
    if (size < 1 || size > 16384) return 0;
    http_request c;
    c.domain_id = domain;
    c.set_session(str("fuzz"));
    c.params[str("loadadrbook")] = str("1");
    c.params[str("mode")] = str((data[0] & 1) ? "domain" : "");
    c.params[str("clear")] = str((data[0] & 2) ? "true" : "");
    c.params[str("csv")] = str(data + 1, static_cast<int>(size - 1));
    ctrl_run_mutex.lock("fuzz_adrbook_import", 1);
    import_address_book(c);
    if (!(book().get(foreign_entry, str("speed")) == "*1") || !(book().get(foreign_entry, str("number")) == "5550100"))
        abort();
    std::set<std::pair<str, str>> numbers;
    std::set<str> codes;
    const id_set entries = book().select(str("domain"), str(domain, 0));
    for (int32_t entry : entries) {
        const str number = book().get(entry, str("number")), speed = book().get(entry, str("speed"));
        if (number.empty() || !numbers.insert({book().get(entry, str("user")), number}).second) abort();
        if (!speed.empty() && (!(speed.left(1) == "*") || !codes.insert(speed).second)) abort();
    }
    book().delete_rows(entries);
    ctrl_run_mutex.unlock("fuzz_adrbook_import", 2);
    return 0;
}
