// The calling-card web service's requests and the reading of its answers.
#include "trunks/calling_card_service.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/test_util.h"

namespace {

// The request bodies: children in their order, values escaped, empty
// parameters left out, inside the SOAP envelope.
TEST(calling_card_service, requests_list_their_values_escaped_and_in_order) {
    // The From value carries an ampersand, quotes and angle brackets, so one request shows each of
    // the escapes the check below looks for.
    std::string login = text(soap_calling_card_login_request(str("77"), str("12"), str("card1@pbx.example"),
                                                             str("\"A&B\" <sip:1@x>"), str("<sip:2@x>")));
    // The expected text runs from the opening of the body to its end, so a missing, added or
    // reordered element fails the check, as does a value left unescaped.
    EXPECT_NE(login.find("<env:Body><sns:CallingCardLogin><CallID>77</CallID><UniqueID>12</UniqueID>"
                         "<Account>card1@pbx.example</Account><From>&quot;A&amp;B&quot; &lt;sip:1@x&gt;</From>"
                         "<To>&lt;sip:2@x&gt;</To></sns:CallingCardLogin></env:Body>"),
              std::string::npos)
        << login;
    // The second of the three parameters is empty. It is left out, and the third keeps its own
    // number: "p<3" arrives as Parameter3, not as Parameter2.
    std::string credit = text(soap_calling_card_credit_request(str("77"), str("12"), str("c@d"), str("4930123456"),
                                                               str("f"), str("t"), str("p1"), str(), str("p<3")));
    EXPECT_NE(credit.find("<To>t</To><Destination>4930123456</Destination><Parameter1>p1</Parameter1>"
                          "<Parameter3>p&lt;3</Parameter3></sns:CallingCardCredit>"),
              std::string::npos)
        << credit;
}

// One answer and the fields expected from it. An empty text stands both for a child that is absent
// and for one whose value was dropped, so the why text tells which is meant.
struct answer_case {
    const char* why;
    const char* body;
    calling_card_method method;
    const char* found;
    const char* credit;
    const char* pin;
    const char* from;
    const char* duration;
    const char* destination;
};

// The envelope, the body and the children are matched by their local names in any case, but the
// method element must be spelled exactly. If the method is not understood, the children are not
// read either: "callingcardlogin" gives method none and an empty found, although the answer holds
// "true".
TEST(calling_card_service, answers_are_read_by_local_names_without_case) {
    using m = calling_card_method;
    // A dropped value costs only its own field. The login whose From has a line break still
    // reports found as "true", and the credit answer whose destination holds a tab still gives the
    // duration "5".
    const answer_case cases[] = {
        {"a login answer with prefixes and entities",
         "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"s\"><soap:Body><ns1:CallingCardLogin xmlns:ns1=\"u\">"
         "<CallID>7</CallID><Found>true</Found><Credit>12.50</Credit><PIN>4711</PIN>"
         "<From>&quot;Card&quot; &lt;sip:100@pbx.example&gt;</From></ns1:CallingCardLogin></soap:Body>"
         "</soap:Envelope>",
         m::login, "true", "12.50", "4711", "\"Card\" <sip:100@pbx.example>", "", ""},
        {"child names in other case and under prefixes",
         "<ENVELOPE><x:BODY><CallingCardLogin><a:FOUND>true</a:FOUND><credit>0</credit><Pin>1</Pin>"
         "</CallingCardLogin></x:BODY></ENVELOPE>",
         m::login, "true", "0", "1", "", "", ""},
        {"a credit answer",
         "<Envelope><Body><CallingCardCredit><Call-ID>7</Call-ID><Duration>90</Duration>"
         "<Destination>4930123456 4930999</Destination></CallingCardCredit></Body></Envelope>",
         m::credit, "", "", "", "", "90", "4930123456 4930999"},
        {"a method element in other case is not understood",
         "<Envelope><Body><callingcardlogin><Found>true</Found></callingcardlogin></Body></Envelope>", m::none, "", "",
         "", "", "", ""},
        {"the root must be the envelope", "<Body><CallingCardLogin><Found>true</Found></CallingCardLogin></Body>",
         m::none, "", "", "", "", "", ""},
        {"a caller identity with a line break is dropped",
         "<Envelope><Body><CallingCardLogin><Found>true</Found><From>sip:a@b\r\nVia: x</From></CallingCardLogin>"
         "</Body></Envelope>",
         m::login, "true", "", "", "", "", ""},
        {"a destination with a control character is dropped",
         "<Envelope><Body><CallingCardCredit><Duration>5</Duration><Destination>49\t30</Destination>"
         "</CallingCardCredit></Body></Envelope>",
         m::credit, "", "", "", "", "5", ""},
        {"a body cut before the method", "<Envelope><Body><CallingCa", m::none, "", "", "", "", "", ""},
        {"an empty body", "", m::none, "", "", "", "", "", ""},
    };
    for (const answer_case& c : cases) {
        // Each field is compared, not just those the row is about, so a value that lands in the
        // wrong field shows up as well.
        calling_card_answer a = parse_calling_card_answer(str(c.body));
        EXPECT_EQ(a.method, c.method) << c.why;
        EXPECT_EQ(text(a.found), c.found) << c.why;
        EXPECT_EQ(text(a.credit), c.credit) << c.why;
        EXPECT_EQ(text(a.pin), c.pin) << c.why;
        EXPECT_EQ(text(a.from), c.from) << c.why;
        EXPECT_EQ(text(a.duration), c.duration) << c.why;
        EXPECT_EQ(text(a.destination), c.destination) << c.why;
    }
    // A From of 300 characters exceeds the accepted length and must be dropped whole; a shortened
    // identity would be another one. The case does not fix where the bound lies.
    std::string long_from = "<Envelope><Body><CallingCardLogin><From>" + std::string(300, 'a') +
                            "</From></CallingCardLogin></Body></Envelope>";
    EXPECT_TRUE(parse_calling_card_answer(str(long_from.c_str())).from.empty()) << "longer than the bound";
}

}  // namespace
