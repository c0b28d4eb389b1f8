// Fuzz target for the domain import: an uploaded backup archive and the
// document inside it.  Input: a document ("<" first), put into an archive
// as "domain.xml" beside the members "1" to "3"; anything else is taken as
// the archive itself.
// Beyond not crashing: whatever was imported, the domain's export is a
// well-formed document, and no file appears outside the folders the import
// writes to (besides the tables' own files).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../fuzz_scratch.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "apps/domain/domain_export.h"
#include "apps/domain/domain_import.h"
#include "core/xml.h"
#include "db/schema.h"
#include "system/registry.h"
#include "system/tar_archive.h"

namespace {
str as_archive(const str& input) {
    if (input.at(0) != '<') return input;
    tar_archive archive;
    archive.add_file(str("domain.xml"), input);
    archive.add_file(str("1"), str("RIFF-one"));
    archive.add_file(str("2"), str());
    archive.add_file(str("3"), str("RIFF-three"));
    std::vector<str> pieces;
    archive.finish(pieces);
    str out;
    for (const str& p : pieces) out += p;
    return out;
}

// Files only in the folders of the tables, the settings file and the two
// folders the import writes recordings and audio files to.
bool only_expected_files() {
    namespace fs = std::filesystem;
    std::set<std::string> allowed{"recordings", "audio_upload", "pbx.xml"};
    for (const table_decl& t : schema_declarations()) allowed.insert(t.name);
    for (const auto& entry : fs::directory_iterator("."))
        if (!allowed.contains(entry.path().filename().string())) return false;
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    static bool ready = [] {
        enter_fuzz_scratch("domain_import");
        return true;
    }();
    (void)ready;
    init_tables();
    reset_registry_for_test();
    init_settings();
    install_accounts();
    create_domain({str("pbx.example")});
    int32_t domain = find_domain_exact(str("pbx.example"));
    import_domain_xml(domain, as_archive(str(data, static_cast<int>(size))), size % 2 == 0);
    std::map<str, str> exported;
    tar_read_files(export_domain_xml(domain), exported);
    if (!xml_document_problem(exported[str("domain.xml")]).empty()) std::abort();
    if (!only_expected_files()) std::abort();
    std::filesystem::remove_all("recordings");
    std::filesystem::remove_all("audio_upload");
    return 0;
}
