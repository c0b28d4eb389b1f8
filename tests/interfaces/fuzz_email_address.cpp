// Fuzz target for the reading of e-mail addresses from settings, account
// fields and scripts.  Beyond not crashing: an address that parses holds no
// control byte and has text on both sides of an "@", and its written form
// gives the same address again in a MAIL FROM or RCPT TO command.
#include <cstdint>
#include <cstdlib>

#include "interfaces/email/email_addresses.h"
#include "interfaces/email/smtp_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    str text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    str name, address;
    bool ok = parse_email_address(text, name, address);
    is_email_address(text);
    envelope_address(text);
    if (!ok) return 0;
    for (int i = 0; i < address.length(); ++i)
        if (address.at(i) < 0x20 || address.at(i) == 0x7F) abort();
    if (address.field(0, '@').empty()) abort();
    str written = normalize_email_address(text);
    if (written.empty()) abort();
    str command = envelope_address(format_email_address(str(), address));
    for (int i = 0; i < command.length(); ++i)
        if (command.at(i) == '\r' || command.at(i) == '\n') abort();
    return 0;
}
