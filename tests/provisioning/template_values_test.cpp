// The value tags of phone templates against a test domain with two
// extensions, a multicast paging group, address-book entries and a device
// row: device and network values, account values, the key blocks of each
// vendor, the secrets with their masking, the device's credentials and
// the certificate that openssl must read as the root of the system's
// chain.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "../run_command.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "core/clock.h"
#include "core/date_text.h"
#include "core/encoding.h"
#include "core/time_zone.h"
#include "crypto/certificate.h"
#include "crypto/certificate_store.h"
#include "crypto/default_certificates.h"
#include "crypto/digest.h"
#include "device_world.h"
#include "net/ip_adr.h"
#include "provisioning/description_translations.h"
#include "provisioning/function_keys.h"
#include "provisioning/key_labels.h"
#include "provisioning/key_writers.h"
#include "provisioning/languages.h"
#include "provisioning/number_display.h"
#include "provisioning/number_formats.h"
#include "provisioning/template_expansion.h"
#include "provisioning/template_services.h"
#include "provisioning/template_value_tags.h"
#include "system/builtin_certificates.h"
#include "system/control_loop.h"
#include "system/registry.h"

namespace {

// Expands the value tags one by one and compares the result with literal text or with what the
// function behind the tag returns when called directly. The fixture stacks its own data on the
// device world, and tests then change settings, database columns or request parameters and expand
// again. Parameters, accounts and secrets are handed to the engine as members, so an expansion can
// change what later ones see. The certificate tests build on the same fixture and start from a
// freshly loaded certificate store.
struct template_values : device_world {
    secret_ranges secrets;
    std::vector<int32_t> accounts;
    int32_t paging = 0;

    void SetUp() override {
        device_world::SetUp();
        accounts = {a40, a41};
        // Parameters hold an address in its packed form, so the text is parsed first. Loopback
        // also lets the port test open real listeners on the same address.
        parameters[str("ip")] = parse_ip_address(str("127.0.0.1"));
        parameters[str("model")] = str("t46s");
        paging = group("70", "hoots", table_id::hoots,
                       {{"ext", "40"}, {"mode", "multicast"}, {"ip", "224.0.1.75:5000"}, {"display", "Floor"}});
        std::string d = std::to_string(domain);
        row(table_id::adrbook, {{"domain", d},
                                {"user", std::to_string(a40)},
                                {"first", "Ann"},
                                {"name", "Own"},
                                {"speed", "*5"},
                                {"number", "555"}});
        // No user column makes this entry one that the domain shares, next to the personal ones of
        // 40 and 41.
        row(table_id::adrbook, {{"domain", d}, {"first", "Sam"}, {"name", "Shared"}, {"number", "777"}});
        row(table_id::adrbook, {{"domain", d}, {"user", std::to_string(a41)}, {"name", "Other"}});
    }
    // An empty type means that values are not escaped. After the call the secrets describe this
    // output and no earlier one.
    std::string expand(const std::string& text, const char* type = "") {
        secrets.clear();
        return s(resolve_template_variable(domain, str(text.c_str()), str("phone.cfg"), str(type), accounts, parameters,
                                           0, secrets));
    }
    void setting(int index, const char* value) { ctrl_write_setting(index, str(value)); }
    void extension_setting(int32_t account, const char* column, const std::string& value) {
        set(table_id::extensions, kind_row(account), column, value);
    }
    static std::string masked(std::string text, const secret_ranges& ranges) {
        // The ranges must lie within the text, as the positions are used without a bounds check.
        for (const auto& [position, length] : ranges)
            for (int32_t i = 0; i < length; ++i) text[static_cast<size_t>(position + i)] = '*';
        return text;
    }
};

struct value_case {
    const char* text;
    const char* result;
};

// The fixture is taken by reference and the cases run in order on the same state, so a tag that
// changes a parameter or a column affects the cases after it.
void expect_cases(template_values& t, std::initializer_list<value_case> cases) {
    for (const value_case& c : cases) EXPECT_EQ(t.expand(c.text), c.result) << c.text;
}

TEST(template_value_rows, every_tag_is_listed_once) {
    int found = 0;
    for (auto list : {device_value_tags(), account_value_tags(), credential_value_tags()})
        for (const value_tag_row& row : list)
            found += find_value_tag(str(row.name.data(), int(row.name.size()))) == &row;
    EXPECT_EQ(found, value_tag_count());
}

TEST_F(template_values, device_mac_and_request_attributes) {
    // The number of {attribute-partial} is how many characters are cut off the end: "t46s" less 2
    // is "t4", less 4 or more is empty. {attribute-match} ignores case, since ^T finds "t46".
    expect_cases(*this,
                 {
                     {"{mac}", "0004F2ABCDEF"},
                     {"{MAC colon}", "00:04:f2:ab:cd:ef"},
                     {"{attribute model}|{attribute missing}", "t46s|"},
                     {"{attribute-partial model 2}|{attribute-partial model 4}|{attribute-partial model 9}", "t4||"},
                     {"{attribute-match model ^T[0-9]+}", "t46"},
                 });
    // Reading an attribute that the request lacks must not add it to the parameters.
    EXPECT_FALSE(parameters.contains(str("missing")));
    parameters[str("mac")] = str("0004f2abcdef");
    EXPECT_EQ(expand("{mac}"), "0004f2abcdef");
    // An empty MAC gives twelve zeros, so the file still gets a value of the usual length.
    parameters[str("mac")] = str();
    EXPECT_EQ(expand("{mac}"), "000000000000");
}

TEST_F(template_values, ports_and_urls_of_each_transport) {
    // The port numbers all differ, so a tag that reads the wrong setting cannot pass by accident.
    setting(setting_ip_sip_udp_port, "5060");
    setting(setting_ip_sip_tcp_port, "5070");
    setting(setting_ip_sip_tls_port, "5061");
    setting(setting_ip_syslog_port, "5514");
    setting(setting_port_begin, "30000");
    setting(setting_port_end, "31000");
    // {sip-port} accepts the transport in either case; an unknown transport, or none, gives the
    // UDP port.
    expect_cases(*this, {
                            {"{sip-udp-port} {sip-tcp-port} {sip-tls-port}", "5060 5070 5061"},
                            {"{sip-port TCP} {sip-port tls} {sip-port sctp} {sip-port}", "5070 5061 5060 5060"},
                            {"{rtp-port-begin}-{rtp-port-end}", "30000-31000"},
                            {"{syslog-port}", "5514"},
                            {"{ip-adr-raw}", "127.0.0.1"},
                        });
    // The web and directory listeners on loopback, plain and TLS.
    const str loopback = parameters[str("ip")];
    // Port 0 lets the system choose a free port, so the test does not clash with other programs;
    // the number it picked is read back for the expected text.
    auto listen = [&](listener_protocol protocol, bool tls) {
        listener_entry& entry = listener_list().emplace_back();
        entry.type = protocol;
        entry.tls = tls;
        EXPECT_TRUE(entry.listener.listen(0, loopback, tls));
        return std::to_string(entry.port());
    };
    std::string web = listen(listener_protocol::web, false), secure = listen(listener_protocol::web, true);
    std::string ldap = listen(listener_protocol::ldap, false), ldaps = listen(listener_protocol::ldap, true);
    EXPECT_EQ(expand("{http-port} {https-port} {ldap-port} {ldaps-port}"),
              web + " " + secure + " " + ldap + " " + ldaps);
    // From here URLs carry the domain's name as their host.
    setting(setting_provision_domain_name, "true");
    // A file fetched over TFTP: the listener's scheme and port.
    EXPECT_EQ(expand("{http-url}|{https-url a.cfg}"),
              "http://pbx.test:" + web + "/prov|https://pbx.test:" + secure + "/a.cfg");
    // Over HTTPS: the scheme and host the device used.
    parameters[str("http_scheme")] = str("https://");
    // The host already includes its port, which then replaces the listener's. Both URL tags follow
    // the request now: even {http-url} gives https. Without an argument the path is /prov, and a
    // lone slash stays a slash.
    parameters[str("http_host")] = str("pbx.test:8443");
    expect_cases(*this, {
                            {"{http-url}", "https://pbx.test:8443/prov"},
                            {"{http-url /}", "https://pbx.test:8443/"},
                            {"{https-url a.cfg}", "https://pbx.test:8443/a.cfg"},
                        });
}

TEST_F(template_values, outbound_proxy_by_the_provisioning_name_setting) {
    setting(setting_ip_sip_udp_port, "5060");
    setting(setting_ip_sip_tls_port, "5061");
    set(table_id::domains, domain, "siptrans", "udp");
    setting(setting_provision_domain_name, "true");
    // A tag without a transport uses the domain's "siptrans". In "tls:tls/tcp" the part before the
    // colon is the choice, and it picks the port too, 5061 instead of 5060.
    expect_cases(*this, {
                            {"{outbound-proxy}", "sip:pbx.test:5060;transport=udp"},
                            {"{outbound-proxy tls:tls/tcp}", "sip:pbx.test:5061;transport=tls"},
                        });
    setting(setting_provision_domain_name, "false");
    expect_cases(*this, {
                            {"{outbound-proxy}", "sip:127.0.0.1:5060;transport=udp"},
                            {"{outbound-proxy udp:udp/tcp/tls}", "sip:127.0.0.1:5060;transport=udp"},
                            {"{outbound-port tls:tls} {outbound-layer tls:tls tls=TLS udp=UDP}", "5061 TLS"},
                            {"{outbound-secure tls:tls yes no}|{outbound-secure udp yes no}|{outbound-secure tls:tls}",
                             "yes|no|"},
                        });
    // "automatic" names the host of the domain's links and offers TLS only
    // when those go over https: over http the transport text "tls:tls" loses its
    // choice and falls back to the proxy's transport.
    setting(setting_provision_domain_name, "automatic");
    setting(setting_http_tls_web, "false");
    EXPECT_EQ(expand("{outbound-proxy tls:tls}"), "sip:pbx.test:5060;transport=udp");
    setting(setting_http_tls_web, "true");
    EXPECT_EQ(expand("{outbound-proxy tls:tls}"), "sip:pbx.test:5061;transport=tls");
    // A proxy rule of the domain that covers the device wins.
    set(table_id::domains, domain, "prov_proxy", "127.0.0.0/8/proxy.example:5080/tcp");
    expect_cases(*this, {
                            {"{outbound-proxy}", "sip:proxy.example:5080;transport=tcp"},
                            {"{outbound-ip} {outbound-port}", "proxy.example 5080"},
                        });
    // No transport anywhere: the URI names none rather than an empty one.
    set(table_id::domains, domain, "prov_proxy", "");
    set(table_id::domains, domain, "siptrans", "");
    EXPECT_EQ(expand("{outbound-proxy}"), "sip:pbx.test:5060");
    // The default inside the tag still counts when the domain has no transport.
    EXPECT_EQ(expand("{outbound-proxy udp:udp/tcp/tls}"), "sip:pbx.test:5060;transport=udp");
    accounts.clear();
    // The domain alone is not enough for a proxy: without an account these tags are empty.
    EXPECT_EQ(expand("[{outbound-proxy}{outbound-ip}{backup-ip}]"), "[]");
}

TEST_F(template_values, backup_server_port_by_transport) {
    // Without a backup server the port is empty too, not the default of the transport.
    EXPECT_EQ(expand("[{backup-ip}{backup-port tls}]"), "[]");
    setting(setting_backup_server, "10.0.0.5");
    // A server given without a port gets 5061 for TLS and 5060 for UDP. The pair "UDP=tls" turns
    // the transport into another one before the port is chosen, so "udp" ends at 5061.
    expect_cases(*this, {
                            {"{backup-ip} {backup-port tls}", "10.0.0.5 5061"},
                            {"{backup-port udp}", "5060"},
                            {"{backup-port udp UDP=tls}", "5061"},
                        });
    setting(setting_backup_server, "10.0.0.5:5080");
    // A port written in the setting wins over the default of the transport.
    EXPECT_EQ(expand("{backup-ip} {backup-port tls}"), "10.0.0.5 5080");
}

TEST_F(template_values, clock_zone_and_display_formats) {
    // The hand clock stands still, so the expected time is exact and cannot roll over during the
    // test.
    use_hand_clock();
    hand_wall_ms = 1930487820000;  // 2031-03-05 14:37 UTC
    setting(setting_timezone, "GMT");
    // Day 05, month 03, year 31 and hour 14, then "00" although the clock shows 37 minutes.
    EXPECT_EQ(expand("{ddmmyyhhmm}"), "0503311400");
    // In the system's zone, one hour ahead: the hour moves, the minutes
    // stay "00".
    read_time_zone_text(str("<timezones><zone name=\"Africa/Lagos\"><gmt_offset>3600</gmt_offset>"
                            "<dst_offset>0</dst_offset></zone></timezones>"));
    // The zone table has to hold the name before the setting refers to it. An offset of 3600
    // seconds moves hour 14 to 15.
    setting(setting_timezone, "Africa/Lagos");
    EXPECT_EQ(expand("{ddmmyyhhmm}"), "0503311500");
    // Without accounts the zone asked is empty; the value is the one the
    // zone parameters give for it.
    std::string with_zone = expand("{tz dst-start-month}");
    accounts.clear();
    EXPECT_EQ(expand("{tz dst-start-month}"), s(get_parameter(str(), str("dst-start-month"), parameters[str("ip")])));
    accounts = {a40, a41};
    EXPECT_EQ(with_zone, s(get_parameter(extension_timezone(a40), str("dst-start-month"), parameters[str("ip")])));
    // The time-zone script is not there yet: an empty value.
    EXPECT_EQ(expand("[{timezone offset}]"), "[]");

    // No format setting and no country code so far: 24 hours and day first are the defaults.
    expect_cases(*this, {
                            {"{timeformat 24h 12h}", "24h"},
                            {"{dateformat dmy mdy ymd}", "dmy"},
                        });
    set(table_id::domains, domain, "country_code", "1");
    expect_cases(*this, {
                            {"{timeformat 24h 12h}", "12h"},
                            {"{dateformat dmy mdy ymd}", "mdy"},
                        });
    // The settings outrank the country code, which is still 1 here. "uk" picks the third word of
    // the tag and falls back to the first when the tag lists just two.
    setting(setting_timeformat, "12");
    setting(setting_dateformat, "uk");
    expect_cases(*this, {
                            {"{timeformat 24h 12h}", "12h"},
                            {"{dateformat dmy mdy ymd}", "ymd"},
                            {"{dateformat dmy mdy}", "dmy"},
                        });
    setting(setting_timeformat, "24");
    setting(setting_dateformat, "us");
    EXPECT_EQ(expand("{timeformat 24h 12h} {dateformat dmy mdy ymd}"), "24h mdy");
    // A value the tag does not know gives the first word and does not go back to the country code,
    // which would have given "mdy".
    setting(setting_dateformat, "iso");
    EXPECT_EQ(expand("{dateformat dmy mdy ymd}"), "dmy");
}

TEST_F(template_values, global_reads_only_settings_kept_in_clear) {
    // The "int" form turns the name into the byte that goes into the IP header: "ef" is code point
    // 46, and 46 shifted left by two bits is 184.
    setting(setting_tos_sip, "ef");
    setting(setting_language_web, "de");
    // The setting has a value, yet the tag must give the same empty text for it as for a name that
    // does not exist.
    setting(setting_location_password, "system-secret");
    expect_cases(*this, {
                            {"{global language_web}|{global LANGUAGE_WEB}", "de|de"},
                            {"{global tos_sip int}|{global tos_sip}", "184|ef"},
                            {"{global no_such_setting}|{global location_password}", "|"},
                        });
}

TEST_F(template_values, account_names_domain_values_and_lookups) {
    int32_t a203 = extension(domain, "203");
    accounts = {a203};
    EXPECT_EQ(expand("{account}"), "203");
    // The display and local forms are compared with the functions that make them, so this test
    // does not fix their number format. A word the tag does not know gives the plain name.
    EXPECT_EQ(expand("{account display}"), s(format_number_display(domain, str("203"))));
    EXPECT_EQ(expand("{account local}"), s(to_local_number(domain, str("203"))));
    EXPECT_EQ(expand("{account other}"), "203");
    accounts = {a40};
    std::string d = std::to_string(domain);
    // An alias equal to the domain's own name is no real alias. The tag gives it as long as there
    // is nothing else, and takes "alias.test" once that row exists, although it comes second.
    row(table_id::domain_alias, {{"domain", d}, {"name", "pbx.test"}});
    EXPECT_EQ(expand("{domain}|{domain-alias}"), "pbx.test|pbx.test");
    row(table_id::domain_alias, {{"domain", d}, {"name", "alias.test"}});
    EXPECT_EQ(expand("{domain-alias}"), "alias.test");
    set(table_id::domains, domain, "mb_prefix", "*97");
    set(table_id::domains, domain, "code_park", "*85");
    set(table_id::domains, domain, "prov_pass", "a:hidden");
    set(table_id::users, a40, "param2", "p<2>");
    // The call-back number is the mailbox prefix followed by the account name, "*97" and "40".
    // {id} is the account's number in the database, not its extension.
    expect_cases(*this, {
                            {"{mwicallback}|{starcode code_park}|{id}", ("*9740|*85|" + std::to_string(a40)).c_str()},
                            {"{parameter2}", "p<2>"},
                        });
    EXPECT_EQ(expand("{parameter2}", "xml"), "p&lt;2&gt;");
    // An enciphered domain column copied by "starcode" is masked.
    std::string out = expand("[{starcode prov_pass}]");
    // Eight stars: {starcode} copies the column as stored, with the "a:" in front of "hidden".
    // {admin-pass} drops such a prefix.
    EXPECT_EQ(masked(out, secrets), "[********]");

    set(table_id::domains, domain, "e911", "911 112");
    EXPECT_EQ(expand("{emergency-numbers ,}|{emergency-numbers}"), "911,112|911 112");
    set(table_id::domains, domain, "e911", "911  112");
    // Each blank is replaced separately, so two blanks in the setting give two separators.
    EXPECT_EQ(expand("{emergency-numbers ,}"), "911,,112");

    extension_setting(a40, "dnd", "true");
    // The tag names a table, a column, a default and then pairs of value and result. "true"
    // without a pair gives the default 0. Results are URL-decoded, so "a+b%3D" becomes "a b=", and
    // a pair with nothing before the "=" serves an empty column. Asking for "user" gives nothing
    // at all, not even the default.
    expect_cases(*this, {
                            {"{enum extension dnd 0 true=1}", "1"},
                            {"{enum extension DND 0 false=1}", "0"},
                            {"{enum extension dnd 0 false=x true=a+b%3D}", "a b="},
                            {"{enum domain country_code none =empty}", "empty"},
                            {"[{enum user dnd 0 true=1}]", "[]"},
                            {"[{lng phone.cfg}{dialplan yealink}]", "[]"},
                        });
    // "lng": the item in the dictionary page of the file, in the
    // account's language.
    description_translation_services& dictionary = description_translation_services_to_install();
    dictionary.strip_file_extension = [](const str& name) { return name.field(0, '.'); };
    dictionary.translate_text = [](const str& page, const str& item, const str& language) {
        return page + str("/") + item + str("/") + language;
    };
    EXPECT_EQ(expand("{lng phone.cfg#Save}|{language}"),
              "phone/Save/" + s(account_language(a40)) + "|" + s(account_language(a40)));
    // The display name of the extension whose "cfr" is the account's name.
    extension_setting(a41, "display_name", "Front desk");
    extension_setting(a41, "cfr", "40");
    EXPECT_EQ(expand("{display-name}"), s(account_display_name(a41)));
    // The two names have to differ, or the check above could not tell which extension the name was
    // taken from.
    EXPECT_NE(s(account_display_name(a41)), s(account_display_name(a40)));
    extension_setting(a41, "cfr", "");
    EXPECT_EQ(expand("{display-name}"), s(account_display_name(a40)));
    accounts.clear();
    // Without accounts even {enum} gives nothing in place of its default, and {domain} is empty
    // although the domain is known.
    expect_cases(*this, {
                            {"[{enum extension dnd 0 true=1}{account}{domain}{mwicallback}]", "[]"},
                        });
}

TEST_F(template_values, address_book_fields_by_preference) {
    const char* body =
        "{adrbook-start}[{adrbook-name}/{adrbook-first-name}/{adrbook-last-name}/"
        "{adrbook-number}/{adrbook-speed}]{adrbook-end}";
    // The full name joins the first and the last name and has no stray blank when one is missing.
    // The speed dial loses its star, "*5" to "5". Entries follow the order of the rows.
    EXPECT_EQ(expand(body), "[Ann Own/Ann/Own/555/5][Sam Shared/Sam/Shared/777/][Other//Other//]");
    extension_setting(a40, "adrbook_pref", "domain");
    extension_setting(a41, "adrbook_pref", "domain");
    // Two accounts of one domain contribute its shared entries once.
    EXPECT_EQ(expand(body), "[Sam Shared/Sam/Shared/777/]");
    extension_setting(a40, "adrbook_pref", "personal");
    extension_setting(a41, "adrbook_pref", "");
    set(table_id::domains, domain, "adrbook_pref", "nothing");
    // The empty preference of 41 falls back to the domain's, and "nothing" contributes no entry.
    // Account 40 keeps its own choice.
    EXPECT_EQ(expand(body), "[Ann Own/Ann/Own/555/5]");
}

TEST_F(template_values, multicast_groups_of_the_account) {
    setting(setting_packet_size, "30");
    // The second group has both extensions as members, the first just 40, so the two accounts see
    // different groups.
    group("71", "hoots", table_id::hoots, {{"ext", "40 41"}, {"mode", "multicast"}, {"ip", "224.0.1.76:6000"}});
    // The first argument is the index of the group from 0, the second the text to give when there
    // is none: index 2 does not exist and yields "0". The name is the display text of the member
    // where the group gives one, "Floor".
    expect_cases(*this, {
                            {"{multicast-adr 0 x} {multicast-port 0 x} {multicast-adrport 0 x}",
                             "224.0.1.75 5000 224.0.1.75:5000"},
                            {"{multicast-size 0 x} {multicast-name 0 x} {multicast-number 0 x}", "30 Floor 70"},
                            {"{multicast-port 1 0} {multicast-port 2 0}", "6000 0"},
                            {"{if_multicast 0}a{fi}{if_multicast 1}b{fi}{if_multicast 7}c{fi}", "ab"},
                        });
    accounts = {a41};
    // The index counts the groups of the domain, not those of the account. Account 41 is missing
    // from group 0 and gets the fallback there, while its only group keeps index 1.
    expect_cases(*this, {
                            {"{multicast-port 0 0} {multicast-port 1 0}", "0 6000"},
                            {"{if_multicast 0}a{fi}{if_multicast 1}b{fi}", "b"},
                        });
    accounts.clear();
    // With no account the fallback "x" is not given either.
    EXPECT_EQ(expand("[{if_multicast 0}a{fi}{multicast-adr 0 x}]"), "[]");
}

TEST_F(template_values, each_key_tag_calls_its_writer) {
    // Keys for every writer: plain numbers, Auerswald sections, Fanvil
    // groups and Panasonic prefixes.
    load_account_buttons(device, str(R"({"buttons":[{"number":"1","type":"private"},)"
                                     R"({"number":"2","type":"extension","parameter":"41","label":"B"},)"
                                     R"({"number":"3","type":"speed","parameter":"555"},)"
                                     R"({"number":"keys 1","type":"extension","parameter":"41"},)"
                                     R"({"number":"fkey 4 g","type":"speed","parameter":"556"},)"
                                     R"({"number":"UT1X5","type":"speed","parameter":"557"}]})"));
    // These two parameters make up the base address that some writers put into their keys, the
    // same text as "base" below.
    parameters[str("https")] = str("true");
    parameters[str("http_host")] = str("pbx.test:8443");
    const str mac("0004F2ABCDEF"), model("T46S"), base("https://pbx.test:8443"), group_word("g");
    // The Fanvil writer reports secrets; the direct call gets a list of its own so that it does
    // not mix with that of the expansion.
    secret_ranges fanvil_secrets;
    struct key_case {
        const char* tag;
        str text;
    } cases[] = {
        {"{spa-buttons}", spa_buttons(a40, mac)},
        {"{auerswald-buttons}", auerswald_buttons(a40, mac)},
        {"{yealink-buttons}", yealink_buttons(a40, mac, model)},
        {"{avaya-buttons}", avaya_buttons(a40, mac, model)},
        {"{ale-buttons}", ale_buttons(a40, mac, model)},
        {"{aastra-buttons}", aastra_buttons(a40, mac)},
        {"{shandong-buttons}", shandong_buttons(a40, mac)},
        {"{vtech-buttons}", vtech_buttons(a40, mac)},
        {"{vtech-buttons2}", vtech_buttons2(a40, mac)},
        {"{vtech-buttons3}", vtech_buttons3(a40, mac)},
        {"{htek-buttons}", htek_buttons(a40, mac)},
        {"{tuvo-buttons}", tuvo_buttons(a40, mac, base)},
        {"{maxwell-buttons}", maxwell_buttons(a40, mac)},
        {"{fanvil1-buttons g}", fanvil1_buttons(a40, mac, group_word)},
        {"{fanvil2-buttons g}", fanvil2_buttons(a40, mac, group_word, base, fanvil_secrets)},
        {"{grandstream-buttons}", grandstream_buttons(a40, mac)},
        {"{grandstream2-buttons}", grandstream2_buttons(a40, mac)},
        {"{panasonic-buttons UT1X}", panasonic_buttons(a40, mac, str("UT1X"))},
        {"{polycom-buttons}", polycom_buttons(a40, mac)},
        {"{polycom-adrbook}", polycom_adrbook(a40, mac)},
    };
    int written = 0;
    for (const key_case& c : cases) {
        EXPECT_EQ(expand(c.tag), s(c.text)) << c.tag;
        // Two empty texts would also compare equal. Counting the filled ones makes sure that the
        // button list holds at least one key for each writer.
        written += !c.text.empty();
    }
    EXPECT_EQ(written, static_cast<int>(std::size(cases)));
    EXPECT_NE(s(yealink_buttons(a40, mac, model)).find("B"), std::string::npos);
    int32_t lines = 0;
    // One key of the list has the type "private", and {lines} must count just that one.
    count_private_lines(a40, mac, lines);
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(expand("{lines}"), "1");
    accounts.clear();
    // The keys are still loaded for the device, but without an account a tag has no owner to write
    // them for.
    for (const key_case& c : cases) EXPECT_EQ(expand(c.tag), "") << c.tag;
}

TEST_F(template_values, yealink_filter_moves_the_secret_ranges) {
    extension_setting(a40, "password", "pw40");
    // The repeated "key" line goes with its secret; the later ranges move
    // up by the bytes dropped.
    std::string out =
        expand("a=1\nkey={password}\nb=2\nkey={password}\nc={password}\n{post-process-yealink}tail {password}");
    // The filter works on the text in front of its tag, and the tag itself leaves nothing behind.
    // What follows is added afterwards, unfiltered.
    EXPECT_EQ(out, "a=1\nkey=pw40\nb=2\nc=pw40\ntail pw40");
    // Dropping the second "key=pw40" line takes 9 bytes out. A range that did not move by those 9
    // would star the wrong place and leave the password of "c" readable.
    EXPECT_EQ(masked(out, secrets), "a=1\nkey=****\nb=2\nc=****\ntail ****");
    // Four passwords were written, but the range of the dropped line has to go with it.
    EXPECT_EQ(secrets.size(), 3u);
}

TEST_F(template_values, passwords_and_hashes) {
    extension_setting(a40, "web_pass", "web40");
    set(table_id::domains, domain, "prov_user", "admin");
    set(table_id::domains, domain, "prov_pass", "a:ab");
    set(table_id::domains, domain, "prov_pin", "m:");
    // The letter and colon in front of the stored password are taken off, so "a:ab" gives "ab" and
    // "m:" an empty PIN. The web hash is the MD5 of account name, colon and web password.
    expect_cases(*this, {
                            {"{admin-user}:{admin-pass}:{admin-pin}", "admin:ab:"},
                            {"{webhash}", s(md5_hex(str("40:web40"))).c_str()},
                        });
    // One range only: the empty PIN records none.
    expand("{admin-pass}{admin-pin}");
    EXPECT_EQ(secrets.size(), 1u);

    // The account has no LDAP password yet. The first expansion makes one of 16 letters and digits
    // and stores it, and the second has to return the same one, or a phone would lose its access
    // at the next download.
    std::string first = expand("{ldap-pass}");
    EXPECT_EQ(first.size(), 16u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos);
    EXPECT_EQ(s(get_account_setting(a40, str("ldap_pass"))), first);
    EXPECT_EQ(expand("{ldap-pass}"), first);
    EXPECT_NE(s(get_account_setting(a41, str("ldap_pass"))), first);
}

TEST_F(template_values, masking_leaves_no_secret_byte) {
    // The angle brackets make the escaped form longer than the stored one: "sip<pw>" has 7 bytes
    // and 13 in XML. A range measured before escaping would leave the end of the password
    // readable.
    extension_setting(a40, "password", "sip<pw>");
    extension_setting(a40, "web_pass", "webpw");
    extension_setting(a40, "mb_pin", "4711");
    extension_setting(a40, "ldap_pass", "ldappw");
    set(table_id::domains, domain, "prov_pass", "a:provpw");
    set(table_id::domains, domain, "prov_pin", "m:8642");
    set(table_id::macs, device, "pass", "devpw");
    // The last tag reads the password by its column name, so the generic {get} is held to the same
    // masking as the special tags.
    const std::string every =
        "<a>{password}|{sip-pass}|{web-pass}|{ldap-pass}|{pin}|{webhash}|{admin-pass}|"
        "{admin-pin}|{mac-hash}|{get password}</a>";
    for (const char* type : {"", "xml", "json"}) {
        std::string out = expand(every, type);
        std::string hidden = masked(out, secrets);
        EXPECT_EQ(hidden.size(), out.size());
        std::string webhash = s(md5_hex(str("40:webpw")));
        // Fragments are searched as well as whole values: "sip" and "pw" would still turn up if a
        // range began late or ended early. The hash is passed as a C string so that the list in
        // braces has a single element type.
        for (const std::string secret :
             {"sip", "pw", "webpw", "4711", "ldappw", "provpw", "8642", "devpw", webhash.c_str()})
            EXPECT_EQ(hidden.find(secret), std::string::npos) << type << " " << secret << " in " << hidden;
        // Text of the template itself must stay readable; starring the whole output would pass the
        // search above.
        EXPECT_EQ(hidden.substr(0, 3), "<a>");
    }
}

TEST_F(template_values, mac_hash_prolongs_only_an_open_window) {
    use_hand_clock();
    set(table_id::macs, device, "pass", "devpw");
    // Writes the end of the pairing window as hex nanoseconds on the hand clock. The sum is signed
    // so that a negative offset gives a window that has already ended.
    auto window = [&](int64_t offset_ns) {
        std::string end = s(u64_to_hex(static_cast<uint64_t>(static_cast<int64_t>(hand_clock_ns.load()) + offset_ns)));
        extension_setting(a40, "pnp_open", end);
        return end;
    };
    window(5000000000);
    EXPECT_EQ(expand("{mac-hash 60}"), "devpw");
    // The argument counts in seconds from now and replaces the 5 seconds that were left. The clock
    // does not move, so the end can be compared exactly.
    EXPECT_EQ(hex_to_u64(get_account_setting(a40, str("pnp_open"))), hand_clock_ns.load() + 60000000000);
    setting(setting_pnp_machash, "15");
    window(1000000000);
    // Without an argument the length comes from the setting, 15 seconds.
    expand("{mac-hash}");
    EXPECT_EQ(hex_to_u64(get_account_setting(a40, str("pnp_open"))), hand_clock_ns.load() + 15000000000);
    std::string ended = window(-1000000000);
    // The password is still given, but a window that has ended keeps its old end. Otherwise each
    // download would open pairing again.
    EXPECT_EQ(expand("{mac-hash 60}"), "devpw");
    EXPECT_EQ(s(get_account_setting(a40, str("pnp_open"))), ended);
    extension_setting(a40, "pnp_open", "");
    EXPECT_EQ(expand("{mac-hash 60}"), "devpw");
    EXPECT_EQ(s(get_account_setting(a40, str("pnp_open"))), "");
    parameters[str("mac")] = str("0004F2000000");
    // A MAC that has no device row has no password to give.
    EXPECT_EQ(expand("[{mac-hash}]"), "[]");
}

TEST_F(template_values, require_credentials_refuses_an_unproven_device) {
    use_hand_clock();
    set(table_id::macs, device, "pass", "devpw");
    // The tag stands first, so a refusal must also suppress the text after it, not just the
    // values.
    const std::string text = "{require-credentials}x{account}@{domain}";
    auto basic = [](const std::string& credentials) {
        return str("Basic ") + base64_encode(str(credentials.c_str()), 0x10000);
    };
    log_capture log(log_category::prov, 9);
    struct refusal {
        const char* what;
        str authorization;
    } refusals[] = {
        {"no header", str()},
        {"wrong password", basic("0004F2ABCDEF:other")},
        {"MAC in another case", basic("0004f2abcdef:devpw")},
        {"no colon", basic("0004F2ABCDEFdevpw")},
        {"empty", str("Basic ")},
        {"not Basic", str("Digest ") + base64_encode(str("0004F2ABCDEF:devpw"), 0x10000)},
    };
    for (const refusal& r : refusals) {
        // An account in the list would let the device through unasked, and a challenge left from
        // the case before would hide one that is missing now. Both are cleared for each case.
        accounts.clear();
        parameters[str("authorization")] = r.authorization;
        parameters.erase(str("challenge"));
        EXPECT_EQ(expand(text), "") << r.what;
        // An empty output must not carry ranges that point into text that is gone.
        EXPECT_TRUE(secrets.empty());
        EXPECT_EQ(s(parameters[str("challenge")]), "true") << r.what;
        EXPECT_TRUE(accounts.empty());
    }
    EXPECT_NE(log.text().find("Device 0004F2ABCDEF did not provide the right credentials"), std::string::npos);

    // The right credentials let the device through; its accounts come
    // from the device binding.
    parameters[str("authorization")] = basic("0004F2ABCDEF:devpw");
    parameters.erase(str("challenge"));
    EXPECT_EQ(expand(text), "x40@pbx.test");
    // The check filled the empty list from the device's own binding, which is why {account} in the
    // same template already gives 40.
    EXPECT_EQ(accounts, (std::vector<int32_t>{a40, a41}));
    EXPECT_FALSE(parameters.contains(str("challenge")));
    EXPECT_NE(log.text().find("Device 0004F2ABCDEF provided the right credentials"), std::string::npos);

    // A device row without a password never matches an empty one.
    set(table_id::macs, device, "pass", "");
    accounts.clear();
    // The empty password sent equals the empty one stored, yet the device must be refused.
    parameters[str("authorization")] = basic("0004F2ABCDEF:");
    EXPECT_EQ(expand(text), "");

    // An open pairing window lets an unproven device through.
    extension_setting(a40, "pnp_open", s(u64_to_hex(hand_clock_ns.load() + 30000000000)));
    accounts.clear();
    parameters[str("authorization")] = str();
    EXPECT_EQ(expand(text), "x40@pbx.test");

    // An identified device is not asked at all.
    set(table_id::macs, device, "pass", "devpw");
    // The window is closed again and no header is sent, so the account in the list is the one
    // thing that lets this request pass.
    extension_setting(a40, "pnp_open", "");
    accounts = {a40};
    EXPECT_EQ(expand(text), "x40@pbx.test");
    // A device without a row is refused.
    accounts.clear();
    parameters[str("mac")] = str("001122334455");
    parameters[str("authorization")] = basic("001122334455:devpw");
    EXPECT_EQ(expand(text), "");
}

// The DER that openssl reads from the Base64 text, and its subject.
std::string openssl_subject(const std::string& base64) {
    {
        // The inner block closes the stream before openssl starts, so the file is complete on disk
        // when it is read.
        std::ofstream f("cert.der", std::ios::binary);
        std::string der = s(base64_decode(str(base64.c_str())));
        f.write(der.data(), static_cast<std::streamsize>(der.size()));
    }
    int status = 0;
    // Error output is joined to the normal output, so a failure shows the message from openssl.
    std::string out = run_command("openssl x509 -inform DER -in cert.der -noout -subject 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

struct template_certificates : template_values {
    void SetUp() override {
        template_values::SetUp();
        // Points the loader at a file that these tests do not create, so that the roots of the
        // machine do not influence the result. This has to happen before the certificates are
        // loaded.
        set_public_root_bundle_for_test(str("no-bundle.crt"));
        load_certificates(false);
        parameters[str("host")] = str("localhost");
    }
    // The first certificate of the built-in root's PEM text in binary form, or an empty text if it
    // holds no block.
    static str root_der() {
        std::vector<str> blocks =
            pem_blocks(default_root_certificate_pem(), str("BEGIN CERTIFICATE"), str("END CERTIFICATE"));
        return blocks.empty() ? str() : blocks.front();
    }
};

TEST_F(template_certificates, the_default_chain_gives_its_root) {
    log_capture log(log_category::prov, 9);
    std::string text = expand("{certificate}");
    EXPECT_NE(openssl_subject(text).find("calvorn Root CA"), std::string::npos);
    // The subject could belong to another certificate of the same name; comparing the bytes
    // settles that it is this root.
    EXPECT_EQ(s(base64_decode(str(text.c_str()))), s(root_der()));
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // Sixteen groups a line: 64 characters, CR LF between lines.
    std::string lines = expand("{certificate 16}");
    // Each pass ends at a CR LF, so the full lines are counted and the last one, which may be
    // shorter, is checked on its own after the loop.
    size_t start = 0, count = 0;
    for (size_t end; (end = lines.find("\r\n", start)) != std::string::npos; start = end + 2, ++count)
        EXPECT_EQ(end - start, 64u);
    EXPECT_GT(count, 5u);
    EXPECT_LE(lines.size() - start, 64u);
    EXPECT_EQ(s(base64_decode(str(lines.c_str()))), s(root_der()));
    EXPECT_NE(log.text().find("Provision self-signed certificate from chain for localhost"), std::string::npos);
}

TEST_F(template_certificates, a_missing_builtin_root_is_installed) {
    // A certificate of the host holding the default leaf alone, and no
    // stored root: the walk names "calvorn Root CA", which is put back.
    certificate leaf = builtin_default_certificate();
    // The test needs a leaf that is separate from its issuer, so it stops here if the built-in
    // chain is a single certificate.
    ASSERT_GE(leaf.chain().size(), 2u);
    // The root is removed from the store and from the table behind it, so the later check can
    // succeed just by the root being put back.
    certificate_store_delete(str("server"), str(own_root_name));
    db_table& rows = memory_table(table_id::certificates);
    for (int row : rows.select(str("subject"), str(own_root_name))) rows.delete_row(row);
    ASSERT_FALSE(certificate_store_has(str("server"), str(own_root_name)));
    // Only the first certificate of the chain is stored, so the issuer has to be found by its
    // name.
    certificate_store_put(certificate_store_key(str("domain"), str("phone.test")),
                          certificate({leaf.chain().front()}, str("domain"), str()));
    parameters[str("host")] = str("phone.test");
    log_capture log(log_category::prov, 9);
    std::string text = expand("{certificate}");
    EXPECT_TRUE(certificate_store_has(str("server"), str(own_root_name)));
    EXPECT_NE(openssl_subject(text).find("calvorn Root CA"), std::string::npos);
    EXPECT_EQ(s(base64_decode(str(text.c_str()))), s(root_der()));
    EXPECT_NE(log.text().find("Provision trusted certificate for chain phone.test"), std::string::npos);
}

TEST_F(template_certificates, a_chain_ending_self_signed_gives_that_certificate) {
    int status = 0;
    // Makes a root that signs itself and a leaf signed by it, then joins them with the leaf first,
    // the usual order of a chain. The "&&" stops at the first command that fails, so the status
    // covers them all.
    std::string out = run_command(
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -subj '/CN=Phone Root' -days 30 "
        "-addext basicConstraints=critical,CA:TRUE -out root.pem 2>&1 && "
        "openssl req -newkey rsa:2048 -nodes -keyout leaf.key -subj '/CN=phone.test' -out leaf.csr 2>&1 && "
        "openssl x509 -req -in leaf.csr -CA root.pem -CAkey root.key -CAcreateserial -days 30 -out leaf.pem 2>&1 && "
        "cat leaf.pem root.pem > chain.pem",
        &status);
    ASSERT_EQ(status, 0) << out;
    std::ifstream chain_file("chain.pem"), key_file("leaf.key");
    std::string chain((std::istreambuf_iterator<char>(chain_file)), {});
    std::string key((std::istreambuf_iterator<char>(key_file)), {});
    // The key belongs to the leaf, the first certificate of the chain. A rejected pair would come
    // back with an empty chain and end the test here.
    ASSERT_FALSE(
        certificate_store_add(str("domain"), str("phone.test"), str(chain.c_str()), str(key.c_str())).chain_empty());
    parameters[str("host")] = str("phone.test");
    // The root comes from the chain itself, so the system's own root must not be given for this
    // host.
    EXPECT_NE(openssl_subject(expand("{certificate}")).find("Phone Root"), std::string::npos);
}

TEST_F(template_certificates, pictures_as_base64) {
    world_files()["img/nophoto.png"] = "default-picture";
    world_files()["img/logo.png"] = "logo";
    // An account without a picture gets img/nophoto.png. The tag needs the word "base64" to give
    // anything. Names are looked up below img/, and a path that leads out of it or a missing file
    // gives an empty text.
    expect_cases(*this, {
                            {"{image own base64}", s(base64_encode(str("default-picture"), 65536)).c_str()},
                            {"[{image own}]", "[]"},
                            {"{image logo.png base64}", "bG9nbw=="},
                            {"[{image ../secret base64}{image missing.png base64}]", "[]"},
                        });
    row(table_id::images,
        {{"user", std::to_string(a40)}, {"category", "picture"}, {"resolution", "150x150"}, {"content", "mine"}});
    // The account's own picture now replaces the default one; the text decodes to "mine".
    EXPECT_EQ(expand("{image own base64}"), "bWluZQ==");
}

}  // namespace
