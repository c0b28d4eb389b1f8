// Fuzz target for phone templates, files that an administrator uploads.
// Input: a template, expanded for a device with two accounts as an XML
// file and as a plain one; the same bytes also serve as the value of a
// plug-and-play parameter and as the file that "filehash" reads, so nested
// expansions meet the nesting bound, and its first line is the device's
// Authorization header (read by "require-credentials").  Beyond not
// crashing: every secret range lies inside the output, and a template
// without braces comes back unchanged.
#include <cstdint>
#include <cstdlib>

#include "../fuzz_scratch.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "db/schema.h"
#include "provisioning/pnp_definitions.h"
#include "provisioning/pnp_files.h"
#include "provisioning/template_expansion.h"
#include "system/registry.h"

namespace {

str current;
int32_t domain = 0;
std::vector<int32_t> accounts;

str same_text(const str&, int32_t, int32_t) { return current; }

int32_t extension(const char* name) {
    int32_t account = create_user(domain, 0, {str(name)}, str("extensions"), true, false).to_int();
    int32_t row = memory_table(table_id::extensions).new_row(false);
    memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::none);
    memory_table(table_id::extensions).set(row, str("password"), str("secret<&>"), db_write::none);
    return account;
}

void set_up() {
    init_tables();
    reset_registry_for_test();
    pnp_file_services_to_install().get_file_nobom = same_text;
    create_domain({str("pbx.test")});
    domain = find_domain_exact(str("pbx.test"));
    accounts = {extension("40"), extension("41")};
    db_table& macs = memory_table(table_id::macs);
    int32_t device = macs.new_row(false);
    macs.set(device, str("adr"), str("0004F2ABCDEF"), db_write::none);
    macs.set(device, str("pass"), str("devpw"), db_write::none);
    reload_pnp_definitions(0, str("<plug-and-play><file name=\"f.cfg\" encoding=\"xml\"><vendor>V</vendor>"
                                  "<parameter name=\"p\"><value></value><display>P</display></parameter>"
                                  "</file></plug-and-play>"));
}

void check(const str& type) {
    device_parameters parameters;
    parameters[str("mac")] = str("0004F2ABCDEF");
    parameters[str("model")] = str("T46S");
    parameters[str("authorization")] = current.field(0, '\n');
    secret_ranges secrets;
    std::vector<int32_t> ids = accounts;
    str out = resolve_template_variable(domain, current, str("f.cfg"), type, ids, parameters, 0, secrets);
    for (const auto& [position, length] : secrets)
        if (position < 0 || length <= 0 || position + length > out.length()) abort();
    if (!current.contains_char('{') && !(out == current)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = enter_fuzz_scratch("templates");
    if (size > 16384 || !ready) return 0;
    static bool tables = false;
    if (!tables) {
        set_up();
        tables = true;
    }
    current = str(data, static_cast<int>(size));
    db_table& rows = memory_table(table_id::pnp_parms);
    rows.set(rows.find(str("name"), str("p")), str("value"), current, db_write::none);
    check(str("xml"));
    check(str(""));
    return 0;
}
