// Secrets out of logged requests and replies: heads, queries and forms,
// JSON bodies (nested, the session "auth" action) and what does not parse.
#include "web/http/log_masking.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/test_util.h"

TEST(log_masking, secret_names) {
    // Case does not matter, and a secret word inside a longer name is enough, as in "web_pass" or
    // "mb_pin".
    for (const char* name : {"password", "PASS", "web_pass", "pin", "mb_pin", "secret", "Token", "auth", "authorization",
                             "hash", "api_key", "keyword"})
        EXPECT_TRUE(is_secret_name(str(name))) << name;
    // "value" is no secret by its name alone. It is masked only through what stands beside it, as
    // the JSON and XML cases show.
    for (const char* name : {"user", "name", "domain", "action", "value", "p"})
        EXPECT_FALSE(is_secret_name(str(name))) << name;
}

TEST(log_masking, heads_and_parameters) {
    // Parameter names are compared after percent-decoding: "pa%73s" is "pass", yet it is written
    // back as it came. A secret header loses its whole value including the scheme, and gets one
    // space after the colon even where it had none.
    EXPECT_EQ(text(mask_head(str("GET /rest/login?user=a&pass=x&pa%73s=y HTTP/1.1\r\n"
                                 "authorization: Basic YTpi\r\nProxy-Authorization:Digest x\r\n"
                                 "Cookie: session=abc\r\nHost: pbx\r\n\r\n"))),
              "GET /rest/login?user=a&pass=********&pa%73s=******** HTTP/1.1\r\n"
              "authorization: ********\r\nProxy-Authorization: ********\r\n"
              "Cookie: ********\r\nHost: pbx\r\n\r\n");
    EXPECT_EQ(text(mask_head(str("HTTP/1.1 200 Ok\nSet-Cookie: session=abc\n\n"))),
              "HTTP/1.1 200 Ok\nSet-Cookie: ********\n\n");
    // "key" without "=" has no value to hide and stays, while the empty "token=" still gets the
    // asterisks, which hides that it was empty.
    EXPECT_EQ(text(mask_params(str("a=1&PIN=1234&flag&key&token="))), "a=1&PIN=********&flag&key&token=********");
    EXPECT_EQ(text(mask_params(str(""))), "");
}

// Spacing and escapes of the input are kept. A secret name hides its whole value, even an object,
// but "pass" as an array element is only a value. In the auth case "value" comes before "action",
// so the order of members must not matter.
TEST(log_masking, json_bodies) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"{\"user\":\"a\",\"password\":\"x\"}", "{\"user\":\"a\",\"password\":\"********\"}"},
        {" { \"a\" : [1, {\"Secret\": {\"deep\": 1}}, \"pass\"] , \"n\":2 } ",
         " { \"a\" : [1, {\"Secret\": \"********\"}, \"pass\"] , \"n\":2 } "},
        {"{\"value\":\"v\",\"action\":\"auth\"}", "{\"value\":\"********\",\"action\":\"auth\"}"},
        {"{\"action\":\"call\",\"value\":\"v\"}", "{\"action\":\"call\",\"value\":\"v\"}"},
        {"{\"\\u0070ass\":\"x\",\"k\\\"\":null}", "{\"\\u0070ass\":\"********\",\"k\\\"\":null}"},
        {"[true,false,null,-1.5e3]", "[true,false,null,-1.5e3]"},
        {"{\"password\":\"x\"", "(15 bytes of JSON)"},
        {"{\"a\":\"unterminated}", "(19 bytes of JSON)"},
    };
    for (const auto& k : cases) EXPECT_EQ(text(mask_json(str(k.in))), k.out) << k.in;
    // Forty arrays opened and none closed: deep nesting also has to end in the length form.
    std::string deep(40, '[');
    EXPECT_EQ(text(mask_json(str(deep.c_str()))), "(40 bytes of JSON)");
}

TEST(log_masking, whole_messages) {
    EXPECT_EQ(text(mask_message(str("\r\nPOST /x HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n"
                                    "name=a&password=b"))),
              "\r\nPOST /x HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\nname=a&password=********");
    // The charset after the semicolon does not hide the JSON type, and the number 1 is replaced by
    // a quoted string so that the result stays valid JSON.
    EXPECT_EQ(text(mask_body(str("application/json; charset=utf-8"), str("{\"token\":1}"))), "{\"token\":\"********\"}");
    // A type without a known form passes unchanged, even when the text looks like a form field.
    EXPECT_EQ(text(mask_body(str("text/plain"), str("password=x"))), "password=x");
}

// XML requests (the CSTA login, SOAP actions): the content of an element
// of a secret name, prefixed or not, and a Value beside a Name or
// Parameter of a secret; empty and self-closing elements stay as they
// are; a text whose tags do not nest and match (an element left open)
// shows only its length.
TEST(log_masking, xml_elements) {
    // A secret element is masked up to its own closing tag, child elements included. A ">" inside
    // a quoted attribute does not end the tag, a Value is masked even when its Parameter follows
    // it, and tags inside a comment do not count.
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"<a><username>40</username><password>s&amp;cret</password></a>",
         "<a><username>40</username><password>********</password></a>"},
        {"<csta:Password x=\"1\">p<b/>q</csta:Password><pin/>", "<csta:Password x=\"1\">********</csta:Password><pin/>"},
        {"<csta:Password x=\"a>b\">p<b/>q</csta:Password><pin/>",
         "<csta:Password x=\"a>b\">********</csta:Password><pin/>"},
        {"<password></password>", "<password></password>"},
        {"<Column><Name>web_pass</Name><Value>v</Value></Column><Column><Name>first</Name><Value>v</Value></Column>",
         "<Column><Name>web_pass</Name><Value>********</Value></Column><Column><Name>first</Name><Value>v</Value>"
         "</Column>"},
        {"<Value>w</Value><Parameter>PIN</Parameter>", "<Value>********</Value><Parameter>PIN</Parameter>"},
        {"<?xml version=\"1.0\"?><!-- password --><deviceID>40</deviceID>",
         "<?xml version=\"1.0\"?><!-- password --><deviceID>40</deviceID>"},
        {"<?xml version=\"1.0\"?><!-- <password> --><deviceID>40</deviceID>",
         "<?xml version=\"1.0\"?><!-- <password> --><deviceID>40</deviceID>"},
        {"<passWord>open <x>", "(18 bytes of XML)"},
        {"<a><b></a></b>", "(14 bytes of XML)"},
        {"text < without end", "(18 bytes of XML)"},
        {"", "(0 bytes of XML)"},
    };
    // Unlike mask_params, which returns an empty text for an empty one, mask_xml reports it as 0
    // bytes because it holds no element.
    for (const auto& k : cases) EXPECT_EQ(text(mask_xml(str(k.in))), k.out) << k.in;
}
