// The digest gates of received requests (RFC 2617): challenges with a fresh
// nonce, one use of a nonce without qop, the warning for a wrong password
// with a known nonce, trusted networks, empty passwords, lists of accounts
// and the flags of a dialog's gate; and the client side that answers a
// challenge to a request of ours.  Answers are read back as message 58.
#include "sip/digest_gates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../hand_clock.h"
#include "channel/ctrl_messages.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "core/named_mutex.h"
#include "core/quoted_text.h"
#include "crypto/hmac.h"
#include "sip/pending_packets.h"
#include "system/registry.h"
#include "test_util.h"

namespace {

std::string dg_text(const str& s) { return std::string(s.view()); }

// Each answer: its status line and the headers the gates add.
struct dg_answer {
    // Holds code and reason only, such as "403 Forbidden"; dg_record cuts off the protocol version
    // and the line end.
    std::string status;
    std::string www_authenticate;
    std::string warning;
    std::string user_agent;
};
// A static behind a function, because the handlers are plain functions that get only the payload.
// It outlives each test, so SetUp has to clear it.
std::vector<dg_answer>& dg_answers() {
    static std::vector<dg_answer> a;
    return a;
}

// Returns the text from just after `name` up to the next CR, or to the end of the items if there
// is none. A missing header gives an empty string, which is how the tests check that a header was
// not sent.
std::string dg_header(const std::string& items, const char* name) {
    size_t at = items.find(name);
    if (at == std::string::npos) return std::string();
    at += std::string(name).size();
    return items.substr(at, items.find('\r', at) - at);
}

// Field 73 is itself a run of items, and its field 54 is the start line. The headers are found by
// searching the raw text of the whole run.
void dg_record(const str& payload) {
    msg_fields f(payload);
    std::string items = dg_text(f.text(73));
    std::string start = dg_text(msg_fields(f.text(73)).text(54));
    // Drops the 8 characters of "SIP/2.0 " and the closing CR LF: "SIP/2.0 403 Forbidden" with its
    // line end has 23 characters, so 13 are kept from position 8. A start line shorter than 8
    // would make substr throw.
    dg_answers().push_back({start.substr(8, start.size() - 10), dg_header(items, "WWW-Authenticate: "),
                            dg_header(items, "Warning: "), dg_header(items, "User-Agent: ")});
}

// Message 27 of each failed digest: "address:port list description".
std::vector<std::string>& dg_guesses() {
    static std::vector<std::string> g;
    return g;
}

void dg_record_guess(const str& payload) {
    msg_fields f(payload);
    dg_guesses().push_back(
        dg_text(ip_adr::from_bytes(f.text(msg_tag::address), f.to_int(msg_tag::transport_port)).to_string()) + " " +
        std::to_string(f.to_int(msg_tag::transport_list)) + " " + dg_text(f.text(msg_tag::comment)));
}

// Message 28 of each proven digest: "address:port".
std::vector<std::string>& dg_proven() {
    static std::vector<std::string> g;
    return g;
}

void dg_record_proven(const str& payload) {
    msg_fields f(payload);
    dg_proven().push_back(
        dg_text(ip_adr::from_bytes(f.text(msg_tag::address), f.to_int(msg_tag::transport_port)).to_string()));
}

// Filled by the keep_port_digest hook. Being static, it can be reached from a lambda without
// captures and stays valid for as long as the hook is installed.
std::vector<digest_state>& dg_kept() {
    static std::vector<digest_state> k;
    return k;
}

// Changes a setting the way the server half receives it, as a message item 60 with the name in 85
// and the value in 159, instead of writing to the settings directly.
void dg_setting(int index, const char* value) {
    srv_soap_dispatch(msg_item(60, msg_item(85, setting_name(index)) + msg_item(159, str(value))));
    calvorn_soap();
}

sip_message dg_request(const char* method, const char* source = "192.0.2.9", const char* authorization = nullptr) {
    std::string text = std::string(method) +
                       " sip:pbx.example SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.9:5062;branch=z9hG4bK-dg\r\n"
                       "From: <sip:alice@pbx.example>;tag=a\r\nTo: <sip:alice@pbx.example>\r\nCall-ID: dg-1\r\n"
                       "CSeq: 1 " +
                       method + "\r\n";
    if (authorization) text += std::string("Authorization: ") + authorization + "\r\n";
    text += "Content-Length: 0\r\n\r\n";
    sip_message m = sip_message::parse_text(str(text.c_str()));
    m.source = ip_adr::from_bytes(parse_ip_address(str(source)), 5062);
    m.transport = transport_kind::udp;
    return m;
}

// The nonce of a WWW-Authenticate value.
str dg_nonce(const std::string& challenge) {
    // Skips the 7 characters of "Digest " and reads the parameter from the comma list. An empty
    // challenge makes substr throw, so a test that gets no challenge fails here.
    return get_param_value(str(challenge.substr(7).c_str()), str("nonce"), ',');
}

// The three empty arguments leave the qop parts out of the hash, and the header names no qop
// either, so a nonce is good for one correct answer. The method is part of the hash and must be
// that of the request which carries the value.
std::string dg_authorization(const str& nonce, const char* password, const char* method = "REGISTER") {
    str response = digest_response(nonce, str("alice"), str("pbx.example"), str(password), str(method),
                                   str("sip:pbx.example"), str(), str(), str());
    return dg_text(str("Digest username=\"alice\",realm=\"pbx.example\",nonce=\"") + nonce +
                   "\",uri=\"sip:pbx.example\",response=\"" + response + "\"");
}

class digest_gates_test : public testing::Test {
protected:
    void SetUp() override {
        init_settings();
        use_hand_clock();
        dg_answers().clear();
        dg_guesses().clear();
        dg_proven().clear();
        set_ctrl_message_handler(ctrl_message::send_via_sip_client, dg_record);
        set_ctrl_message_handler(ctrl_message::ctrl_on_failed_digest, dg_record_guess);
        set_ctrl_message_handler(ctrl_message::ctrl_on_proven_digest, dg_record_proven);
        // Held until TearDown, so the test body and the erasing of pending packets both run under
        // the lock.
        srv_run_mutex.lock("digest_gates_test", 1);
    }
    void TearDown() override {
        // Every dg_request has the Call-ID dg-1, so this one key finds what the answers left
        // pending; otherwise it would carry over into the next test.
        for (const packet_handle& h : pending_packets_of(str("dg-1"))) erase_pending_packet(h, str("dg-1"));
        srv_run_mutex.unlock("digest_gates_test", 1);
        // Undone here and not in the test that allows empty passwords, because TearDown also runs
        // when an ASSERT leaves the test early.
        dg_setting(setting_allow_empty_passwords, "false");
        sip_auth_services_to_install() = sip_auth_services{};
    }
    // True means that the gate answered the request itself, with a challenge, a warning or a
    // refusal; false means that the request may go on. The message is a copy, so flags set on it
    // are lost to the caller, while the table is shared so that nonces last from one call to the
    // next. calvorn_soap runs before returning, so the recorded answers are up to date.
    static bool gate(sip_message m, nonce_table& table, const str_pair_list& accounts, const char* networks = "") {
        str issued;
        bool answered = authenticate_register(m, str(networks), str("pbx.example"), accounts, table, issued);
        calvorn_soap();
        return answered;
    }
    const str_pair_list alice{{str("alice"), str("secret")}};
};

}  // namespace

TEST_F(digest_gates_test, a_register_is_challenged_passes_once_per_nonce_and_gets_a_fresh_challenge) {
    nonce_table table;
    EXPECT_TRUE(gate(dg_request("REGISTER"), table, alice));
    ASSERT_EQ(dg_answers().size(), 1u);
    EXPECT_EQ(dg_answers()[0].status, "401 Authentication Required");
    // The reference is good only until the next answer is recorded, since push_back may move the
    // elements. The nonce is therefore taken out now for the later comparison.
    const std::string& challenge = dg_answers()[0].www_authenticate;
    const str nonce = dg_nonce(challenge);
    EXPECT_EQ(nonce.length(), 32);
    EXPECT_EQ(challenge,
              "Digest realm=\"pbx.example\",nonce=\"" + dg_text(nonce) + "\",domain=\"sip:pbx.example\",algorithm=MD5");
    // Only its presence is checked, not its text.
    EXPECT_FALSE(dg_answers()[0].user_agent.empty());

    const std::string answer = dg_authorization(nonce, "secret");
    EXPECT_FALSE(gate(dg_request("REGISTER", "192.0.2.9", answer.c_str()), table, alice));
    EXPECT_EQ(dg_answers().size(), 1u) << "a good answer passes without a response";
    // The control half hears of the proof, so that it drops the failures
    // the challenged first try added to the address's count.
    EXPECT_EQ(dg_proven(), std::vector<std::string>{"192.0.2.9:5062"});
    // The nonce was used up: the same answer again gets a new challenge.
    EXPECT_TRUE(gate(dg_request("REGISTER", "192.0.2.9", answer.c_str()), table, alice));
    ASSERT_EQ(dg_answers().size(), 2u);
    EXPECT_NE(dg_nonce(dg_answers()[1].www_authenticate), nonce);
    EXPECT_TRUE(dg_answers()[1].warning.empty());
    EXPECT_TRUE(dg_guesses().empty()) << "challenges and a used nonce are no guesses";
    EXPECT_EQ(dg_proven().size(), 1u) << "challenges and a used nonce prove nothing";
}

TEST_F(digest_gates_test, a_wrong_password_with_a_known_nonce_gets_a_warning_and_no_new_nonce) {
    nonce_table table;
    // Puts a nonce straight into the table, which saves the round of a first challenge.
    const str nonce = issue_nonce(table);
    const std::string wrong = dg_authorization(nonce, "guess");
    EXPECT_TRUE(gate(dg_request("REGISTER", "192.0.2.9", wrong.c_str()), table, alice));
    ASSERT_EQ(dg_answers().size(), 1u);
    EXPECT_EQ(dg_answers()[0].warning, "399 pbx.example Password does not match");
    EXPECT_TRUE(dg_answers()[0].www_authenticate.empty());
    // Contrast with a correct answer, which uses its nonce up.
    EXPECT_EQ(table.size(), 1u) << "the client may try again with the same nonce";
    // Every such answer is a guess that the control half counts against
    // the source's address.
    EXPECT_TRUE(gate(dg_request("REGISTER", "192.0.2.9", wrong.c_str()), table, alice));
    EXPECT_EQ(dg_guesses(), (std::vector<std::string>{"192.0.2.9:5062 1 REGISTER alice@pbx.example",
                                                      "192.0.2.9:5062 1 REGISTER alice@pbx.example"}));
    EXPECT_TRUE(dg_proven().empty());
}

TEST_F(digest_gates_test, trusted_networks_admit_their_sources_and_refuse_all_others) {
    nonce_table table;
    const str nonce = issue_nonce(table);
    // Kept in a variable and checked without gate(), whose copy would hide the `authenticated`
    // flag. The blanks around the network list must not matter.
    sip_message inside = dg_request("REGISTER", "10.1.2.3");
    EXPECT_FALSE(check_trusted_networks(inside, str(" 10.0.0.0/8 ")));
    EXPECT_TRUE(inside.authenticated);
    EXPECT_FALSE(gate(dg_request("REGISTER", "10.1.2.3"), table, alice, "10.0.0.0/8"));
    // Nonce and password are both right, so the 403 can only come from the source address: with a
    // network list set, the digest does not count.
    const std::string good = dg_authorization(nonce, "secret");
    EXPECT_TRUE(gate(dg_request("REGISTER", "192.0.2.1", good.c_str()), table, alice, "10.0.0.0/8"))
        << "a correct answer from outside the networks is refused too";
    ASSERT_EQ(dg_answers().size(), 1u);
    EXPECT_EQ(dg_answers()[0].status, "403 Forbidden");
}

TEST_F(digest_gates_test, empty_passwords_are_refused_unless_allowed) {
    nonce_table table;
    sip_message m = dg_request("MESSAGE");
    // Called directly, for a single account with an empty password; the two gate() calls below go
    // through the list of accounts.
    EXPECT_TRUE(challenge_request(m, table, str("pbx.example"), str("alice"), str()));
    EXPECT_TRUE(gate(dg_request("REGISTER"), table, {{str("alice"), str()}}));
    EXPECT_TRUE(gate(dg_request("REGISTER"), table, {}));
    calvorn_soap();
    ASSERT_EQ(dg_answers().size(), 3u);
    EXPECT_EQ(dg_answers()[0].status, "403 Forbidden");
    EXPECT_EQ(dg_answers()[1].status, "403 Forbidden") << "one account without password";
    EXPECT_EQ(dg_answers()[2].status, "401 Authentication Required") << "no account at all";

    dg_setting(setting_allow_empty_passwords, "true");
    EXPECT_FALSE(challenge_request(m, table, str("pbx.example"), str("alice"), str()));
    // One account without a password is enough to let the request in, although bob has one and no
    // Authorization header was sent.
    EXPECT_FALSE(gate(dg_request("REGISTER"), table, {{str("bob"), str("x")}, {str("alice"), str()}}));
}

TEST_F(digest_gates_test, any_account_of_the_list_may_prove_itself) {
    nonce_table table;
    const str nonce = issue_nonce(table);
    const std::string answer = dg_authorization(nonce, "secret");
    // The matching account is second on purpose: a mismatch with bob must not end the search or
    // send a warning.
    EXPECT_FALSE(gate(dg_request("REGISTER", "192.0.2.9", answer.c_str()), table,
                      {{str("bob"), str("other")}, {str("alice"), str("secret")}}));
    EXPECT_TRUE(dg_answers().empty());
}

TEST_F(digest_gates_test, a_dialog_gate_spares_what_its_flags_spare) {
    nonce_table table;
    dialog_auth_policy policy;
    policy.realm = str("pbx.example");
    policy.accounts = alice;
    // Rows are mostly pairs that differ in one flag. ACK passes even with both policy flags on.
    // BYE is challenged only once `bye` is set. INFO after the initial request passes with `later`
    // off and is challenged with it on; from that row, setting `of_trunk` or `authenticated`
    // spares it again.
    struct {
        const char* method;
        bool later, bye, initial_done, of_trunk, authenticated;
        bool answered;
    } cases[] = {
        {"ACK", true, true, false, false, false, false}, {"BYE", true, false, false, false, false, false},
        {"BYE", true, true, false, false, false, true},  {"INFO", false, false, true, false, false, false},
        {"INFO", true, false, true, false, false, true}, {"INFO", true, false, true, true, false, false},
        {"INFO", true, false, true, false, true, false},
    };
    for (auto& c : cases) {
        policy.authenticate_later = c.later;
        policy.authenticate_bye = c.bye;
        sip_message m = dg_request(c.method);
        m.authenticated = c.authenticated;
        // EXPECT, not ASSERT, so one failing row does not hide the rest; the text added below
        // tells which row it was.
        EXPECT_EQ(authenticate_dialog_request(m, policy, table, c.initial_done, c.of_trunk), c.answered)
            << c.method << " later=" << c.later << " bye=" << c.bye << " trunk=" << c.of_trunk;
    }
    calvorn_soap();
}

TEST_F(digest_gates_test, our_request_answers_the_first_digest_challenge) {
    std::vector<digest_state>& kept = dg_kept();
    kept.clear();
    // Stands in for the keeper of digest state and ignores the port number. TearDown removes it.
    sip_auth_services_to_install().keep_port_digest = [](int32_t, const digest_state& s) { dg_kept().push_back(s); };
    sip_message response = dg_request("INVITE");
    sip_message request = dg_request("INVITE");
    // Basic comes first in the list and has to be skipped. Of the offered "auth,auth-int", auth is
    // chosen.
    EXPECT_TRUE(answer_challenge(
        response, request, {str("Basic realm=\"x\""), str("Digest realm=\"r\",nonce=\"n\",qop=\"auth,auth-int\"")}, {},
        str("alice"), str("secret"), 5));
    const str value = request.get_header(str("Authorization"), str());
    EXPECT_EQ(value.left(25), "Digest realm=\"r\",nonce=\"n");
    // The cnonce differs from run to run, so the match stops at its opening quote. nc=00000001
    // marks the first use of the nonce and agrees with the nonce_count of 1 kept below.
    EXPECT_NE(dg_text(value).find(",qop=auth,nc=00000001,cnonce=\""), std::string::npos) << dg_text(value);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].header_name, "Authorization");
    EXPECT_EQ(kept[0].nonce_count, 1u);

    sip_message proxied = dg_request("INVITE");
    // The challenge is in the second list, the proxy's, so the answer goes into
    // Proxy-Authorization. With only auth-int on offer it is still answered, but in the form
    // without qop.
    EXPECT_TRUE(answer_challenge(response, proxied, {}, {str("Digest realm=\"r\",nonce=\"n\",qop=\"auth-int\"")},
                                 str("alice"), str("secret"), 5));
    EXPECT_TRUE(proxied.get_header(str("Authorization"), str()).empty());
    EXPECT_EQ(dg_text(proxied.get_header(str("Proxy-Authorization"), str())).find("qop"), std::string::npos);
    EXPECT_EQ(kept.size(), 1u) << "without qop auth nothing is kept";

    sip_message basic = dg_request("INVITE");
    // Neither list holds a Digest challenge, so there is nothing to answer and the result is
    // false.
    EXPECT_FALSE(
        answer_challenge(response, basic, {str("Basic realm=\"x\"")}, {str("NTLM")}, str("alice"), str("secret"), 5));
}
