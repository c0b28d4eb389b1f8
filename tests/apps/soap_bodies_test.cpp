// The bodies posted to outside web services: every value escaped, empty
// values as a start tag directly followed by its end tag, the optional
// elements of the agent-group report only when set, the JSON report with
// every member and a bare number.
#include "apps/soap_bodies.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Copies the viewed characters into a std::string, so the expectations below can be built with +
// and compared by content.
std::string sb_text(const str& s) { return std::string(s.view()); }

// Both SOAP requests are compared byte for byte against this prefix, so a changed namespace,
// attribute order or space fails both tests.
const std::string sb_envelope_start =
    "<env:Envelope xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:sns=\"urn:calvorn:soap\"><env:Body>";
// The line break after the closing tag belongs to the expected body.
const std::string sb_envelope_end = "</env:Body></env:Envelope>\r\n";

TEST(soap_bodies, ivr_input) {
    // Each body holds just the elements that vary. To and IpAdr are the same for all rows and are
    // appended in the loop.
    const struct {
        const char* call_id;
        const char* output;
        const char* from;
        const char* body;
    } cases[] = {
        {"a<b", "12#", "\"A&B\" <sip:1@x>",
         "<CallID>a&lt;b</CallID><Output>12#</Output><From>&quot;A&amp;B&quot; &lt;sip:1@x&gt;</From>"},
        {"c1", "", "'&\"<>'", "<CallID>c1</CallID><Output></Output><From>&apos;&amp;&quot;&lt;&gt;&apos;</From>"},
    };
    // The second row passes all five characters XML reserves. The ampersand of an entity must not
    // be escaped again: < has to become &lt;, not &amp;lt;.
    for (const auto& c : cases)
        EXPECT_EQ(sb_text(soap_ivr_input_request(str(c.call_id), str(c.output), str(c.from), str("<sip:2@x>"),
                                                 str("udp:1:2"))),
                  sb_envelope_start + "<sns:IVRInput>" + c.body +
                      "<To>&lt;sip:2@x&gt;</To><IpAdr>udp:1:2</IpAdr></sns:IVRInput>" + sb_envelope_end)
            << c.from;
}

TEST(soap_bodies, acd_welcome_and_json) {
    // The event is filled by position: call id, from, to, state, extension, duration, agent,
    // reason. Most are strings, so swapping two of them still compiles and shows up only as a
    // failed comparison. In the third row extension and reason are empty, so Agent alone follows
    // State; State itself is written even when empty, as the first row shows.
    const struct {
        acd_event event;
        const char* element;
        const char* json;
    } cases[] = {
        {{str("c1"), str("<sip:40@x>"), str("<sip:800@x>"), str(), str(), 0, str(), str()},
         "<CallID>c1</CallID><From>&lt;sip:40@x&gt;</From><To>&lt;sip:800@x&gt;</To><Duration>0</Duration>"
         "<State></State>",
         "\"callid\":\"c1\",\"from\":\"<sip:40@x>\",\"to\":\"<sip:800@x>\",\"duration\":0,\"state\":\"\","
         "\"extension\":\"\",\"agent\":\"\",\"reason\":\"\""},
        {{str("c\"2"), str("A&B"), str("800"), str("a&b"), str("4<1"), -3, str("R&D"), str("x>y")},
         "<CallID>c&quot;2</CallID><From>A&amp;B</From><To>800</To><Duration>-3</Duration><State>a&amp;b</State>"
         "<Extension>4&lt;1</Extension><Agent>R&amp;D</Agent><Reason>x&gt;y</Reason>",
         "\"callid\":\"c\\\"2\",\"from\":\"A&B\",\"to\":\"800\",\"duration\":-3,\"state\":\"a&b\","
         "\"extension\":\"4<1\",\"agent\":\"R&D\",\"reason\":\"x>y\""},
        {{str("c3"), str("f"), str("t"), str("waiting"), str(), 42, str("202"), str()},
         "<CallID>c3</CallID><From>f</From><To>t</To><Duration>42</Duration><State>waiting</State>"
         "<Agent>202</Agent>",
         "\"callid\":\"c3\",\"from\":\"f\",\"to\":\"t\",\"duration\":42,\"state\":\"waiting\",\"extension\":\"\","
         "\"agent\":\"202\",\"reason\":\"\""},
    };
    // One event goes through both writers, which keeps the two formats in step.
    for (const auto& c : cases) {
        EXPECT_EQ(sb_text(soap_acd_welcome_request(str("Q&A"), c.event)),
                  sb_envelope_start + "<sns:ACDWelcome><Queue>Q&amp;A</Queue><Element>" + c.element +
                      "</Element></sns:ACDWelcome>" + sb_envelope_end);
        // JSON escapes the quote in c"2 but leaves &, < and > as they are, so the queue stays Q&A
        // here while the XML above carries Q&amp;A.
        EXPECT_EQ(sb_text(acd_event_json(str("Q&A"), c.event)), std::string("{\"acd\":\"Q&A\",") + c.json + "}");
    }
}

}  // namespace
