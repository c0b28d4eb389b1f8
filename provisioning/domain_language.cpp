// Stand-in for the provisioning code's language lookup.
#include "provisioning/domain_language.h"

#include "db/schema.h"
#include "system/registry.h"

str domain_language(int32_t domain) {
    str language = memory_table(table_id::domains).get(domain, str("lang_web"));
    if (language.empty()) ctrl_read_registry(setting_language_web, language);
    return language;
}
