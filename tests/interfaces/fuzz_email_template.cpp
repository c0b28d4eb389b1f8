// Fuzz target for the template language of e-mails over stored templates.
// Input: the template text; a few system copies of files exist, one of them
// including itself.  Beyond not crashing: the variables change only in
// "images", the result holds no leading or trailing blank, and no header
// entry appears without a "header" command or an included file.
#include <cstdint>
#include <cstdlib>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "interfaces/email/email_template.h"
#include "system/registry.h"
#include "web/installs.h"

namespace {

int32_t fuzz_domain = 0;
int32_t fuzz_account = 0;

void add_copy(const char* name, const char* content) {
    db_table& t = memory_table(table_id::webpages);
    int row = t.new_row(false);
    t.set(row, str("name"), str(name), db_write::none);
    t.set(row, str("content"), str(content), db_write::none);
}

void fuzz_setup() {
    init_tables();
    reset_registry_for_test();
    install_accounts();
    install_web();
    create_domain({str("pbx.example")});
    fuzz_domain = find_domain_exact(str("pbx.example"));
    fuzz_account = create_user(fuzz_domain, 0, {str("40")}, str("extensions"), true, false).to_int();
    add_copy("a.htm", "[{ssi variable name}{ssi file b.htm}]");
    add_copy("b.htm", "{ssi header Subject}{ssi htmvar caller}{ssi header}{ssi file a.htm}");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (fuzz_setup(), true);
    (void)ready;
    if (size > 65536) return 0;
    str text(data, static_cast<int>(size));
    variable_map variables = {{str("name"), str("Ann")},
                              {str("caller"), str("<b>x</b>")},
                              {str("user"), str(fuzz_account, 0)},
                              {str("lang"), str("en")}};
    const variable_map before = variables;
    email_header_list headers;
    str body = expand_email_template(text, fuzz_domain, variables, str("t.htm"), headers);
    variables.erase(str("images"));
    if (variables != before) abort();
    const str blanks(" \t\r\n");
    if (blanks.contains_char(static_cast<char>(body.at(0))) ||
        blanks.contains_char(static_cast<char>(body.at(body.length() - 1))))
        abort();
    if (!headers.empty() && text.find(str("header")) < 0 && text.find(str("file")) < 0) abort();
    return 0;
}
