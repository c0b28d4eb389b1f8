// Text CDR lines: file names from the target or the pattern (kept inside
// the working directory), the header line of a new file, the CSV layout
// with its separator and quality report, a caller's display name that
// Python's csv module reads back as one field, and the file-format lines.
#include "billing/cdr_lines.h"

#include "../log_capture.h"
#include "../run_command.h"
#include "accounts/caller_texts.h"
#include "cdr_world.h"
#include "core/json.h"

namespace {

// Adds one ready-made leg to the billing world. Each test takes a fresh copy and changes only the
// members it is about, so the expected lines below can be traced back to the values set here.
struct cdr_lines : cdr_world {
    // Connect and duration stay unset, which leaves the connect column empty in the CSV line. The
    // IVR user is stored as an account number, while the line shows that account's name, 300.
    leg_cdr record() const {
        leg_cdr r;
        r.domain = domain;
        r.primary_call_id = str("primary-1");
        r.call_id = str("leg-1");
        r.from = str("\"Alice\" <sip:201@sales>");
        r.to = str("<sip:202@sales>");
        r.direction = str("O");
        r.direction_word = str("out");
        r.call_type = str("extcall");
        r.start = str("1709813000.250");
        r.end = str("1709813109.000");
        r.trunk_name = str("carrier");
        r.local = str("<sip:201@sales>");
        r.remote = str("<sip:202@sales>");
        r.recording_files = {str("a.wav"), str("b.wav")};
        r.cmc = str("77");
        r.source = str("192.0.2.7");
        r.quality_report = str("CallID: x\r\nMOS: 4.2");
        r.ivr_user = str(group, 0);
        return r;
    }
    static std::string file(const char* name) { return text(read_file(str(name), true)); }
};

TEST_F(cdr_lines, file_names_from_the_target_or_the_pattern) {
    // Small and capital letters give the same text, a doubled dollar sign gives one dollar sign,
    // and an unknown letter such as $q gives nothing. Hour 14 is 12:05 UTC read in the zone passed
    // as the third argument.
    const std::pair<const char*, const char*> patterns[] = {
        {"$c/$m/$d.csv", "cdr/sales/20240307.csv"},
        {"$C-$M-$D-$h.txt", "cdr-sales-20240307-14.txt"},
        {"$$x$q.csv", "$x.csv"},
    };
    for (const auto& [pattern, name] : patterns)
        EXPECT_EQ(text(expand_cdr_file_pattern(str(pattern), domain, str("Test/East2"))), name) << pattern;
    struct target_case {
        const char* setting;
        const char* rest;
        const char* file;
    };
    // An empty rest falls back to the pattern. A rest ending in .TXT replaces it, whatever the
    // case of the ending, and a pattern ending in .log gets .csv appended.
    const target_case cases[] = {
        {"$c/$m/$d.csv", "", "cdr/sales/20240307.csv"},
        {"$c/$m/$d.csv", "report", "cdr/sales/20240307.csv"},  // only a text-file name counts
        {"$c/$m/$d.csv", "mine.TXT", "mine.TXT"},
        {"$m/$d.log", "", "sales/20240307.log.csv"},
        {"x", "var/cdr.csv", "var/cdr.csv"},
    };
    for (const target_case& c : cases) {
        setting(setting_cdr_file_name, c.setting);
        deliver_cdr_file_line(record(), str(c.rest));
        EXPECT_NE(file(c.file).find("primary-1"), std::string::npos) << c.rest << " -> " << c.file;
    }
    // A second leg appends its line after the first; the header once.
    deliver_cdr_file_line(record(), str("var/cdr.csv"));
    // The last case of the loop already wrote the header and one line to this file, so three line
    // feeds mean one header and two records. That count needs a file that did not exist before the
    // test, and the quality report switched off, because the report has a line break of its own.
    std::string twice = file("var/cdr.csv");
    EXPECT_EQ(twice.find("domain,"), 0u) << twice;
    EXPECT_EQ(twice.rfind("domain,"), 0u);
    EXPECT_EQ(std::count(twice.begin(), twice.end(), '\n'), 3);
}

TEST_F(cdr_lines, names_outside_the_working_directory_are_refused) {
    // The two arrays are read in pairs. The first three pairs climb out through the name in the
    // target, one of them only after entering a directory; the last two have no name there and
    // fail on an absolute or an empty pattern.
    const char* settings[] = {"$c/$m/$d.csv", "$c/$m/$d.csv", "$c/$m/$d.csv", "/tmp/$m.csv", ""};
    const char* rests[] = {"../x.csv", "a/../../x.csv", "../../etc/x.txt", "", ""};
    for (size_t i = 0; i < std::size(rests); ++i) {
        SCOPED_TRACE(std::string(settings[i]) + " " + rests[i]);
        setting(setting_cdr_file_name, settings[i]);
        log_capture log(log_category::app, 8);
        deliver_cdr_file_line(record(), str(rests[i]));
        EXPECT_NE(log.text().find("CDR URL: File location is not configured properly"), std::string::npos)
            << log.text();
        log_message(log_category::app, 0, "next case");  // not a repeat of the line
    }
    // A log line alone does not prove the refusal, so the disk is checked too, both for the parent
    // directory and for a name with its leading dots dropped.
    EXPECT_FALSE(file_exists(str("../x.csv")));
    EXPECT_FALSE(file_exists(str("x.csv")));
    // The temporary directory is shared with other programs, so a file of this name counts only if
    // it holds this test's record.
    EXPECT_FALSE(file_exists(str("/tmp/sales.csv")) && file("/tmp/sales.csv").find("primary-1") != std::string::npos);
}

TEST_F(cdr_lines, the_csv_layout_with_its_separator_and_quality_report) {
    setting(setting_cdr_field_seperator, ";");
    leg_cdr r = record();
    // A caller with a display name becomes "Alice (201)", one without becomes the bare 202. The
    // recordings share one field, separated by a blank, and the report column stays empty until
    // its setting is on.
    EXPECT_EQ(text(cdr_csv_line(r)),
              "sales;primary-1;leg-1;Alice (201);202;O;extcall;20240307140320;;20240307140509;carrier;"
              "<sip:201@sales>;<sip:202@sales>;a.wav b.wav;77;192.0.2.7;;;300\r\n");
    // The report contains CR LF, so its field has to be quoted or the record would break in two.
    setting(setting_cdr_call_quality_report, "true");
    EXPECT_NE(text(cdr_csv_line(r)).find(";\"CallID: x\r\nMOS: 4.2\";"), std::string::npos);
    r.domain = 0;
    EXPECT_TRUE(cdr_csv_line(r).empty());
    // In a line format $d is the duration, not the date it stands for in a file name. The new file
    // still starts with the full header of nineteen names.
    setting(setting_file_format, "$d|$m");
    r = record();
    // The value 42 differs from the 108.75 seconds between start and end, so the line must take
    // the stored duration.
    r.duration = 42;
    deliver_cdr_file_line(r, str("f.csv"));
    EXPECT_EQ(file("f.csv"),
              "domain;primary_cid;call_id;from;to;dir;type;start;connect;end;trunk;local;remote;recloc;cmc;ipadr;"
              "cqdr;ivr_ext;ivr_user\r\n42|sales\r\n");
}

// A caller's display name with the separator, a quote and a line break
// stays one field of one record.
TEST_F(cdr_lines, a_hostile_display_name_stays_one_field) {
    leg_cdr r = record();
    // Unquoted, the text after the line break would read as a second record whose first field is
    // "sales".
    r.from = str("\"Mallory, \\\"boss\\\"\r\nsales,x\" <sip:666@elsewhere.example>");
    r.connect = str("1709813001.000");
    deliver_cdr_file_line(r, str("h.csv"));
    // An independent reader judges the quoting. Opening the file with an empty newline argument
    // keeps CR LF unchanged for the csv module, and the JSON output carries the fields back
    // intact.
    std::string csv = run_command(
        "python3 -c 'import csv,json,sys; print(json.dumps(list(csv.reader(open(sys.argv[1], newline=\"\")))))' h.csv");
    json_value rows(str(csv.c_str()));
    ASSERT_EQ(rows.items().size(), 2u) << csv << file("h.csv");
    const auto& fields = rows.items()[1].items();
    ASSERT_EQ(fields.size(), 19u) << csv;
    EXPECT_EQ(text(fields[3].string_ref()), text(describe_caller(r.from, domain, str())));
    // Makes sure that the comma and the quote really reached the file; the comparison above would
    // also pass if describe_caller had dropped them.
    EXPECT_NE(text(fields[3].string_ref()).find(", \""), std::string::npos) << csv;
    EXPECT_EQ(text(fields[8].string_ref()), "20240307140321");
}

// A TCP entry: host after its "/", the port, and a format that may hold
// ":"; without one the system's format.
TEST_F(cdr_lines, tcp_entries_name_host_port_and_format) {
    struct tcp_case {
        const char* entry;
        const char* format;
        const char* target;
    };
    // In the first entry everything after the port is the format, including its colon. The second
    // has doubled colons and no format, so the expected text is the default one, which this test
    // does not set.
    const tcp_case cases[] = {
        {"cdr://127.0.0.1:5000:$d:x", "$d:x", "127.0.0.1:5000"},
        {"trunk::localhost::5001", "$w$5g$10c$5d", "localhost:5001"},
    };
    for (const tcp_case& c : cases) {
        // The test starts no server and judges the parsing by the log alone. A new capture for
        // each entry keeps the lines of one from satisfying the checks of the next.
        log_capture log(log_category::soap, 9);
        deliver_cdr_tcp_line(record(), str(c.entry));
        EXPECT_NE(log.text().find(std::string("The cdr format string is ") + c.format), std::string::npos)
            << log.text();
        EXPECT_NE(log.text().find(std::string("SOAP: Send CDR to ") + c.target), std::string::npos) << log.text();
    }
}

}  // namespace
