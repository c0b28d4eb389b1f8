/*
 * Packs the entries into one byte sequence, optionally compresses it, and scrambles all but the
 * magic, which the reader must see to choose its path.
 */
#include "web/files/archive_writer.h"

#include "core/format.h"
#include "web/files/data_archive.h"
#include "core/deflate/deflate.h"

namespace {
constexpr int32_t max_name_length = 255;
constexpr int32_t max_content_length = (1 << 24) - 1;
}  // namespace

str write_data_archive(const std::vector<archive_entry>& entries, bool compressed, str& error) {
    str sequence;
    for (const archive_entry& e : entries) {
        // Checked before anything is appended, since a longer length would be cut to its low bytes
        // and misplace every later entry.
        if (e.name.empty() || e.name.length() > max_name_length || e.content.length() > max_content_length) {
            error = str("The file %s does not fit into an archive entry", format_arg_str(e.name));
            return str();
        }
        int32_t l = e.content.length();
        sequence += static_cast<char>(e.name.length());
        sequence += e.name;
        // Highest byte first: 70000 is stored as 01 11 70 (hex).
        sequence += str(static_cast<char>(l >> 16), static_cast<char>(l >> 8), static_cast<char>(l));
        sequence += e.content;
    }
    str archive(compressed ? "KXR2" : "KXRT");
    archive += compressed ? zlib_compress(sequence) : sequence;
    scramble_archive(archive, 4);
    return archive;
}
