// SIP requests over REST and the do-not-disturb switch, over verified HTTPS
// against the server program with two baresip phones: 41 (answering by
// hand, so a call that rings it is seen) and 42 (answering by itself).
// A Python client of the standard library speaks for 41 on connections of
// its own: it registers, calls 42 (challenged first, then with the digest
// it computes from 41's SIP password), acknowledges after the 200 had time
// to be sent again, hangs up, and keeps an asynchronous connection open
// while the memory report counts it; curl checks the refusals and the
// do-not-disturb resource, whose state then keeps 42's call from ringing
// 41.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/json.h"
#include "rest_over_https.h"

namespace {

const std::string pbx = "/rest/user/";

void sip_dnd_rows(int32_t domain, int32_t, int32_t a41) {
    int32_t a42 = real_call_extension(domain, "42", "secret42");
    set_extension_column(a41, "web_pass", "web-41");
    set_extension_column(a42, "web_pass", "web-42");
}

// 41's side of SIP over REST; every answer goes into sip_over_rest.json.
const char* const sip_client_py = R"PY(
import hashlib, http.client, json, re, socket, ssl, time
ctx = ssl.create_default_context(cafile=DIR + "/root_ca.pem")
def cookie(who):
    for line in open(DIR + "/" + who + ".jar"):
        f = line.rstrip("\n").split("\t")
        if len(f) == 7 and f[5] == "session":
            return f[6]
def connect():
    return http.client.HTTPSConnection("localhost", PORT, context=ctx, timeout=20)
def call(c, who, method, path, body=None):
    c.request(method, path, body, {"Cookie": "session=" + cookie(who), "Content-Type": "application/json"})
    r = c.getresponse()
    text = r.read().decode()
    return [r.status, json.loads(text) if text else ""]
SIP = "/rest/user/41@pbx.example/sip"
def post(c, text, query=""):
    return call(c, "u41", "POST", SIP + query, json.dumps(text))
def request(method, uri, call_id, cseq, to, branch, extra=(), body=""):
    lines = ["%s %s SIP/2.0" % (method, uri), "Via: SIP/2.0/TLS 127.0.0.1:5999;branch=z9hG4bK" + branch,
             "From: <sip:41@pbx.example>;tag=t" + call_id, "To: " + to, "Call-ID: " + call_id,
             "CSeq: %d %s" % (cseq, method), "Contact: <sip:41@127.0.0.1:5999;transport=tls>", "Max-Forwards: 70"]
    lines += list(extra)
    if body:
        lines.append("Content-Type: application/sdp")
    lines.append("Content-Length: %d" % len(body))
    return "\r\n".join(lines) + "\r\n\r\n" + body
def header(text, name):
    m = re.search(r"^" + name + r":\s*(.*?)\r$", text, re.M | re.I)
    return m.group(1) if m else ""
def digest(challenge, method, uri):
    p = dict(re.findall(r'(\w+)="?([^",]*)"?', challenge))
    ha1 = hashlib.md5(("41:%s:secret41" % p["realm"]).encode()).hexdigest()
    ha2 = hashlib.md5(("%s:%s" % (method, uri)).encode()).hexdigest()
    out = 'Digest username="41", realm="%s", nonce="%s", uri="%s", algorithm=MD5' % (p["realm"], p["nonce"], uri)
    if "qop" in p:
        nc, cnonce = "00000001", "0a4f113b"
        answer = hashlib.md5(("%s:%s:%s:%s:auth:%s" % (ha1, p["nonce"], nc, cnonce, ha2)).encode()).hexdigest()
        return out + ', qop=auth, nc=%s, cnonce="%s", response="%s"' % (nc, cnonce, answer)
    return out + ', response="%s"' % hashlib.md5(("%s:%s:%s" % (ha1, p["nonce"], ha2)).encode()).hexdigest()
SDP = ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
       "m=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n")
out = {}
c = connect()
out["register"] = post(c, request("REGISTER", "sip:pbx.example", "reg41", 1, "<sip:41@pbx.example>", "r1",
                                  ["Expires: 120"]))
out["register42"] = post(c, request("REGISTER", "sip:pbx.example", "reg42", 1, "<sip:42@pbx.example>", "r2")
                         .replace("From: <sip:41@", "From: <sip:42@"))
out["hello"] = post(c, "hello")
c.close()
# The call: challenged, then with the digest; the ACK after the 200 could
# have been sent again; the BYE.
to42, uri42 = "<sip:42@pbx.example>", "sip:42@pbx.example"
c = connect()
challenge = post(c, request("INVITE", uri42, "call41", 1, to42, "i1", body=SDP))
out["challenge"] = challenge
text = challenge[1] if isinstance(challenge[1], str) else ""
to_tagged = header(text, "To") or to42
out["challenge_ack"] = post(c, request("ACK", uri42, "call41", 1, to_tagged, "i1"))
auth_name = "Proxy-Authorization" if text.startswith("SIP/2.0 407") else "Authorization"
wanted = header(text, "Proxy-Authenticate") or header(text, "WWW-Authenticate")
credentials = [auth_name + ": " + digest(wanted, "INVITE", uri42)] if wanted else []
answered = post(c, request("INVITE", uri42, "call41", 2, to42, "i2", credentials, SDP)) if wanted else [0, ""]
out["invite"] = answered
ok = answered[1] if isinstance(answered[1], str) else ""
time.sleep(1.5)
target = re.sub(r"^.*<([^>]*)>.*$", r"\1", header(ok, "Contact")) or uri42
routes = [r for r in reversed(re.findall(r"^Record-Route:\s*(.*?)\r$", ok, re.M | re.I))]
extra = ["Route: " + ", ".join(routes)] if routes else []
out["ack"] = post(c, request("ACK", target, "call41", 2, header(ok, "To") or to42, "a2", extra))
out["bye"] = post(c, request("BYE", target, "call41", 3, header(ok, "To") or to42, "b3", extra))
c.close()
# An asynchronous connection: counted while it is open.
c, admin = connect(), connect()
out["async"] = post(c, "", "?async=1")
out["async_report"] = call(admin, "super", "GET", "/rest/system/stats?type=memory")
try:
    c.sock.settimeout(3)
    out["async_sync"] = post(c, request("OPTIONS", "sip:pbx.example", "opt41", 1, "<sip:pbx.example>", "o1"))
except (socket.timeout, TimeoutError):
    out["async_sync"] = "no answer"
c.close()
for n in range(50):
    out["async_after"] = call(admin, "super", "GET", "/rest/system/stats?type=memory")
    if '"async_sip_packets"' not in json.dumps(out["async_after"]):
        break
    time.sleep(0.1)
c = connect()
out["unregister"] = post(c, request("REGISTER", "sip:pbx.example", "reg41", 2, "<sip:41@pbx.example>", "r3",
                                    ["Expires: 0"]))
json.dump(out, open(DIR + "/sip_over_rest.json", "w"))
print("done")
)PY";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class rest_sip_dnd : public rest_over_https {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(start_server("rest_sip_dnd", sip_dnd_rows,
                                             "<log_sip_register>true</log_sip_register><log_sip_dialog>true"
                                             "</log_sip_dialog><log_sip_other>true</log_sip_other>"));
    }
    // One answer of the client: [status, body].
    static std::string answer_text(const json_value& out, const char* name) {
        const json_value& pair = out.get_array(str(name));
        if (pair.items().size() != 2) return "(none)";
        const json_value& body = pair.items()[1];
        return std::to_string(static_cast<int>(pair.items()[0].number())) + " " +
               (body.type() == json_type::string ? std::string(body.string_ref().view())
                                                 : std::string(json_value::print(body).view()));
    }
};

}  // namespace

TEST_F(rest_sip_dnd, sip_requests_over_rest_and_do_not_disturb) {
    if (baresip_modules_dir().empty()) GTEST_FAIL() << "baresip is not installed";
    if (run_command("command -v python3").empty()) GTEST_SKIP() << "python3 is not installed";
    ASSERT_EQ(log_in("u41", "41@pbx.example", "web-41").size(), 22u);
    ASSERT_EQ(log_in("u42", "42@pbx.example", "web-42").size(), 22u);
    ASSERT_EQ(log_in_super("super").size(), 22u);
    peer_process phone41, phone42;
    ASSERT_NO_FATAL_FAILURE(start_phone(phone41, 0, "41", "manual", 180, "", true, 0, 3));
    ASSERT_NO_FATAL_FAILURE(start_phone(phone42, 1, "42", "auto", 180, "", true, 0, 3));

    // SIP over REST.
    const std::string script =
        "DIR = '" + server.dir + "'\nPORT = " + std::to_string(https_port) + "\n" + sip_client_py;
    ASSERT_EQ(python_line(server.dir, "sip_client.py", script), "done") << server.lines_with("SIP");
    json_value out(str(case_file_text(server.dir + "/sip_over_rest.json").c_str()));
    const std::string registered = answer_text(out, "register");
    EXPECT_EQ(registered.rfind("200 SIP/2.0 200", 0), 0u) << registered;
    EXPECT_TRUE(has(registered, "<sip:41@127.0.0.1:5999;transport=tls>;expires=")) << registered;
    EXPECT_EQ(answer_text(out, "register42"), "403 ");
    EXPECT_FALSE(has(case_file_text(server.dir + "/server.log"), "Call-ID: reg42")) << "42's REGISTER was logged";
    EXPECT_EQ(answer_text(out, "hello"), "400 ");
    const std::string challenge = answer_text(out, "challenge");
    EXPECT_TRUE(challenge.rfind("200 SIP/2.0 407", 0) == 0 || challenge.rfind("200 SIP/2.0 401", 0) == 0) << challenge;
    EXPECT_EQ(answer_text(out, "challenge_ack"), "200 ");
    const std::string invite = answer_text(out, "invite");
    EXPECT_EQ(invite.rfind("200 SIP/2.0 200", 0), 0u) << invite << case_file_text(phone_log("42"));
    EXPECT_TRUE(has(invite, "CSeq: 2 INVITE")) << invite;
    EXPECT_EQ(answer_text(out, "ack"), "200 ") << "a retransmitted 200 reached the connection";
    const std::string bye = answer_text(out, "bye");
    EXPECT_EQ(bye.rfind("200 SIP/2.0 200", 0), 0u) << bye;
    EXPECT_TRUE(has(bye, "CSeq: 3 BYE")) << bye;
    const std::string log = case_file_text(server.dir + "/server.log");
    EXPECT_TRUE(has(log, "SIP Rx 127.0.0.1:")) << log;
    EXPECT_TRUE(has(log, "Via: SIP/2.0/TLS 127.0.0.1:5999;branch=z9hG4bKi2")) << log;
    EXPECT_EQ(answer_text(out, "async"), "200 ");
    EXPECT_TRUE(has(answer_text(out, "async_report"), R"("api":{"async_sip_packets":1})"))
        << answer_text(out, "async_report");
    EXPECT_EQ(std::string(out.get_string(str("async_sync")).view()), "no answer");
    EXPECT_FALSE(has(answer_text(out, "async_after"), "async_sip_packets")) << answer_text(out, "async_after");
    EXPECT_EQ(answer_text(out, "unregister").rfind("200 SIP/2.0 200", 0), 0u) << answer_text(out, "unregister");
    EXPECT_EQ(status("u41", "PUT", pbx + "41@pbx.example/sip", "\"hello\""), "404 0");
    EXPECT_GE(server.log_count_within("REST: Unsupported call for user chat", 10), 1);
    EXPECT_EQ(status("u41", "POST", pbx + "42@pbx.example/sip", "\"hello\""), "403 0");

    // Do-not-disturb.
    const std::string dnd = pbx + "41@pbx.example/dnd";
    EXPECT_EQ(as("u41", "POST", dnd, R"({"state":true,"expires":"3600"})"), "true");
    json_value on(str(as("u41", "GET", dnd).c_str()));
    EXPECT_TRUE(on.get_bool(str("state")));
    EXPECT_EQ(std::string(on.get_string(str("default")).view()), "eot");
    const int left = on.get_string(str("expires")).to_int();
    EXPECT_TRUE(left > 3590 && left <= 3600) << left;
    phone_console console42(console_port(1));
    console42.send("/dial sip:41@pbx.example\n");
    EXPECT_TRUE(file_holds(phone_log("42"), "closed", 10)) << case_file_text(phone_log("42")) << server.call_lines();
    EXPECT_FALSE(has(case_file_text(phone_log("41")), "Incoming call")) << case_file_text(phone_log("41"));
    EXPECT_EQ(as("u41", "POST", dnd, R"({"state":true,"expires":"eot"})"), "true");
    EXPECT_EQ(as("u41", "GET", dnd), R"({"state":true,"reason":"","default":"eot","expires":""})");
    EXPECT_EQ(as("u41", "POST", dnd, R"({"state":"true","reason":"away"})"), "true");
    EXPECT_EQ(as("u41", "GET", dnd), R"({"state":false,"reason":"away","default":"eot","expires":""})");
    EXPECT_EQ(as("u41", "POST", dnd, R"({"state":true,"reason":"lunch"})"), "true");
    EXPECT_EQ(as("u41", "POST", dnd, "state=true"), "true");
    EXPECT_EQ(as("u41", "GET", dnd), R"({"state":false,"reason":"","default":"eot","expires":""})");
    EXPECT_EQ(status("u41", "DELETE", dnd), "404 0");
    EXPECT_GE(server.log_count_within("REST: Unsupported call for user DND", 10), 1);
    EXPECT_EQ(status("u42", "GET", dnd), "403 0");
}
