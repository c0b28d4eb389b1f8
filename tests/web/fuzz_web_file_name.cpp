// Fuzz target for the names a modified web file may be stored under (a
// REST query's "name", URL-decoded).  Beyond not crashing: a name is taken
// exactly when it has at most 255 bytes, does not start with '/' or '\',
// holds no control byte and no ".." segment between slashes or backslashes;
// and whether it is a script, or a document that can carry script
// (core/script_names.h), depends neither on its case nor on a dot, slash or
// blank after it, a name that ends in ".js" or ".mjs" always is a script
// and one that ends in ".svg" or ".xhtml" always such a document.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/form_text.h"
#include "core/script_names.h"
#include "web/files/web_file_store.h"

namespace {

bool plainly_inside(const std::string& name) {
    if (name.size() > 255 || (!name.empty() && (name[0] == '/' || name[0] == '\\'))) return false;
    std::string segment;
    for (size_t i = 0; i <= name.size(); ++i) {
        unsigned char c = i < name.size() ? static_cast<unsigned char>(name[i]) : '/';
        if (c < 0x20 || c == 0x7f) return false;
        if (c != '/' && c != '\\') {
            segment += static_cast<char>(c);
            continue;
        }
        if (segment == "..") return false;
        segment.clear();
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    str raw(data, static_cast<int>(size));
    for (const str& name : {raw, url_decode_form(raw, true)})
        if (is_web_file_name(name) != plainly_inside(std::string(name.view()))) abort();
    const bool script = is_page_script(raw);
    for (const char* tail : {".", "/", " ", "./"})
        if (is_page_script(raw + str(tail)) != script) abort();
    if (is_page_script(raw.to_upper()) != script || is_page_script(raw.to_lower()) != script) abort();
    if (!is_page_script(raw + str(".js")) || !is_page_script(raw + str(".MJS"))) abort();
    const bool document = is_script_document(raw);
    for (const char* tail : {".", "/", " ", "./"})
        if (is_script_document(raw + str(tail)) != document) abort();
    std::string upper(raw.view()), lower(raw.view());
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (is_script_document(str(upper.data(), static_cast<int>(upper.size()))) != document ||
        is_script_document(str(lower.data(), static_cast<int>(lower.size()))) != document)
        abort();
    if (!is_script_document(raw + str(".svg")) || !is_script_document(raw + str(".XHTML"))) abort();
    return 0;
}
