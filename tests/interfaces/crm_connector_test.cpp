// The CRM connectors against two CRM stand-ins (crm_peers.py): a partner-
// style service over HTTPS with the test authority (its SOAP login read by
// xml.etree) and a rest-data service over plain HTTP (its query decoded,
// the password's MD5 checked).  Both record every request.  Two WebSocket
// connections (one of the extension, one of another) show where the
// "crmcontact" push goes; "add-to-crm" goes through the web side's
// ownership test.  The log never holds the password, its MD5 or a whole
// session id.
#include "interfaces/connectors/crm_connector.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "accounts/account_lookup.h"
#include "accounts/account_settings.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "calls/call_state_services.h"
#include "crypto/digest.h"
#include "interfaces/connectors/crm_forms.h"
#include "interfaces/connectors/crm_object.h"
#include "tests/interfaces/email_fixture.h"
#include "tests/web/captured_connection.h"
#include "web/browser_clients/websocket_call_control.h"

namespace {

const char* const crm_user = "ann@example.com";
// Holds "<", "&" and a single quote, so it reaches the SOAP login unharmed only when it is escaped
// for XML.
const char* const crm_password = "pa<ss&wo'rd";
// The session that the requests after a partner login must carry as the bearer token; the log may
// show its first four characters.
const char* const full_session = "00DSESSIONSECRET0123456789";

// What each WebSocket connection was sent, by connection id.
std::map<int32_t, std::string>& frames() {
    // Lives as long as the test program, so SetUp empties it before each test.
    static std::map<int32_t, std::string> sent_by_connection;
    return sent_by_connection;
}
// The tunnel number is the connection id plus 1000: data for tunnel 1001 is kept for connection 1.
// Frames are put one behind the other and taken apart later by payloads.
void collect_frames(int32_t tunnel, const ip_adr&, const str& data) { frames()[tunnel - 1000].append(data.view()); }

// The text payloads of the server's unmasked frames.
std::vector<std::string> payloads(const std::string& bytes) {
    std::vector<std::string> out;
    size_t at = 0;
    // A frame has at least two header bytes. The text is expected to hold whole frames one after
    // the other.
    while (at + 2 <= bytes.size()) {
        // The low seven bits of the second byte are the length, or 126 or 127 when a longer length
        // field follows. No masking key has to be skipped, as a server does not mask its frames.
        size_t length = static_cast<uint8_t>(bytes[at + 1]) & 0x7f, header = 2;
        if (length == 126) {
            // The length stands in the next two bytes, high byte first: 1 and 44 give 256 + 44 =
            // 300.
            length = (static_cast<uint8_t>(bytes[at + 2]) << 8) | static_cast<uint8_t>(bytes[at + 3]);
            header = 4;
        } else if (length == 127) {
            // The length stands in eight bytes, high byte first, and is put together by shifting.
            length = 0;
            for (int i = 0; i < 8; ++i) length = (length << 8) | static_cast<uint8_t>(bytes[at + 2 + i]);
            header = 10;
        }
        out.push_back(bytes.substr(at + header, length));
        at += header + length;
    }
    return out;
}

class crm_connector : public email_fixture {
protected:
    void SetUp() override {
        email_fixture::SetUp();
        install_accounts();
        // Raises the web client's logging, so that the checks for secrets also look through what
        // it writes at this level.
        set_log_level(log_category::webclient, str("9"));
        trust_test_authority();
        // These objects keep what the connector remembers between calls, such as the phone fields
        // and the id of the call record. Left over from another test they would change the number
        // of requests.
        account_objects<crm_object>().clear();
        create_domain({str("crm.test")});
        domain = find_domain_exact(str("crm.test"));
        create_domain({str("other.test")});
        other_domain = find_domain_exact(str("other.test"));
        ext = mail_extension(domain, "40", "ann@example.com");
        other = mail_extension(domain, "41", "bob@example.com");
        frames().clear();
        // Both connections belong to the same domain, so only the account can decide which of them
        // gets the push.
        for (auto [id, account] : {std::pair{1, ext}, std::pair{2, other}}) {
            http_request& c = captured_connection(id, listener_protocol::websocket);
            c.user_id = account;
            c.domain_id = domain;
        }
        // From here on, frames end up in the map above instead of going out through a tunnel.
        set_through_tunnel_sender(collect_frames);
    }
    void TearDown() override {
        connection_map().clear();
        account_objects<crm_object>().clear();
        email_fixture::TearDown();
    }

    // The "id" cell of the users row leads to the extension's row, which holds the CRM settings.
    // They can be changed within a test, and the next event uses the new ones.
    void set_crm(const std::string& address, const std::string& type, const std::string& password = crm_password) {
        int32_t row = memory_table(table_id::users).get(ext, str("id")).to_int();
        db_table& extensions = memory_table(table_id::extensions);
        extensions.set(row, str("crm_username"), str(crm_user), db_write::none);
        extensions.set(row, str("crm_password"), to_str(password), db_write::none);
        extensions.set(row, str("crm_address"), to_str(address), db_write::none);
        extensions.set(row, str("crm_type"), to_str(type), db_write::none);
    }
    // A call event of the extension, as the call code hands it over.
    void event(const char* number, const char* direction, const char* duration, bool final) {
        // The settings are read when the event is made, so set_crm has to run before it. The
        // duration is text in milliseconds, and "final" marks the end of the call.
        crm_call_record r;
        r.domain = domain;
        r.account = ext;
        // Pairs a field of the record with the setting that fills it; all four are looked up in
        // the same way.
        for (auto [field, column] : {std::pair{&r.user, "crm_username"}, std::pair{&r.password, "crm_password"},
                                     std::pair{&r.address, "crm_address"}, std::pair{&r.type, "crm_type"}})
            *field = get_account_setting(ext, str(column));
        r.number = str(number);
        r.direction = str(direction);
        r.duration = str(duration);
        r.final = final;
        // Goes in through the hook that the call code uses and not straight into the connector, so
        // the test also covers that the hook is set.
        call_state_hooks().record_crm_call(r);
    }

    std::string start_peer(peer_process& peer, const std::string& dir, std::vector<std::string> args) {
        std::filesystem::create_directory(dir);
        std::vector<std::string> argv = {debian_python3, test_source_file("interfaces/crm_peers.py"), args.front(),
                                         dir + "/port", dir};
        argv.insert(argv.end(), args.begin() + 1, args.end());
        EXPECT_TRUE(peer.start(argv, dir + "/peer.out"));
        std::string port = wait_for_file(dir + "/port", peer);
        EXPECT_FALSE(port.empty()) << read_file(dir + "/peer.out");
        return port;
    }
    // The variant is passed on only when one is given; "noresult" makes the login answer lack its
    // "result".
    std::string start_partner(peer_process& peer, const std::string& dir, const char* variant = nullptr) {
        std::vector<std::string> args = {"partner", "chain.pem", "leaf.key", crm_user, crm_password};
        if (variant) args.push_back(variant);
        return "https://localhost:" + start_peer(peer, dir, args);
    }
    std::string start_rest(peer_process& peer, const std::string& dir, const char* phone_work) {
        return "http://127.0.0.1:" + start_peer(peer, dir, {"rest", crm_user, crm_password, phone_work}) +
               "/service/v4_1/rest.php";
    }

    // The peer numbers its records from 1 without gaps, so counting stops at the first file that
    // does not exist.
    static int recorded(const std::string& dir) {
        int n = 0;
        while (std::filesystem::exists(dir + "/" + std::to_string(n + 1) + ".json")) ++n;
        return n;
    }
    // Serves the clients until the peer recorded `n` requests and the
    // clients have nothing left to do; the records.
    std::vector<json_value> requests(const std::string& dir, int n) {
        // Waiting for idle clients as well lets a request beyond the expected ones arrive, so that
        // the exact counts in the tests can notice it. The list holds all records since the peer
        // started, not just the new ones.
        EXPECT_TRUE(drive([&] { return recorded(dir) >= n && clients_idle(); })) << log_text();
        std::vector<json_value> out;
        for (int i = 1; i <= recorded(dir); ++i)
            out.emplace_back(to_str(read_file(dir + "/" + std::to_string(i) + ".json")));
        return out;
    }
    // True also when no client exists yet, which is why requests looks at the number of records
    // too.
    static bool clients_idle() {
        for (const auto& [name, client] : webclients())
            if (!client.queue.empty()) return false;
        return true;
    }
    static std::string text(const json_value& v, const char* name) { return to_std(v.get_string(str(name))); }
    // Takes a parameter from the query as the peer decoded it, while condition_of works on the raw
    // text.
    static std::string query(const json_value& v, const char* name) {
        return to_std(v.get_object(str("query")).get_string(str(name)));
    }
    static std::string rest_method(const json_value& v) { return text(v, "rest_method"); }
    // The frames are not used up by reading, so a second call returns the earlier pushes again.
    std::vector<std::string> crm_frames(int32_t connection) {
        std::vector<std::string> out;
        for (const std::string& p : payloads(frames()[connection]))
            if (p.find("crmcontact") != std::string::npos) out.push_back(p);
        return out;
    }
    // Run at the end of a flow, when the log holds all of it. The MD5 is checked too, because the
    // rest-data login sends it in place of the password.
    void expect_no_secret_in_log() {
        std::string log = log_text();
        EXPECT_EQ(log.find(crm_password), std::string::npos);
        EXPECT_EQ(log.find(to_std(md5_hex(str(crm_password)))), std::string::npos) << log;
        EXPECT_EQ(log.find(full_session), std::string::npos);
        EXPECT_EQ(log.find("restsession0123456789"), std::string::npos);
    }

    int32_t domain = 0, other_domain = 0, ext = 0, other = 0;
};

// The contact query's condition as the service reads it: percent escapes in
// either case of hex digits are the same.
std::string condition_of(const json_value& request) {
    std::string raw = to_std(request.get_string(str("raw_query")));
    // Raises the two digits behind each percent sign, so "%2b" and "%2B" compare as equal, and
    // leaves the other characters alone.
    for (size_t at = raw.find('%'); at != std::string::npos && at + 2 < raw.size(); at = raw.find('%', at + 1))
        for (size_t i = at + 1; i <= at + 2; ++i) raw[i] = static_cast<char>(toupper(raw[i]));
    return raw;
}

TEST_F(crm_connector, partner_style_records_the_call_and_pushes_the_contact) {
    peer_process peer;
    std::string address = start_partner(peer, "partner");
    set_crm(address, "");
    // The empty type selects the partner style. Four requests follow: the login, the search for
    // phone fields, the contact query and the new task.
    event("+12125550100", "Outbound", "0", false);
    std::vector<json_value> r = requests("partner", 4);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(text(r[0], "path"), "/services/Soap/u/34.0");
    EXPECT_TRUE(r[0].get_bool(str("wellformed"))) << to_std(r[0].get_string(str("error")));
    EXPECT_TRUE(r[0].get_bool(str("user_ok")));
    EXPECT_TRUE(r[0].get_bool(str("password_ok"))) << "the password XML-escaped and read back";
    EXPECT_EQ(to_std(r[0].get_object(str("headers")).get_string(str("Content-Type"))), "text/xml");
    EXPECT_NE(query(r[1], "q").find("FROM FieldDefinition"), std::string::npos);
    EXPECT_EQ(to_std(r[1].get_object(str("headers")).get_string(str("Authorization"))),
              std::string("Bearer ") + full_session);
    // The contact query: nine of the ten phone fields, two terms each.
    std::string condition = condition_of(r[2]);
    EXPECT_EQ(text(r[2], "path"), "/services/data/v34.0/query");
    // In the query a blank is written as "+", so the plus of the number itself must be "%2B".
    EXPECT_EQ(condition.rfind("q=SELECT+Name,Phone,Id,AccountId+FROM+Contact+WHERE+Phone='%2B12125550100'", 0), 0u)
        << condition;
    for (const char* field : {"Phone=", "MobilePhone=", "HomePhone=", "OtherPhone=", "AssistantPhone=", "Fax=",
                              "Phone_2__c=", "Phone_3__c=", "Phone_4__c="}) {
        // The plus in front is the blank before the term. It keeps "Phone=" from being found
        // inside "MobilePhone=".
        EXPECT_NE(condition.find(std::string("+") + field + "'%2B12125550100'"), std::string::npos) << field;
        EXPECT_NE(condition.find(std::string(field) + "'(212)+555-0100'"), std::string::npos) << field;
    }
    EXPECT_EQ(condition.find("Phone_5__c"), std::string::npos) << "the tenth field is left out";
    // Nine fields with two terms each are 18 terms, joined by 17 "OR".
    EXPECT_EQ(count_of(condition, "+OR+"), 17);
    json_value task = r[3].get_object(str("task"));
    EXPECT_EQ(text(r[3], "path"), "/services/data/v34.0/sobjects/Task");
    // The task is tied to the contact and its account, whose Id and AccountId the query before
    // asked for.
    EXPECT_EQ(text(task, "WhoId"), "003000000000AAA");
    EXPECT_EQ(text(task, "WhatId"), "001000000000BBB");
    EXPECT_EQ(text(task, "Subject"), "Outbound Call");
    EXPECT_EQ(text(task, "CallType"), "Outbound");
    // The push: the extension's connection only, the answer as "data".
    std::vector<std::string> pushed = crm_frames(1);
    ASSERT_EQ(pushed.size(), 1u);
    json_value push(to_str(pushed[0]));
    EXPECT_EQ(text(push, "direction"), "Outbound");
    EXPECT_EQ(text(push, "serverurl"), address) << "the host of the long serverUrl";
    // The service's answer is passed on to the browser as it came.
    EXPECT_EQ(text(push, "data"), text(r[2], "answer"));
    EXPECT_TRUE(crm_frames(2).empty()) << "another account's connection gets nothing";

    // The next call: no second field discovery.  Its end: a login only.
    event("+12125550100", "Outbound", "0", false);
    // Three more make seven: the phone fields were kept from the first call, so the second one
    // goes from the login straight to the contact query.
    r = requests("partner", 7);
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(text(r[4], "path"), "/services/Soap/u/34.0");
    EXPECT_EQ(query(r[5], "q").find("FieldDefinition"), std::string::npos);
    EXPECT_EQ(text(r[6], "path"), "/services/data/v34.0/sobjects/Task");
    event("+12125550100", "Outbound", "90000", true);
    // The end of the call adds one login and neither a query nor a task.
    r = requests("partner", 8);
    ASSERT_EQ(r.size(), 8u);
    EXPECT_EQ(text(r[7], "path"), "/services/Soap/u/34.0");
    EXPECT_TRUE(logged("CRM: login response: sessionId=00DS..."));
    expect_no_secret_in_log();
}

TEST_F(crm_connector, rest_data_style_makes_updates_and_links_the_calls_record) {
    peer_process peer;
    std::string address = start_rest(peer, "rest", "+12125550100");
    // The number of records from earlier rounds; the record list keeps growing, so each round
    // starts reading here.
    int seen = 0;
    // "SF" in capitals is not the "sf" of the partner style, so it must produce the same four
    // requests as "suite".
    for (const char* type : {"suite", "SF"}) {
        SCOPED_TRACE(type);
        set_crm(address, type);
        event("+12125550100", "Inbound", "0", false);
        std::vector<json_value> r = requests("rest", seen + 4);
        ASSERT_EQ(r.size(), static_cast<size_t>(seen + 4));
        const json_value* q = &r[seen];
        EXPECT_EQ(rest_method(q[0]), "login");
        EXPECT_TRUE(q[0].get_bool(str("md5_ok")));
        EXPECT_TRUE(q[0].get_bool(str("types_ok")));
        EXPECT_EQ(text(q[0], "method"), "POST");
        EXPECT_EQ(text(q[0], "path"), "/service/v4_1/rest.php");
        const json_value& entry = q[1].get_object(str("rest_data"));
        EXPECT_EQ(rest_method(q[1]), "set_entry");
        EXPECT_EQ(text(entry, "session"), "restsession0123456789");
        // Without an id the service makes a new record, which is right for the start of a call.
        EXPECT_FALSE(entry.get_object(str("name_value_list")).has_object(str("id")));
        // "crmuser1" is in none of the settings, so it has to come from the service.
        EXPECT_EQ(text(entry.get_object(str("name_value_list")).get_object(str("assigned_user_id")), "value"),
                  "crmuser1");
        EXPECT_EQ(rest_method(q[2]), "get_entry_list");
        EXPECT_EQ(text(q[2].get_object(str("rest_data")), "query"), "contacts.phone_work='+12125550100'");
        EXPECT_EQ(rest_method(q[3]), "set_relationship");
        const json_value& link = q[3].get_object(str("rest_data"));
        EXPECT_EQ(text(link, "module_id"), "contact-7");
        EXPECT_EQ(text(link, "link_field_name"), "calls");
        // The contact is linked to the call record by the id that "set_entry" gave back, so the
        // link has to come last of the four.
        EXPECT_EQ(to_std(json_value::print(link.get_array(str("related_ids")))), "[\"call-record-1\"]");
        seen += 4;
    }
    // The end with 90 s of talk: the record updated with its id.
    event("+12125550100", "Inbound", "90000", true);
    std::vector<json_value> r = requests("rest", seen + 4);
    // Only the login and the update are read below, so two new records are enough here.
    ASSERT_GE(r.size(), static_cast<size_t>(seen + 2));
    EXPECT_EQ(rest_method(r[seen]), "login");
    const json_value& fields = r[seen + 1].get_object(str("rest_data")).get_object(str("name_value_list"));
    EXPECT_EQ(text(fields.get_object(str("id")), "value"), "call-record-1");
    EXPECT_EQ(text(fields.get_object(str("duration_hours")), "value"), "0");
    // 90000 ms are 90 seconds, which gives 0 hours and 1 whole minute.
    EXPECT_EQ(text(fields.get_object(str("duration_minutes")), "value"), "1");
    EXPECT_EQ(text(fields.get_object(str("direction")), "value"), "Inbound");
    EXPECT_TRUE(crm_frames(1).empty()) << "the rest-data style pushes nothing";
    expect_no_secret_in_log();
}

TEST_F(crm_connector, a_contact_with_another_work_phone_leaves_the_call_unlinked) {
    peer_process peer;
    set_crm(start_rest(peer, "rest", "+12125559999"), "suite");
    event("+12125550100", "Outbound", "0", false);
    std::vector<json_value> r = requests("rest", 3);
    // The login, the call record and the search; the "set_relationship" of the test above is
    // missing because the contact's phone is not the number of the call.
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(rest_method(r[2]), "get_entry_list");
    // The object is kept under the domain and account numbers with a colon between, and it has
    // noted no contact.
    EXPECT_TRUE(
        account_object<crm_object>(to_str(std::to_string(domain) + ":" + std::to_string(ext))).contacts_record.empty());
}

TEST_F(crm_connector, a_caller_number_cannot_reach_into_the_query) {
    peer_process partner, rest;
    std::string partner_address = start_partner(partner, "partner");
    std::string rest_address = start_rest(rest, "rest", "+15550100");
    // The quote would close the value of a term and the rest would add a condition. After
    // cleaning, the digits and the leading plus remain: "+15550100".
    const char* number = "+1555'0100 OR Name!=''";
    set_crm(partner_address, "sf");
    event(number, "Inbound", "0", false);
    std::vector<json_value> r = requests("partner", 4);
    ASSERT_GE(r.size(), 3u);
    std::string condition = condition_of(r[2]);
    EXPECT_NE(condition.find("Phone='%2B15550100'"), std::string::npos) << condition;
    // Nine fields with two terms each and two quotes around each value are 36; a quote taken over
    // from the number would raise the count.
    EXPECT_EQ(count_of(condition, "'"), 2 * 9 * 2) << "only the quotes of the terms: " << condition;
    EXPECT_EQ(condition.find("Name!"), std::string::npos);

    // The same extension now uses the other service, so the same number is tried against the
    // second form of the query.
    set_crm(rest_address, "suite");
    event(number, "Inbound", "0", false);
    r = requests("rest", 3);
    ASSERT_GE(r.size(), 3u);
    EXPECT_EQ(text(r[2].get_object(str("rest_data")), "query"), "contacts.phone_work='+15550100'");
    // The Calls record keeps the number as the call gave it.
    EXPECT_EQ(text(r[1].get_object(str("rest_data")).get_object(str("name_value_list")).get_object(str("name")),
                   "value"),
              number);
}

TEST_F(crm_connector, add_to_crm_runs_the_partner_flow_for_the_users_own_call) {
    peer_process peer;
    set_crm(start_partner(peer, "partner"), "suite");  // "add-to-crm" is always the partner style
    db_table& cobjs = memory_table(table_id::cobjs);
    db_table& legs = memory_table(table_id::legs);
    // Makes a call in the given domain and one leg that ties the party to it. These two facts
    // decide whether a user may add the call; the "dt" of the call later becomes the duration in
    // the CRM object.
    auto make_call = [&](int32_t call_domain, int32_t party) {
        int32_t call = cobjs.new_row(false);
        cobjs.set(call, str("domain"), str(call_domain, 0), db_write::none);
        cobjs.set(call, str("from"), str("<sip:40@crm.test>"), db_write::none);
        cobjs.set(call, str("dt"), str("5000"), db_write::none);
        int32_t leg = legs.new_row(false);
        legs.set(leg, str("ref"), str(call, 0), db_write::none);
        legs.set(leg, str("ext"), str(party, 0), db_write::none);
        return call;
    };
    int32_t own = make_call(domain, ext);
    // Has a leg of the extension, but the call belongs to another domain.
    int32_t foreign_domain = make_call(other_domain, ext);
    // Lies in the right domain, but its leg belongs to the other extension. Like the case above,
    // it differs from the user's own call in one point.
    int32_t without_leg = make_call(domain, other);
    // "sub" is the number to look for and "des" the note for the record; the call's id is sent as
    // text.
    auto command = [&](int32_t connection, int32_t call) {
        json_value message(to_str(R"({"action":"add-to-crm","id":")" + std::to_string(call) +
                                  R"(","sub":"+12125550100","des":"note"})"));
        websocket_call_command(connection_map()[connection], str("add-to-crm"), message);
    };
    command(1, foreign_domain);
    command(1, without_leg);
    connection_map()[2].user_id = 0;
    // The call is a valid one, so the missing account is what must stop it.
    command(2, own);  // a connection without account
    // Checked before the permitted command, since that one creates a client and the list would no
    // longer be empty.
    EXPECT_TRUE(webclients().empty()) << "nothing is sent for a call that is not the user's";
    command(1, own);
    std::vector<json_value> r = requests("partner", 4);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_TRUE(r[0].get_bool(str("password_ok")));
    EXPECT_NE(condition_of(r[2]).find("Phone='%2B12125550100'"), std::string::npos);
    // The message names no direction; the call is expected to be recorded as outbound.
    EXPECT_EQ(text(r[3].get_object(str("task")), "CallType"), "Outbound");
    crm_object object = account_object<crm_object>(to_str(std::to_string(domain) + ":" + std::to_string(ext)));
    EXPECT_EQ(to_std(object.description), "note");
    EXPECT_EQ(to_std(object.duration), "5000");
    ASSERT_EQ(crm_frames(1).size(), 1u);
}

TEST_F(crm_connector, failures_end_the_flow) {
    // No password: nothing is sent.
    set_crm("https://localhost:9", "", "");
    // The empty password was passed to set_crm in place of its default. No client is made, so not
    // even a login goes out.
    event("+12125550100", "Outbound", "0", false);
    EXPECT_TRUE(webclients().empty());

    // A login answer without "result": the login only.
    peer_process partner;
    set_crm(start_partner(partner, "partner", "noresult"), "");
    event("+12125550100", "Outbound", "0", false);
    // requests waits until the clients have nothing left to do, so the size 1 shows that nothing
    // followed the login.
    EXPECT_EQ(requests("partner", 1).size(), 1u);
    EXPECT_FALSE(logged("CRM: login response"));

    // A service that never answers: three attempts, then the answer 408.
    peer_process silent;
    std::string port = start_peer(silent, "silent", {"silent"});
    set_crm("https://localhost:" + port, "");
    event("+12125550100", "Outbound", "0", false);
    // Moves the clock on by a second in each round, so the time limits of the three attempts run
    // out without the test waiting for them.
    EXPECT_TRUE(drive([&] {
        advance_clock_ms(1000);
        return logged("CRM response: code=408");
    })) << log_text();
    // The peer counts a connection once it has taken it from its backlog,
    // which on a busy machine may come after the client gave up.
    drive([&] { return read_file("silent/connections") == "3"; }, 5000);
    EXPECT_EQ(read_file("silent/connections"), "3");
    expect_no_secret_in_log();
}

// The texts of the two styles, case by case.
TEST(crm_forms, styles_server_urls_fields_numbers_and_durations) {
    // The empty text and "sf" give the partner style; the comparison minds the case, so "SF" does
    // not.
    for (auto [type, partner] : {std::pair{"", true}, {"sf", true}, {"SF", false}, {"suite", false}}) {
        crm_object o;
        o.style = crm_style(str(type));
        EXPECT_EQ(o.partner_style(), partner) << type;
    }
    struct url_case {
        const char* server_url;
        const char* expected;
    };
    // The scheme, host and port are kept and the path is cut off. An extra slash before the host
    // is tolerated, while a host part with "@" or "?" gives an empty address, so that no request
    // goes there.
    for (const url_case& c : {url_case{"https://eu12.example.com/services/Soap/u/34.0/00D30000000abcd/x/y/z",
                                       "https://eu12.example.com"},
                              {"https://h:8443", "https://h:8443"},
                              {"https:///h/p", "https://h"},
                              {"https://user@evil/x", ""},
                              {"https://h?x/y", ""}}) {
        str body("<soapenv:Envelope><soapenv:Body><loginResponse><result><serverUrl>%s</serverUrl>"
                 "<sessionId>S1</sessionId></result></loginResponse></soapenv:Body></soapenv:Envelope>",
                 format_arg_str(str(c.server_url)));
        crm_partner_login login = crm_read_partner_login(body);
        EXPECT_TRUE(login.has_result);
        // The result and the session are read in all five cases, also when the address was turned
        // down.
        EXPECT_EQ(to_std(login.server_url), c.expected) << c.server_url;
        EXPECT_EQ(to_std(login.session), "S1");
    }
    EXPECT_FALSE(crm_read_partner_login(str("<soapenv:Envelope><soapenv:Body><loginResponse/></soapenv:Body>"
                                            "</soapenv:Envelope>"))
                     .has_result);

    std::vector<str> fields;
    str many("{\"records\":[");
    // Twelve valid names, F0 to F11, of which the first nine are kept.
    for (int i = 0; i < 12; ++i) many += str("%s{\"QualifiedApiName\":\"F%d\"}", format_arg_str(str(i ? "," : "")),
                                              format_arg_int(i));
    many += str(",{\"QualifiedApiName\":\"x' OR\"}]}");
    crm_read_phone_fields(many, fields);
    // Reading the same answer into the filled list again must not add to it.
    crm_read_phone_fields(many, fields);
    ASSERT_EQ(fields.size(), 9u);
    // Names are stored with the "=" behind them, ready to be put in front of a quoted value.
    EXPECT_EQ(to_std(fields.front()), "F0=");
    EXPECT_EQ(to_std(fields.back()), "F8=");
    std::vector<str> bad;
    // One name with a quote and a blank, and one that is a number and not text; both are left out.
    crm_read_phone_fields(str("{\"records\":[{\"QualifiedApiName\":\"x' OR\"},{\"QualifiedApiName\":7}]}"), bad);
    EXPECT_TRUE(bad.empty()) << "only API names go into the query";

    struct number_case {
        const char* number;
        const char* condition;
    };
    const std::vector<str> one = {str("Phone=")};
    // Each number is searched as given. A North American one is also searched in its national
    // form, and one with the leading 1 but no plus gets a third term with the plus. The German
    // number and the short one keep a single term.
    for (const number_case& c :
         {number_case{"+12125550100", "Phone='%2b12125550100'+OR+Phone='(212)+555-0100'"},
          {"12125550100", "Phone='12125550100'+OR+Phone='(212)+555-0100'+OR+Phone='%2b12125550100'"},
          {"2125550100", "Phone='2125550100'+OR+Phone='(212)+555-0100'"},
          {"+4930123456", "Phone='%2b4930123456'"},
          {"0301234", "Phone='0301234'"}})
        EXPECT_EQ(to_std(crm_contact_condition(one, str(c.number))), c.condition) << c.number;
    // Without phone fields there is nothing to compare, so the condition is empty.
    EXPECT_EQ(to_std(crm_contact_condition({}, str("+12125550100"))), "");
    // Digits stay, and a plus stays at the start only: "12+3" becomes "123". With no digit left,
    // the result is empty.
    for (auto [in, out] : {std::pair{"+1 (212) 555-0100", "+12125550100"},
                           {"+1555'0100 OR Name!=''", "+15550100"},
                           {"12+3", "123"},
                           {"+", ""},
                           {"anonymous", ""}})
        EXPECT_EQ(to_std(crm_query_number(str(in))), out) << in;

    // Hours and minutes are cut off, not rounded: 3599999 ms are one millisecond short of an hour
    // and give 0 and 59, while 9000000 ms give 2 and 30.
    for (auto [ms, hours, minutes] : {std::tuple{"0", "0", "0"}, {"90000", "0", "1"}, {"3599999", "0", "59"},
                                      {"3600000", "1", "0"}, {"9000000", "2", "30"}}) {
        EXPECT_EQ(to_std(crm_duration_hours(str(ms))), hours) << ms;
        EXPECT_EQ(to_std(crm_duration_minutes(str(ms))), minutes) << ms;
    }
    EXPECT_EQ(to_std(crm_session_for_log(str("00DSECRET"))), "00DS...");
}

}  // namespace
