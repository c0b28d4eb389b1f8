/*
 * Turns a run of items into the text of a packet, filling in addresses that are settled only at
 * the moment of sending, and sends it over UDP. `send_sip_udp` first determines the local address,
 * then `prepare_sip_tx` walks the items, and `append_filled` copies their text and asks
 * `placeholder_values` for each placeholder it meets. Values are cached for one packet, the
 * address representation list for the whole process. That list has no lock of its own and relies
 * on the caller holding ctrl_run_mutex.
 */
#include "sip/sip_transmit.h"

#include <iterator>
#include <map>
#include <string_view>

#include "channel/item_tags.h"
#include "channel/message.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "core/shared_words.h"
#include "core/split_join.h"
#include "net/host_address.h"
#include "net/media_bind.h"
#include "sip/packet_log.h"
#include "system/registry.h"

namespace {
// `placeholder_values` uses these values as array indexes and sizes its arrays by the rows of
// `placeholders`, so a new kind also needs a row there.
enum class placeholder { trans, adr, port, alias, adrs, lport, cport, ipv };
struct placeholder_row {
    std::string_view text;
    placeholder kind;
};
// Tried in this order at every '{'.
constexpr placeholder_row placeholders[] = {
    {"{x-pre-trans}", placeholder::trans}, {"{x-pre-adr}", placeholder::adr},   {"{x-pre-port}", placeholder::port},
    {"{x-pre-alias}", placeholder::alias}, {"{x-pre-adrs}", placeholder::adrs}, {"{x-pre-lport}", placeholder::lport},
    {"{x-pre-cport}", placeholder::cport}, {"{x-pre-ipv}", placeholder::ipv},
};
// `append_filled` stops only at this text, so a row that began differently would never be found.
constexpr std::string_view placeholder_start = "{x-pre-";

// `read` records that the setting was looked at, not that it held anything; judged by an empty map
// alone, an empty setting would be read again at every lookup.
struct representation_list {
    bool read = false;
    std::map<str, str> by_address;
};
representation_list& representations() {
    static no_destroy<representation_list> r;
    return r.value;
}

// Exactly four '.'-separated decimal fields, each 0 to 255.
bool is_dotted_ipv4(const str& text) {
    std::vector<str> fields = split(text, '.');
    if (fields.size() != 4) return false;
    for (const str& f : fields) {
        // The limit of three characters comes before `to_int`, so the number converted is at most
        // 999.
        if (f.empty() || f.length() > 3) return false;
        for (char c : f.view())
            if (c < '0' || c > '9') return false;
        if (f.to_int() > 255) return false;
    }
    return true;
}

void read_representations(representation_list& r) {
    r.read = true;
    str text;
    ctrl_read_registry(setting_ip_replacement_list, text);
    for (const str& entry : split(text.trim_set(whitespace_str), ' ')) {
        if (entry.empty()) continue;
        std::vector<str> fields = split(entry, '/');
        if (fields.size() < 2 || !is_dotted_ipv4(fields[0]) || fields[1].empty()) continue;
        r.by_address[fields[0]] = fields[1];
        log_message(log_category::sip, 5, "SIP IP address representation: %s -> %s", format_arg_str(fields[0]),
                    format_arg_str(fields[1]));
    }
}

// The media address: the concrete address the call port's sockets of the
// local address's family bind, else the local address.
str media_address(const ip_adr& local) {
    ctrl_run_mutex.must_own("insert_replacement", 1);
    // A 16-byte local address asks for the IPv6 binding, so media stays in the family of the
    // signalling.
    const str bound = media_bind_address(local.address.length() == 16, ctrl_read_registry);
    return ip_bytes_to_string(bound.empty() ? local.address : bound, false);
}

str value_of(placeholder kind, const ip_adr& local, const str& media_port, const str& transport) {
    switch (kind) {
        case placeholder::trans:
            return transport;
        case placeholder::adr:
            return ip_representation(ip_bytes_to_string(local.address, true));
        case placeholder::port:
            return str(local.port, 0);
        case placeholder::alias:
            // The value brings its own semicolon, so the surrounding text stays well formed when
            // nothing is inserted on UDP or TCP.
            return transport == tls_str ? str(";alias") : str();
        case placeholder::adrs:
            return ip_representation(media_address(local));
        case placeholder::lport:
            return media_port;
        case placeholder::cport:
            // RTCP by convention takes the port after RTP: media port 16384 gives 16385. Without
            // the test for empty, a number would be printed where there is no media port.
            return media_port.empty() ? str() : str(media_port.to_int() + 1, 0);
        case placeholder::ipv:
            return str(local.address.length() == 16 ? "IP6" : "IP4");
    }
    return str();
}

// The values of one packet's placeholders, each worked out the first time
// the packet names it: a packet names the local address in its Via and
// Contact and the media address twice in its SDP.
class placeholder_values {
public:
    // The arguments are kept as references, not copies, so they must outlive this object.
    placeholder_values(const ip_adr& local, const str& media_port, const str& transport)
        : local_(local), media_port_(media_port), transport_(transport) {}
    const str& of(placeholder kind) {
        const auto i = static_cast<size_t>(kind);
        // A separate flag is needed because an empty value is a valid result, for example the
        // alias on UDP.
        if (!known_[i]) {
            values_[i] = value_of(kind, local_, media_port_, transport_);
            known_[i] = true;
        }
        return values_[i];
    }

private:
    static constexpr size_t count = std::size(placeholders);
    const ip_adr& local_;
    const str& media_port_;
    const str& transport_;
    str values_[count];
    bool known_[count] = {};
};

// Appends the text with its placeholders filled.
void append_filled(str& out, std::string_view in, placeholder_values& values) {
    size_t copied = 0;
    for (size_t next = in.find(placeholder_start); next != std::string_view::npos;) {
        const placeholder_row* found = nullptr;
        // The comparison includes the closing brace, so "{x-pre-adr}" can't match the beginning of
        // "{x-pre-adrs}".
        for (const placeholder_row& p : placeholders)
            if (in.substr(next, p.text.size()) == p.text) {
                found = &p;
                break;
            }
        if (!found) {
            // `copied` stays put, so the unknown text goes out unchanged with the next literal
            // piece.
            next = in.find(placeholder_start, next + 1);
            continue;
        }
        out.append(in.data() + copied, static_cast<int>(next - copied));
        out += values.of(found->kind);
        copied = next + found->text.size();
        next = in.find(placeholder_start, copied);
    }
    out.append(in.data() + copied, static_cast<int>(in.size() - copied));
}

// The local address of a datagram to the destination.
ip_adr udp_local_address(udp_socket& socket, const ip_adr& destination) {
    ip_adr local = ip_adr::from_bytes(socket.local_address_bytes(), socket.local_port());
    bool any = true;
    for (char c : local.address.view())
        if (c != 0) any = false;
    if (any)
        local.address = get_ip_adr(destination.address);
    else
        local.address = get_ip_replacement(destination.address, local);
    return local;
}
}  // namespace

// The keys are dotted IPv4 texts, so an IPv6 address comes back unchanged.
str ip_representation(const str& address) {
    representation_list& r = representations();
    if (!r.read) read_representations(r);
    auto it = r.by_address.find(address);
    return it == r.by_address.end() ? address : it->second;
}

// A fresh list resets `read` together with the map; clearing the map alone would look like an
// empty setting.
void reset_ip_representations_for_test() { representations() = representation_list(); }

str insert_replacement(const str& text, const ip_adr& local, const str& media_port, const str& transport) {
    std::string_view in = text.view();
    if (in.find(placeholder_start) == std::string_view::npos) return text;
    placeholder_values values(local, media_port, transport);
    str out;
    out.reserve(text.length() + 64);
    append_filled(out, in, values);
    return out;
}

// No line break is added between items, so each header line has to bring its own. `method` keeps
// the caller's value when the run has no item for it.
str prepare_sip_tx(const str& items, const ip_adr& local, const str& media_port, const str& transport, str& method) {
    placeholder_values values(local, media_port, transport);
    const std::string_view run = items.view();
    str packet;
    std::string_view length_name;
    std::string_view body;
    str filled_body;
    int tag = 0;
    int32_t start = 0, length = 0;
    // `start` and `length` are positions within `run`, and a negative result ends the loop.
    for (int64_t at = 0; (at = msg_item_at(run, at, tag, start, length)) >= 0;) {
        const std::string_view payload = run.substr(static_cast<size_t>(start), static_cast<size_t>(length));
        switch (tag) {
            case msg_tag::start_line:
                packet.clear();
                packet.reserve(items.length() + 64);
                append_filled(packet, payload, values);
                break;
            case msg_tag::filled_line:
                append_filled(packet, payload, values);
                break;
            case msg_tag::plain_line:
                packet.append(payload.data(), static_cast<int>(payload.size()));
                break;
            case msg_tag::length_name:
                // Name and body are only noted here and written after the loop, so their order in
                // the run doesn't matter. Both may be views into `items`.
                length_name = payload;
                break;
            case msg_tag::body:
                if (media_port.empty()) {
                    body = payload;
                } else {
                    filled_body.clear();
                    append_filled(filled_body, payload, values);
                    // The view is taken after filling, because appending can move the buffer.
                    body = filled_body.view();
                }
                break;
            case msg_tag::cseq_method:
                method = str(payload.data(), static_cast<int>(payload.size()));
                break;
            default:
                break;
        }
    }
    if (!length_name.empty()) {
        packet.append(length_name.data(), static_cast<int>(length_name.size()));
        packet += ": ";
        packet += str(static_cast<int32_t>(body.size()), 0);
        packet += "\r\n\r\n";
        packet.append(body.data(), static_cast<int>(body.size()));
    }
    return packet;
}

void send_sip_udp(int32_t domain, int32_t index, udp_socket& socket, const ip_adr& destination, const str& items,
                  const str& media_port) {
    // The same local address fills the placeholders and goes into the log, so the log shows what
    // the packet says.
    ip_adr local = udp_local_address(socket, destination);
    str method;
    str packet = prepare_sip_tx(items, local, media_port, udp_str, method);
    socket.set_destination(destination);
    socket.send(packet);
    log_sip_packet(domain, index, packet, method, "Tx", local, destination);
}
