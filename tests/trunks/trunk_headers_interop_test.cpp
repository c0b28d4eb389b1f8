// The header values of an outgoing trunk INVITE as real SIP parsers read
// them: one INVITE per case, written with the outputs of the trunk's
// templates and the History-Info entries of a call that arrived at R and
// leaves towards T1, parsed by libosip2 (every name-addr value as well) and
// dissected by tshark from a capture file.
#include <gtest/gtest.h>
#include <osip2/osip.h>
#include <osipparser2/osip_parser.h>

#include <fstream>
#include <string>
#include <vector>

#include "calls/history_info.h"
#include "db/schema.h"
#include "../run_command.h"
#include "trunk_call_world.h"
#include "trunks/trunk_call_headers.h"

namespace {

using namespace trunk_call_world;

// A fixture call of extension 40 to 030555 over trunk 5, whose P-Asserted-
// Identity is left out while the caller's ID is withheld.
int32_t make_call() {
    // The row numbers tie the fixture together: user 10 belongs to domain 1, its alias row gives
    // it the name 40, its extension row shares number 10, and trunk 5 sits in the same domain.
    // compose() repeats 5, 1 and 10 as literals, so a changed number has to change in both places.
    init_tables();
    install_berlin_numbering();
    set_cells(table(table_id::domains), 1,
              {{"name", "pbx.example"}, {"display", "Example \"Ltd\""}, {"ani", "030100"}, {"country_code", "49"},
               {"area_code", "30"}});
    set_cells(table(table_id::users), 10,
              {{"type", "extensions"}, {"domain", "1"}, {"alias", "10"}, {"id", "10"}, {"ani", "030140"}});
    set_cells(table(table_id::user_alias), 10, {{"user", "10"}, {"domain", "1"}, {"name", "40"}});
    // The quotes and the backslash reach the header through {ext-display}, inside a quoted string.
    // Unescaped, the inner quote would end the display name early, and the parsers would refuse
    // the value.
    set_cells(table(table_id::extensions), 10, {{"first_name", "Al \"the\" \\ Caller"}});
    // The blocks of the templates depend on the state of the caller's ID. With the ID withheld the
    // {if clip true} parts remain, giving privacy=full and Privacy: id; otherwise the {ifn clip
    // true} parts remain, giving the P-Asserted-Identity and privacy=off.
    set_cells(table(table_id::trunks), 5,
              {{"name", "carrier"}, {"domain", "1"}, {"glob", "plus"}, {"reg_user", "4930100"},
               {"reg_registrar", "sip.carrier.test"}, {"ani_regular", "ext-ani"},
               {"hf", "\"{ani-cnam}\" <sip:{ani}@{trunk-host}>"},
               {"hpai", "{ifn clip true}\"{ext-display}\" <sip:{ext-ani}@{trunk-host}>{fin clip true}"},
               {"hrpi", "\"{ani-cnam}\" <sip:{ani}@{trunk-host}>;privacy={if clip true}full{fi clip true}"
                        "{ifn clip true}off{fin clip true};screen=yes"},
               {"hpr", "{if clip true}id{fi clip true}"},
               {"hcv", "icid-value={icid-value};orig-ioi={orig-ioi}"},
               {"icid", "c0ffee"},
               {"hd", "{rfc-trunk}"},
               {"hru", "{local-uri-number}@{trunk-host}"}});
    int32_t call = table(table_id::cobjs).new_row(false);
    // The leg row has to exist before the call is filled in, because its row number goes into the
    // call's leg field as text.
    int32_t leg = table(table_id::legs).new_row(false);
    set_cells(table(table_id::cobjs), call,
              {{"leg", std::to_string(leg).c_str()},
               {"from", "\"Al\" <sip:40@pbx.example>"},
               {"to", "<sip:030555@pbx.example>"},
               {"diversion", "<sip:40@pbx.example:5062>;reason=unconditional"}});
    set_cells(table(table_id::legs), leg, {{"ext", "10"}, {"cid", "in-1@pbx"}});
    // The URI the call arrived with becomes entry index=1 and is stored in the leg. compose()
    // later adds the trunk's target below it, which gives index=1.1; without this step there would
    // be no parent entry to count from.
    std::vector<str> received;
    history_add_request_uri(received, sip_uri(str("sip:030555@pbx.example")));
    table(table_id::legs).set(leg, str("history"), history_join(received), db_write::none);
    return call;
}

// The name-addr values are kept a second time beside the message, because libosip2 stores headers
// it doesn't know, such as P-Asserted-Identity, as plain text. Parsing the message alone would
// leave a broken address in them unnoticed.
struct invite {
    std::string bytes;
    std::vector<std::pair<std::string, std::string>> name_addrs;  // header, value
};

// Fills a request with the fixture's rows, lets build_trunk_headers() write the values, and puts
// them into one INVITE. The parts the templates don't supply, such as Via, Call-ID and CSeq, are
// fixed text that makes the message complete enough to parse.
invite compose(int32_t call, bool withheld) {
    trunk_call_request q;
    q.trunk = 5;
    q.domain = 1;
    q.account = 10;
    q.call = call;
    q.destination = str("sip:030555@sip.carrier.test");
    q.blocked = withheld;
    trunk_headers h;
    build_trunk_headers(q, h);
    std::vector<str> history;
    // The target of the new history entry is the finished request URI, so this has to follow
    // build_trunk_headers().
    history_add_target(call, sip_uri(text(h.request_uri).c_str()), history);
    invite m;
    // An empty value leaves out the whole header line, which is how a withheld P-Asserted-Identity
    // vanishes from the INVITE. The lambda appends to m by reference, so the request line below
    // must be assigned before its first call.
    auto header = [&](const char* name, const str& value, bool name_addr) {
        if (value.empty()) return;
        m.bytes += std::string(name) + ": " + text(value) + "\r\n";
        if (name_addr) m.name_addrs.push_back({name, text(value)});
    };
    m.bytes = "INVITE " + text(h.request_uri) + " SIP/2.0\r\n";
    m.bytes += "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-1\r\n";
    // Only From gets a tag: the To header of an INVITE that opens a dialog has none until the
    // other side answers.
    header("From", h.from + str(";tag=1"), true);
    header("To", h.to, true);
    m.bytes += "Call-ID: out-1@pbx\r\nCSeq: 1 INVITE\r\nMax-Forwards: 70\r\n";
    header("P-Asserted-Identity", h.pai, true);
    header("P-Preferred-Identity", h.ppi, true);
    header("Remote-Party-ID", h.rpid, true);
    // Privacy and P-Charging-Vector hold tokens and parameters, not addresses, so they stay out of
    // the list for the address parser.
    header("Privacy", h.privacy, false);
    header("P-Charging-Vector", h.charging_vector, false);
    header("Diversion", h.diversion, true);
    for (const str& entry : history) header("History-Info", entry, true);
    m.bytes += "Content-Length: 0\r\n\r\n";
    return m;
}

// Returns one line for each thing libosip2 refuses and an empty string when it accepts everything,
// so a failed comparison with "" shows the offending headers.
std::string osip_errors(const invite& m) {
    // libosip2 needs parser_init() before the first parse. The static local runs it once, however
    // often this function is called.
    static bool init = (parser_init(), true);
    (void)init;
    std::string errors;
    osip_message_t* parsed = nullptr;
    osip_message_init(&parsed);
    if (osip_message_parse(parsed, m.bytes.data(), m.bytes.size()) != 0) errors += "message refused\n";
    osip_message_free(parsed);
    for (const auto& [name, value] : m.name_addrs) {
        osip_from_t* address = nullptr;
        osip_from_init(&address);
        // A From value has the same shape as the other name-addr headers, an address followed by
        // parameters, so this parser also takes tails such as ;index=1.1 or ;reason=unconditional.
        if (osip_from_parse(address, value.c_str()) != 0) errors += name + ": " + value + "\n";
        osip_from_free(address);
    }
    return errors;
}

// tshark's verbose dissection of the INVITE sent as one UDP datagram.
std::string tshark_dissection(const invite& m) {
    // The file names are fixed and relative to the working directory, so the second case
    // overwrites the files of the first.
    std::ofstream dump("invite.hex");
    char line[24];
    for (size_t i = 0; i < m.bytes.size(); ++i) {
        // text2pcap expects a hex offset at the start of each dump line. With 16 bytes a line,
        // byte 16 opens the second one with "000010".
        if (i % 16 == 0) {
            snprintf(line, sizeof line, "%06zx", i);
            dump << (i ? "\n" : "") << line;
        }
        // Without the cast, a byte above 7f could be sign-extended where char is signed, and would
        // print as ffffffc3 instead of c3.
        snprintf(line, sizeof line, " %02x", static_cast<unsigned char>(m.bytes[i]));
        dump << line;
    }
    dump << "\n";
    // The dump must be flushed and closed before text2pcap opens it, or the end of the message
    // could be missing.
    dump.close();
    int status = -1;
    // The -u option wraps the bytes in made-up UDP and IP headers. Port 5060 is what makes tshark
    // choose its SIP dissector.
    run_command("text2pcap -q -u 5060,5060 invite.hex invite.pcap 2>&1", &status);
    EXPECT_EQ(status, 0);
    return run_command("tshark -r invite.pcap -V 2>&1", &status);
}

TEST(trunk_headers_interop, libosip2_and_tshark_read_the_invite) {
    for (bool withheld : {false, true}) {
        SCOPED_TRACE(withheld ? "caller ID withheld" : "caller ID shown");
        int32_t call = make_call();
        invite m = compose(call, withheld);
        // Compares two truth values: the header must be missing exactly when the ID is withheld,
        // so one line covers both cases.
        EXPECT_EQ(m.bytes.find("P-Asserted-Identity") == std::string::npos, withheld) << m.bytes;
        EXPECT_NE(m.bytes.find("History-Info: <sip:030555@pbx.example>;index=1\r\n"), std::string::npos) << m.bytes;
        // The dialled 030555 loses its leading 0 and gets the domain's country code 49, which
        // gives +4930555, and the host becomes the trunk's registrar.
        EXPECT_NE(m.bytes.find("History-Info: <sip:+4930555@sip.carrier.test>;index=1.1\r\n"), std::string::npos)
            << m.bytes;
        // The diverting extension 40 is replaced by its user's number 030140, written as +4930140.
        // The domain and its port 5062 give way to the trunk's host, while the reason parameter is
        // kept.
        EXPECT_NE(m.bytes.find("Diversion: <sip:+4930140@sip.carrier.test>;reason=unconditional\r\n"),
                  std::string::npos)
            << m.bytes;
        EXPECT_EQ(osip_errors(m), "") << m.bytes;
        std::string dissection = tshark_dissection(m);
        EXPECT_NE(dissection.find("Request-Line: INVITE sip:+4930555@sip.carrier.test SIP/2.0"), std::string::npos)
            << dissection;
        // tshark reports trouble inside its dissection text, so the absence of these two markers
        // is the actual check of the syntax.
        EXPECT_EQ(dissection.find("Malformed"), std::string::npos) << dissection;
        EXPECT_EQ(dissection.find("Expert Info (Error"), std::string::npos) << dissection;
        EXPECT_EQ(dissection.find("P-Asserted-Identity:") == std::string::npos, withheld) << dissection;
        EXPECT_NE(dissection.find("History-Info: <sip:+4930555@sip.carrier.test>;index=1.1"), std::string::npos)
            << dissection;
    }
}

}  // namespace
