// Fuzz target for the command lines of an FTP control connection, which any
// phone (or any host reaching the FTP port) sends.  The first byte says
// where to cut the rest into two reads.  The fake model script makes a file
// for "<12 hex digits>.cfg" and names a device without a file for any
// other name of at least 12 characters.  Beyond not crashing: every reply
// is a line of a 3-digit code ending in CRLF, an open connection keeps no
// complete line and at most the line limit, the list of new devices stays
// within its cap, and ending the connection leaves no passive listener.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "captured_connection.h"
#include "db/schema.h"
#include "provisioning/new_devices.h"
#include "provisioning/tftp_device_lookup.h"
#include "tests/fuzz_scratch.h"
#include "web/connection_lifetime.h"
#include "web/streams/ftp_server.h"

namespace {

bool fake_model_script(const str& name, const str&, tftp_script_answer& out) {
    int slash = name.find_last(str("/"));
    str base = slash < 0 ? name : name.mid(slash + 1);
    if (base.length() < 12) return false;
    out.vendor = str("Yealink");
    out.mac = base.left(12);
    if (base.length() == 16 && base.ends_with(str(".cfg"))) {
        out.answer = str("mac={mac}\nip={get ip}\n");
        out.file_type = str("cfg");
    }
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether the bytes are whole reply lines "ddd text\r\n".
bool reply_lines(const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos || end - at < 4) return false;
        if (!is_digit(bytes[at]) || !is_digit(bytes[at + 1]) || !is_digit(bytes[at + 2]) || bytes[at + 3] != ' ')
            return false;
        at = end + 2;
    }
    return true;
}

bool passive_listener_left() {
    for (const listener_entry& l : listener_list())
        if (l.type == listener_protocol::ftp_data) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        enter_fuzz_scratch("ftp_commands");
        init_tables();
        reset_registry_for_test();
        tftp_script_services_to_install().js_get_vendor_model_tftp = fake_model_script;
        return true;
    }();
    if (!ready || size < 1 || size > 16384) return 0;
    str input(data + 1, static_cast<int>(size - 1));
    int cut = data[0] * input.length() / 256;
    sent().clear();
    http_request& c = captured_connection(1, listener_protocol::ftp);
    for (const str& read : {input.left(cut), input.mid(cut)}) {
        c.input += read;
        process_ftp(c);
        if (!c.closed && (c.input.find_char('\n') >= 0 || c.input.length() > ftp_line_limit)) abort();
    }
    if (!reply_lines(sent())) abort();
    if (static_cast<int32_t>(new_devices().size()) > new_device_limit) abort();
    remove_http(1);
    if (passive_listener_left()) abort();
    reset_new_devices_for_test();
    return 0;
}
