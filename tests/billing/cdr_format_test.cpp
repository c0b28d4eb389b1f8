// CDR format strings: widths cut from the left, "$" in every form,
// unknown variables dropped, the three date variables ignoring widths,
// rounded ring times, the anonymous caller in the domain's language, and
// values that cannot break the line.
#include "billing/cdr_format.h"

#include "cdr_world.h"

namespace {

// Expands CDR format strings against one sample leg record and compares the resulting text. The
// fixture supplies the domain, extension, group and trunk that the record refers to by id, so name
// lookups work as well as plain values. The first test uses the record unchanged; the second
// empties or alters fields step by step, so its checks depend on the lines before them.
struct format_case {
    const char* format;
    const char* expected;
};

struct cdr_format : cdr_world {
    // Returns a fresh copy each time, so a test may change it freely. Times are chosen around the
    // rounding point: 1499 ms of ringing gives 1 second, 1500 ms of waiting gives 2. The 65
    // seconds less 30000 ms on hold give the extension duration of 35.
    leg_cdr record() const {
        leg_cdr r;
        r.domain = domain;
        r.extension = a201;
        r.direction_word = str("out");
        r.direction = str("O");
        r.primary_call_id = str("primary-1");
        r.call_id = str("leg-1");
        r.call_type = str("extcall");
        r.language = str("de");
        r.from = str("\"Alice\" <sip:201@sales>");
        r.to = str("<sip:4930123456@Carrier.Example;user=phone>");
        r.ivr_user = str(group, 0);
        r.trunk = str(trunk, 0);
        r.charged_account = str(a201, 0);
        r.remote = str("<sip:4930123456@carrier.example>");
        r.call_start = str("1625095800");
        r.duration = 65;
        r.ring_ms = str("1499");
        r.hold_ms = str("30000");
        r.wait_ms = str("1500");
        r.cmc = str("77");
        r.recording_files = {str("a.wav"), str("b.wav")};
        return r;
    }
};

TEST_F(cdr_format, variables_widths_and_literals) {
    // Pins the date variables to GMT, so that 1625095800 prints as 20210630233000 on every
    // machine.
    setting(setting_timezone, "GMT");
    // A width pads or cuts on the left, so 65 in width 1 is "5". An unclosed "$(" is dropped and
    // the text after it stays literal: "abc$(x" ends in x, not in the trunk's name.
    const format_case cases[] = {
        {"$5d", "   65"},
        {"$1d", "5"},
        {"$d$(duration)$5(duration)", "6565   65"},
        {"$3g", "201"},
        {"$2g", "01"},
        {"$$|$5$|$($)", "$|$|$"},
        {"$q", ""},
        {"abc$(x", "abcx"},
        {"abc$", "abc"},
        {"$(nothing)x", "x"},
        {"$w $b $B $20w", "20210630233000 20210630 233000 20210630233000"},
        {"$A $(ring_duration) $W $E", "1 1 2 30"},
        {"$(extn_duration) $s $C", "35 35 65"},
        {"$F>$T>$c>$o", "201>4930123456>4930123456>O"},
        {"$m $v $l $i $(primary_call_id) $M", "sales extcall de leg-1 primary-1 77"},
        {"$x|$g|$R|$e|$I", "carrier|201|201@sales|201|300"},
        {"$(record_location)", "a.wav b.wav"},
        {"$S", "1625095800"},
        {"$w$5g$10c$5d", "20210630233000  2014930123456   65"},
    };
    leg_cdr r = record();
    for (const format_case& c : cases) EXPECT_EQ(text(expand_cdr_format(str(c.format), r)), c.expected) << c.format;
}

TEST_F(cdr_format, empty_values_anonymous_callers_and_line_breaks) {
    leg_cdr r = record();
    r.ring_ms = str();
    r.trunk = str();
    r.charged_account = str();
    r.extension = 0;
    // $o turns to "I" although the record's direction field still holds "O", so it follows this
    // word.
    r.direction_word = str("in");
    r.from = str("\"Nobody\" <sip:@sales>");
    EXPECT_EQ(text(expand_cdr_format(str("[$A][$x][$g][$R][$e][$o]"), r)), "[][][][][][I]");
    EXPECT_EQ(text(expand_cdr_format(str("$c"), r)), "Anonym");
    r.from = str();
    EXPECT_EQ(text(expand_cdr_format(str("$F"), r)), "Anonym");
    r.ring_ms = str("1500");
    EXPECT_EQ(text(expand_cdr_format(str("$A"), r)), "2");
    r.from = str("\"Evil\r\n0000\" <sip:201@sales>");
    // The carriage return and the line feed each become one blank, hence two in the result.
    EXPECT_EQ(text(expand_cdr_format(str("$f|$d"), r)), "\"Evil  0000\" <sip:201@sales>|65");
    EXPECT_EQ(text(cdr_party_user(domain, str("<sip:201@Sales.Example>"), true)), "201@sales.example");
    EXPECT_EQ(text(cdr_party_user(domain, str("<tel:+4930123>"), false)), "+4930123");
    EXPECT_EQ(text(pad_cdr_field(str("abc"), 0)), "abc");
    EXPECT_EQ(text(pad_cdr_field(str("abc"), 5)), "  abc");
}

}  // namespace
