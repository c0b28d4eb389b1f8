/*
 * Reads the certificate files of one directory and reports damaged DER through the log, handing no
 * result to later code. The text of a file goes through `certificate_file_data`, which decodes its
 * PEM blocks, and then through nested walks that each open one level and pass the value down. All
 * the walks rely on `der_read_element`, which shortens the data it is given and empties it on
 * failure, so a damaged element ends its own level while the outer levels go on.
 */
#include "crypto/certificate_dir.h"

#include <vector>

#include "core/encoding.h"
#include "core/file.h"
#include "core/format.h"
#include "core/log.h"
#include "crypto/der.h"

namespace {
constexpr int der_max_length_bytes = 4;
// The issuer name's position among the elements of a version-3 to-be-signed
// part (version, serial, signature algorithm, issuer).
constexpr int issuer_position = 3;

// Level 6 to 1 of the walk; each reads the elements of its level until the
// data is used up or an element fails.
void walk_attribute(str data) {
    // The loop body is empty on purpose: reading an element is the check, since `der_read_element`
    // logs a failure itself.
    int tag = 0;
    str value;
    while (!data.empty() && der_read_element(data, tag, value)) {
    }
}

void walk_relative_name(str data) {
    int tag = 0;
    str value;
    while (!data.empty() && der_read_element(data, tag, value))
        if (tag == der_tag_sequence) walk_attribute(value);
}

void walk_name(str data) {
    int tag = 0;
    str value;
    while (!data.empty() && der_read_element(data, tag, value))
        if (tag == der_tag_set) walk_relative_name(value);
}

void walk_signed_part(str data) {
    int tag = 0;
    str value;
    for (int position = 0; !data.empty() && der_read_element(data, tag, value); ++position)
        if (position == issuer_position && tag == der_tag_sequence) walk_name(value);
}

// The signature algorithm is a sequence too and also goes through `walk_signed_part`, but it
// normally has too few elements to reach `issuer_position`.
void walk_certificate(str data) {
    int tag = 0;
    str value;
    while (!data.empty() && der_read_element(data, tag, value))
        if (tag == der_tag_sequence) walk_signed_part(value);
}

void walk_certificates(str data) {
    int tag = 0;
    str value;
    while (!data.empty() && der_read_element(data, tag, value))
        if (tag == der_tag_sequence) walk_certificate(value);
}

}  // namespace

// `data` and `value` must be different strings, because `value` is cleared before `data` is read.
bool der_read_element(str& data, int& tag, str& value) {
    tag = 0;
    value = str();
    if (data.length() < 2) {
        log_message(log_category::webserver, 4, "Certificate: Cannot read certificate");
        data = str();
        return false;
    }
    int first = data.at(1);
    int64_t length = first;
    int header = 2;
    // With the high bit set, the low seven bits count the length bytes that follow. For 30 82 01
    // 0A the count is 2, the length 266 and the header 4, so the element takes 270 bytes.
    if (first & 0x80) {
        int count = first & 0x7F;
        if (count > der_max_length_bytes) {
            log_message(log_category::webserver, 4, "Certificate: Cannot read certificate");
            data = str();
            return false;
        }
        length = 0;
        for (int i = 0; i < count; ++i) length = length << 8 | data.at(2 + i);
        header += count;
    }
    // Compared in 64 bits, so a four-byte length cannot wrap; once this passes, the length fits
    // the `int` casts below.
    if (int64_t{data.length()} < header + length) {
        log_message(log_category::webserver, 4, "Certificate: Cannot read %d bytes of certificate",
                    format_arg_int64(length));
        data = str();
        return false;
    }
    tag = data.at(0);
    value = data.substr(header, static_cast<int>(length));
    data = data.substr(header + static_cast<int>(length), data.length() - header - static_cast<int>(length));
    return true;
}

str certificate_file_data(const str& text) {
    str rest = text;
    str data, block;
    bool inside = false;
    while (!rest.empty()) {
        str line = rest.take_line();
        // "-----BEGIN CERTIFICATE-----" gives the words BEGIN and CERTIFICATE. Marker lines whose
        // second word differs, as in a private key block, are skipped and leave `inside`
        // unchanged.
        if (line.left(4) == "----") {
            str words = line.trim('-');
            str first = words.field(0, ' ').to_upper();
            str second = words.field(1, ' ').to_upper();
            if (second != "CERTIFICATE") continue;
            // Each block is decoded on its own: the padding at the end of
            // one block would end the decoding of the joined text.
            if (inside && first != "BEGIN") {
                data += base64_decode(block);
                block = str();
            }
            inside = first == "BEGIN";
            continue;
        }
        if (inside) block += line;
    }
    // A last block without its END line is still decoded.
    if (inside) data += base64_decode(block);
    return data;
}

void walk_certificate_data(const str& data) { walk_certificates(data); }

void read_certificate_dir() {
    std::vector<dir_entry> entries;
    read_directory(entries, str(certificate_dir_name));
    for (const dir_entry& e : entries) {
        if (e.is_directory || !e.name.to_lower().ends_with(".cer")) continue;
        str text = read_file(str("%s/%s", format_arg_cstr(certificate_dir_name), format_arg_str(e.name)), true);
        str data = certificate_file_data(text);
        if (!data.empty()) walk_certificates(data);
    }
}
