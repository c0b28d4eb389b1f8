// Checking Authorization values on the server side: the RFC 2617 example,
// one use of a nonce without qop, rising nonce counts with qop, the user,
// uri and case of the response, the nonce lifetime on the hand clock, and
// the bound of the nonce table.
#include "sip/digest_auth.h"

#include <gtest/gtest.h>

#include "../hand_clock.h"
#include "core/clock.h"
#include "core/quoted_text.h"
#include "crypto/hmac.h"
#include "test_util.h"

namespace {

const str digest_realm("pbx.example");
const str digest_uri("sip:100@pbx.example");

// An Authorization value for user "alice", password "secret"; qop only when
// `nc` is given.
str alice_answer(const str& nonce, const char* uri_param, const char* nc = nullptr, const char* cnonce = "c0ffee01",
                 const char* password = "secret") {
    // With a null uri_param the response is still computed over digest_uri, but the header carries
    // no uri parameter. The checker then has to fall back on the URI of the request itself.
    str uri = uri_param ? str(uri_param) : digest_uri;
    // Without a count, qop, nc and cnonce are all empty and the response takes the older form that
    // hashes only the nonce between the two inner hashes.
    str qop = nc ? str("auth") : str();
    str response = digest_response(nonce, str("alice"), digest_realm, str(password), str("INVITE"), uri, qop,
                                   nc ? str(nc) : str(), nc ? str(cnonce) : str());
    str value = str("Digest username=\"alice\", realm=\"pbx.example\", nonce=\"") + nonce + "\"";
    if (uri_param) value += str(", uri=\"") + uri_param + "\"";
    value += str(", response=\"") + response + "\"";
    if (nc) value += str(", qop=auth, nc=") + nc + ", cnonce=\"" + cnonce + "\"";
    return value;
}

// Fixes all that the server side expects, so a test varies only the header value and the table.
// The flag reports whether the nonce was accepted as known, separately from the result.
bool check_alice(const str& value, nonce_table& table, bool& known) {
    return check_authorization(value, str("INVITE"), digest_uri, digest_realm, str("alice"), str("secret"), table,
                               known);
}

class digest_auth_test : public testing::Test {
protected:
    void SetUp() override { use_hand_clock(); }
};

}  // namespace

TEST_F(digest_auth_test, the_rfc_2617_example_passes) {
    nonce_table table;
    // The nonce of the example is entered by hand, since issue_nonce makes up its own. It is
    // stamped with the current hand clock so that it counts as fresh.
    table[str("dcd98b7102dd2f0e8b11d0f600bfb0c093")] = nonce_record{str(), str(), clock_ns()};
    str value(
        "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
        "qop=auth, nc=00000001, cnonce=\"0a4f113b\", response=\"6629fae49393a05397450978507c4ef1\", "
        "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
    bool known = false;
    EXPECT_TRUE(check_authorization(value, str("GET"), str("/dir/index.html"), str("testrealm@host.com"),
                                    str("Mufasa"), str("Circle Of Life"), table, known));
    EXPECT_TRUE(known);
}

TEST_F(digest_auth_test, a_nonce_without_qop_is_good_for_one_request) {
    nonce_table table;
    str nonce = issue_nonce(table);
    EXPECT_EQ(nonce.length(), 32);
    bool known = false;
    EXPECT_TRUE(check_alice(alice_answer(nonce, "sip:100@pbx.example"), table, known));
    // The very same value fails the second time, and known is false: the first success used the
    // nonce up.
    EXPECT_FALSE(check_alice(alice_answer(nonce, "sip:100@pbx.example"), table, known));
    EXPECT_FALSE(known);
}

TEST_F(digest_auth_test, wrong_answers_are_refused_and_say_whether_the_nonce_was_known) {
    nonce_table table;
    str nonce = issue_nonce(table);
    // Computed before the failures and checked after them, to show that a refused answer leaves
    // the nonce usable.
    str good = alice_answer(nonce, nullptr);
    struct {
        const char* why;
        str value;
        bool known_after;  // known starts true: an unchanged flag stays true
    } cases[] = {
        {"wrong password", alice_answer(nonce, nullptr, nullptr, "", "guess"), true},
        {"another URI", alice_answer(nonce, "sip:999@pbx.example"), true},
        {"unknown nonce", alice_answer(str("0123456789abcdef0123456789abcdef"), nullptr), false},
        {"another user", str("Digest username=\"bob\", nonce=\"") + nonce + "\", response=\"x\"", true},
        {"no parameters", str("Digest"), false},
        {"garbage", str("\"\",,,=,\"=\"\r\n"), false},
    };
    for (const auto& c : cases) {
        bool known = true;
        EXPECT_FALSE(check_alice(c.value, table, known)) << c.why;
        EXPECT_EQ(known, c.known_after) << c.why;
    }
    bool known = false;
    EXPECT_TRUE(check_alice(good, table, known));  // the failures did not use the nonce up
}

TEST_F(digest_auth_test, a_uri_parameter_that_names_the_request_uri_in_another_spelling_passes) {
    nonce_table table;
    str nonce = issue_nonce(table);
    bool known = false;
    // The response is hashed over the spelling with PBX in capitals. To pass, the checker must
    // compare the two as URIs but hash the parameter's own text.
    EXPECT_TRUE(check_alice(alice_answer(nonce, "sip:100@PBX.example"), table, known));
}

TEST_F(digest_auth_test, with_qop_a_nonce_is_reused_with_its_cnonce_and_a_rising_count) {
    nonce_table table;
    str nonce = issue_nonce(table);
    // The steps share one nonce and depend on their order. Refused steps report known as false but
    // do not end the nonce: count 2 passes after the replay of 1. Gaps are allowed, so 00000010
    // may follow 00000002, after which 00000009 is too low.
    struct {
        const char* nc;
        const char* cnonce;
        bool passes;
        bool known;
    } steps[] = {
        {"00000001", "c0ffee01", true, true},  {"00000001", "c0ffee01", false, false},  // replay
        {"00000002", "c0ffee01", true, true},  {"00000003", "other", false, false},     // another cnonce
        {"00000010", "c0ffee01", true, true},  {"00000009", "c0ffee01", false, false},  // count went down
    };
    for (const auto& s : steps) {
        // Starts as the opposite of what is expected, so a check that never writes the flag fails
        // the test.
        bool known = !s.known;
        EXPECT_EQ(check_alice(alice_answer(nonce, nullptr, s.nc, s.cnonce), table, known), s.passes) << s.nc;
        EXPECT_EQ(known, s.known) << s.nc << " " << s.cnonce;
    }
}

TEST_F(digest_auth_test, a_response_in_upper_case_hex_is_refused) {
    nonce_table table;
    str nonce = issue_nonce(table);
    str response = digest_response(nonce, str("alice"), digest_realm, str("secret"), str("INVITE"), digest_uri,
                                   str(), str(), str());
    std::string upper(response.view());
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    // The parameters are unquoted and there is no uri. That known ends up true shows the nonce was
    // found, so it is the comparison of the response that refuses the value.
    str value = str("Digest username=alice, nonce=") + nonce + ", response=" + str(upper.c_str());
    bool known = false;
    EXPECT_FALSE(check_alice(value, table, known));
    EXPECT_TRUE(known);
}

TEST_F(digest_auth_test, a_nonce_expires_after_its_lifetime) {
    nonce_table table;
    str nonce = issue_nonce(table);
    // One second past the lifetime on the hand clock. The check must also drop the expired record,
    // which is why the table is expected to be empty afterwards.
    advance_clock_s(nonce_lifetime_s + 1);
    bool known = true;
    EXPECT_FALSE(check_alice(alice_answer(nonce, nullptr), table, known));
    EXPECT_FALSE(known);
    EXPECT_TRUE(table.empty());
}

TEST_F(digest_auth_test, the_nonce_table_is_bounded_and_nonces_are_hex) {
    nonce_table table;
    // Issues more nonces than the table keeps. The table is trimmed before the new nonce goes in,
    // so the size settles at one above the limit.
    for (size_t i = 0; i < nonce_table_limit + 40; ++i) issue_nonce(table);
    EXPECT_EQ(table.size(), nonce_table_limit + 1);  // 256 kept, then the newest
    str cnonce = make_cnonce();
    EXPECT_EQ(cnonce.length(), 8);
    str nonce = make_nonce();
    for (char c : nonce.view()) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << c;
}

namespace {

// Answers as alice for a REGISTER. What later requests need in order to reuse the nonce is left in
// kept.
str answer_for(const std::vector<str>& challenges, digest_state& kept) {
    return answer_challenge_header(str("Authorization"), challenges, str("default.example"), str("REGISTER"),
                                   str("sip:pbx.example"), str("alice"), str("secret"), kept);
}

}  // namespace

TEST_F(digest_auth_test, a_challenge_without_qop_is_answered_in_the_exact_form) {
    digest_state kept;
    // The Basic challenge comes first and has to be passed over for the Digest one.
    str value = answer_for({str("Basic realm=\"x\""), str("Digest realm=\"pbx.example\", nonce=\"abc\", opaque=\"o1\"")},
                           kept);
    // Compared as a whole, so the order of the parameters and the missing spaces after the commas
    // are part of the expectation. The opaque value is echoed, and algorithm=MD5 is stated
    // although the challenge named none.
    EXPECT_EQ(value,
              "Digest realm=\"pbx.example\",nonce=\"abc\",response=\"ccd8d0489e6cd155af6d6ffffacaa880\","
              "username=\"alice\",uri=\"sip:pbx.example\",opaque=\"o1\",algorithm=MD5");
    EXPECT_TRUE(kept.qop.empty());  // nothing to reuse without qop
    // Without any Digest challenge the answer is an empty string, which callers have to treat as
    // no header to send.
    EXPECT_EQ(answer_for({str("Basic realm=\"x\""), str("NTLM")}, kept), "");
}

TEST_F(digest_auth_test, our_answers_pass_our_own_check_and_qop_counts_rise) {
    struct {
        const char* qop;        // the challenge's qop parameter, empty: none
        const char* nc;         // expected in the answer, nullptr: no qop
    } cases[] = {{"", nullptr}, {"auth,auth-int", "00000001"}, {"auth-int", nullptr}, {"auth-int,,auth", "00000001"}};
    // Only auth is taken from the qop list, wherever it stands and even after an empty item. A
    // list with auth-int alone is answered as if no qop had been offered, and that answer must
    // still pass the check.
    for (const auto& c : cases) {
        nonce_table table;
        str nonce = issue_nonce(table);
        str challenge = str("Digest realm=\"pbx.example\",nonce=\"") + nonce + "\"";
        if (*c.qop) challenge += str(",qop=\"") + c.qop + "\"";
        digest_state kept;
        str value = answer_for({challenge}, kept);
        bool known = false;
        EXPECT_TRUE(check_authorization(value, str("REGISTER"), str("sip:pbx.example"), str("pbx.example"),
                                        str("alice"), str("secret"), table, known))
            << c.qop;
        if (!c.nc) {
            EXPECT_EQ(value.find(str("qop=")), -1) << c.qop;
            continue;
        }
        EXPECT_NE(value.find(str(",qop=auth,nc=00000001,cnonce=\"")), -1) << value.view();
        EXPECT_EQ(kept.nonce_count, 1u);
        EXPECT_EQ(kept.header_name, "Authorization");
        // The next request of the dialog carries credentials at once.
        str next = next_authorization(kept, str("REGISTER"), str("sip:pbx.example"));
        EXPECT_NE(next.find(str("nc=00000002")), -1) << next.view();
        // A fresh cnonce with each further request: the response covers it.
        str params = next.substr(7, next.length() - 7);
        str cnonce = get_param_value(params, str("cnonce"), ',');
        EXPECT_EQ(cnonce.length(), 8);
        // Recomputing the response from the cnonce found in the header proves that the values sent
        // are the ones that were hashed.
        EXPECT_EQ(get_param_value(params, str("response"), ','),
                  digest_response(nonce, str("alice"), str("pbx.example"), str("secret"), str("REGISTER"),
                                  str("sip:pbx.example"), str("auth"), str("00000002"), cnonce));
    }
    // A state that never saw a challenge gives an empty string, so the first request goes out
    // without credentials.
    digest_state none;
    EXPECT_EQ(next_authorization(none, str("BYE"), str("sip:x")), "");
}
