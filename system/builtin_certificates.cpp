// The built-in certificates at start-up; see builtin_certificates.h.
#include "system/builtin_certificates.h"

#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "crypto/default_certificates.h"
#include "db/db_table.h"
#include "db/schema.h"

const char* const builtin_certificate_subject = "Built-in default";

namespace {

void log_start(int level, const str& text) {
    if (log_enabled(log_category::general, level)) log_add_message_global(log_category::general, level, 0, text, str());
}

int find_row(db_table& table, const char* type) {
    return table.find2(str("type"), str(type), str("subject"), str(builtin_certificate_subject));
}

void store_row(db_table& table, const char* type, const str& public_pem, const str& private_pem) {
    int id = find_row(table, type);
    if (id == 0) id = table.new_row(false);
    table.set(id, str("type"), str(type), false, false);
    table.set(id, str("subject"), str(builtin_certificate_subject), false, false);
    table.set(id, str("public"), public_pem, false, false);
    table.set(id, str("private"), private_pem, false, false);
    table.write_row(id, true);
}

}  // namespace

bool load_builtin_certificates() {
    db_table& table = memory_table(table_id::certificates);
    int rsa_row = find_row(table, "default");
    int ec_row = find_row(table, "default_dsa");
    if (rsa_row != 0 && ec_row != 0) {
        default_certificate_texts texts;
        texts.certificate = table.get(rsa_row, str("public"));
        texts.key = table.get(rsa_row, str("private"));
        texts.ec_certificate = table.get(ec_row, str("public"));
        texts.ec_key = table.get(ec_row, str("private"));
        if (load_default_certificates(texts)) return true;
        log_start(1, str("The default certificates of this installation do not read; making new ones"));
    }
    default_certificate_texts texts = generate_default_certificates(now_ms());
    if (!load_default_certificates(texts)) {
        log_start(0, str("Could not make the default certificates"));
        return false;
    }
    store_row(table, "default", texts.certificate, texts.key);
    store_row(table, "default_dsa", texts.ec_certificate, texts.ec_key);
    log_start(3, str("Made the default certificates of this installation"));
    return true;
}
