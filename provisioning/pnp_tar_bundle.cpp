#include "provisioning/pnp_tar_bundle.h"

#include <vector>

#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"
#include "system/tar_archive.h"

namespace {
constexpr int32_t bundle_time = 1261440000;  // 2009-12-22 00:00:00 UTC
}  // namespace

str pnp_tar_bundle(int32_t domain, int32_t account, const str& name, const pnp_file_definition& definition,
                   std::map<str, str>& parameters) {
    const db_table& images = memory_table(table_id::images);
    str d(domain, 0);
    const str cat("category"), res("resolution");
    int row = images.find4(str("domain"), d, str("user"), str(account, 0), cat, definition.category, res,
                           definition.resolution);
    if (row == 0)
        row = images.find4(str("domain"), d, str("user"), str(), cat, definition.category, res, definition.resolution);
    if (row == 0)
        row = images.find4(str("domain"), str(), str("user"), str(), cat, definition.category, res,
                           definition.resolution);
    if (row == 0) return str();
    parameters[str("content-type")] = str("application/tar");
    tar_archive archive;
    archive.time = bundle_time;
    archive.add_file(name, images.get(row, str("content")));
    std::vector<str> pieces;
    archive.finish(pieces);
    if (!archive.complete) {
        log_domain_message(log_category::prov, 2, domain, "No tar bundle for %s: the name does not fit",
                           format_arg_str(name));
        return str();
    }
    str out;
    for (const str& piece : pieces) out += piece;
    return out;
}
