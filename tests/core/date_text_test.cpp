// Date texts (HTTP dates written and read too) against date(1), date keys,
// zone lists and options as JSON (checked by Python's json module), and the
// device-template values.
#include "core/date_text.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/file.h"
#include "core/format.h"
#include "core/http_date.h"
#include "core/time_zone.h"
#include "peer.h"

namespace {

// The length goes along with the pointer, so the text is not measured by a terminating zero. It
// has to fit an int.
str to_str(const std::string& s) { return str(s.data(), static_cast<int>(s.size())); }

// Gives read_file the one-argument form in which set_time_zone_web_files is handed its reader.
str read_zone_file(const str& name) { return read_file(name, true); }

// Makes the given zones the content of timezones.xml and loads them. The order matters: the file
// and its reader have to be in place before load_time_zones, and the reset comes first because
// tests in one process share the loaded zones. root_attributes is pasted directly behind
// "<timezones", so a caller starts it with a blank, as zone_options does.
void load(const std::string& zones, const std::string& root_attributes = "") {
    write_file(to_str("<timezones" + root_attributes + ">\n" + zones + "</timezones>\n"), str("timezones.xml"));
    set_time_zone_web_files(read_zone_file);
    reset_time_zones_for_test();
    load_time_zones();
}

// Offsets are seconds: 3600 is one hour east, and the same again is added in summer. Weekdays
// count from Sunday = 1, so the rules run from the last Sunday of March to the last Sunday of
// October, and "last" comes back as week 9 in parameter_maps. The description and vendor_code
// elements are there for the tests that read parameters by element name.
const char* berlin =
    "<zone name=\"Europe/Berlin\"><description>Germany</description><vendor_code>7</vendor_code>"
    "<gmt_offset>3600</gmt_offset><dst_offset>3600</dst_offset>"
    "<dst_start_month>3</dst_start_month><dst_start_day_of_week>1</dst_start_day_of_week>"
    "<dst_start_week_of_month>last</dst_start_week_of_month><dst_start_time>2:00</dst_start_time>"
    "<dst_stop_month>10</dst_stop_month><dst_stop_day_of_week>1</dst_stop_day_of_week>"
    "<dst_stop_week_of_month>last</dst_stop_week_of_month><dst_stop_time>3:00</dst_stop_time></zone>\n";

// Newfoundland-like: a negative offset with minutes, second Sunday of March
// to first Sunday of November.
const char* st_johns =
    "<zone name=\"America/St_Johns\"><gmt_offset>-12600</gmt_offset><dst_offset>3600</dst_offset>"
    "<dst_start_month>3</dst_start_month><dst_start_day_of_week>1</dst_start_day_of_week>"
    "<dst_start_week_of_month>2</dst_start_week_of_month><dst_start_time>2:00</dst_start_time>"
    "<dst_stop_month>11</dst_stop_month><dst_stop_day_of_week>1</dst_stop_day_of_week>"
    "<dst_stop_week_of_month>1</dst_stop_week_of_month><dst_stop_time>2:00</dst_stop_time></zone>\n";

// Fixed dates with times that are not whole hours.
const char* fixed =
    "<zone name=\"Fixed\"><gmt_offset>19800</gmt_offset><dst_offset>1800</dst_offset>"
    "<dst_start_month>4</dst_start_month><dst_start_day>15</dst_start_day><dst_start_time>2:30</dst_start_time>"
    "<dst_stop_month>9</dst_stop_month><dst_stop_day>3</dst_stop_day><dst_stop_time>3:45</dst_stop_time></zone>\n";

// Builds a zone without start or stop rules. The name is pasted in as it is, so the caller escapes
// it for XML: Odd&quot;Zone is loaded as Odd"Zone.
std::string zone_with_offset(const char* name, int gmt, int dst = 0) {
    return std::string("<zone name=\"") + name + "\"><gmt_offset>" + std::to_string(gmt) + "</gmt_offset><dst_offset>" +
           std::to_string(dst) + "</dst_offset></zone>\n";
}

// A newline at the very end adds no empty last line, so the result has one entry for each line
// printed. Callers rely on that when they compare sizes and then use the same index in both lists.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// date(1)'s text of every instant, in the given zone and format.
std::vector<std::string> date_of(const std::vector<uint32_t>& times, const char* tz, const char* format) {
    // The leading @ makes date take each number as seconds since 1970. One run handles the whole
    // list in order, so line i of the output belongs to times[i].
    std::string list;
    for (uint32_t t : times) list += "@" + std::to_string(t) + "\n";
    write_peer_file("instants.txt", list);
    int status = 0;
    // LC_ALL=C keeps weekday and month names English on every host. The format stands in single
    // quotes for the shell, so it must not contain one itself.
    std::string out =
        run_command(std::string("LC_ALL=C TZ=") + tz + " date -f instants.txt '+" + format + "'", &status);
    // An ASSERT cannot be used in a function that returns a value. After a failure here the
    // callers' own ASSERT_EQ on the sizes stops the test before it indexes a short list.
    EXPECT_EQ(status, 0) << "date(1) failed";
    return lines(out);
}

std::vector<uint32_t> sample_instants() {
    // Chosen edges: the first seconds of 1970, the end of its first day, the first and last second
    // of 29 February 2000, 29 February 2024, both sides of 2^31, the turn to 2100, 1 March 2100 (a
    // year without a leap day), and the largest 32-bit value.
    std::vector<uint32_t> times = {0u,          1u,          59u,         86399u,      86400u,
                                   784111777u,  951782400u,  951868799u,  1709164800u, 2147483647u,
                                   2147483648u, 4102444799u, 4102444800u, 4107542400u, 4294967295u};
    // The seed is fixed and the standard defines this generator's output, so a failing instant
    // turns up again in the next run.
    std::mt19937 rng(1994);
    for (int i = 0; i < 400; ++i) times.push_back(static_cast<uint32_t>(rng()));
    return times;
}

// Python's json module reads the text as a document: one line per
// expression over it (d), or nothing when it is no valid JSON.
std::vector<std::string> python_json(const str& text, const std::vector<std::string>& expressions) {
    write_peer_file("doc.json", to_std(text));
    std::string script = "import json\nd = json.load(open('doc.json', encoding='utf-8'))\n";
    // Each expression has to print exactly one line, because callers find a result by the index of
    // its expression.
    for (const std::string& e : expressions) script += "print(" + e + ")\n";
    write_peer_file("check.py", script);
    int status = 0;
    // PYTHONIOENCODING makes names such as "W\xC3\xA4hlen" come out as UTF-8 whatever the host's
    // locale is. Error text is dropped, since the exit status already tells of a failure.
    std::string out = run_command("PYTHONIOENCODING=utf-8 python3 check.py 2>/dev/null", &status);
    // An expression that raises an exception also ends the script with an error, and then even the
    // lines printed before it are discarded.
    return status == 0 ? lines(out) : std::vector<std::string>();
}

// The prefix, then "month/day hh:mm" of a current local time.
bool shows_clock(const std::string& text, const std::string& prefix) {
    // The clock shows the moment of the call, so tests can check only its form and not its value.
    if (text.compare(0, prefix.size(), prefix) != 0) return false;
    std::string rest = text.substr(prefix.size());
    int month = 0, day = 0, end = 0;
    char hh[3] = {}, mm[3] = {};
    // %n stores how many characters were read but does not count as a conversion, so a full match
    // returns 4, not 5. Each digit set takes at most two characters, which with the terminator
    // fills hh and mm.
    if (sscanf(rest.c_str(), "%d/%d %2[0-9]:%2[0-9]%n", &month, &day, hh, mm, &end) != 4) return false;
    // Comparing end with the size refuses text after the minutes. The second character of hh and
    // mm must be set, so "3/5 9:07" fails while "3/5 09:07" passes.
    return static_cast<size_t>(end) == rest.size() && month >= 1 && month <= 12 && day >= 1 && day <= 31 &&
           hh[1] != 0 && mm[1] != 0;
}

}  // namespace

// HTTP and mail dates equal date -u for the same instants (all of them: the
// GMT conversion covers every 32-bit time).
TEST(date_text, gmt_dates_equal_date_u) {
    std::vector<uint32_t> times = sample_instants();
    std::vector<std::string> http = date_of(times, "UTC", "%a, %d %b %Y %H:%M:%S GMT");
    std::vector<std::string> mail = date_of(times, "UTC", "%a, %d %b %Y %H:%M:%S -0000");
    // The loop indexes both lists by the position in times, so a missing line has to stop the test
    // here.
    ASSERT_EQ(http.size(), times.size());
    ASSERT_EQ(mail.size(), times.size());
    for (size_t i = 0; i < times.size(); ++i) {
        EXPECT_EQ(to_std(format_http_date(times[i])), http[i]) << times[i];
        EXPECT_EQ(to_std(format_mail_date(times[i])), mail[i]) << times[i];
    }
    EXPECT_EQ(format_http_date(784111777), str("Sun, 06 Nov 1994 08:49:37 GMT"));
    // Times outside the representable range are clamped: a negative one gives the epoch, and 2^40
    // seconds, which lies far beyond the year 9999, gives that year's last second.
    EXPECT_EQ(format_http_date(-5), str("Thu, 01 Jan 1970 00:00:00 GMT"));
    EXPECT_EQ(format_http_date(int64_t{1} << 40), str("Fri, 31 Dec 9999 23:59:59 GMT"));
    EXPECT_EQ(format_mail_date(784111777), str("Sun, 06 Nov 1994 08:49:37 -0000"));
}

// RFC 9110 section 5.6.7: the reader takes the three forms of every instant
// as date(1) writes them (RFC 850 within the 100 years its two-digit year
// names), and the two forms this system wrote before.
TEST(date_text, http_dates_in_every_form_read_back) {
    std::vector<uint32_t> times = sample_instants();
    // In order: the preferred form, the RFC 850 form with its two-digit year, the asctime form
    // whose day is padded with a blank (%e), and the two older forms, the last of which has no
    // weekday and an unpadded day.
    const char* forms[] = {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %e %H:%M:%S %Y",
                           "%a, %d-%b-%Y %H:%M:%S GMT", "%b, %-d %Y %H:%M:%S GMT"};
    const int64_t now = static_cast<int64_t>(time(nullptr));
    for (const char* form : forms) {
        std::vector<std::string> texts = date_of(times, "UTC", form);
        ASSERT_EQ(texts.size(), times.size()) << form;
        // The search is case-sensitive, so %Y does not match and the RFC 850 form alone is
        // restricted.
        const bool two_digit_year = std::string(form).find("%y") != std::string::npos;
        for (size_t i = 0; i < times.size(); ++i) {
            // 31556952 seconds are a mean Gregorian year of 365.2425 days. A limit of 49 years on
            // each side stays a year clear of the point where a two-digit year changes its
            // century. The sums are 64-bit, so the lower limit cannot wrap around.
            if (two_digit_year && (times[i] < now - 49 * 31556952ll || times[i] > now + 49 * 31556952ll)) continue;
            EXPECT_EQ(parse_http_date(texts[i]), std::optional<int64_t>(times[i])) << texts[i];
        }
    }
}

// What is no HTTP date reads as none, and a 304 needs two dates.
TEST(date_text, http_dates_that_do_not_read) {
    // The result is optional because 0 is a valid answer: the epoch reads as 0, while unreadable
    // text reads as nullopt. The calendar is checked as well as the form: 29 February passes in
    // 2000 but not in 1900, and 31 April and hour 24 are refused. The two asctime rows are ten
    // days apart (864000 seconds) and cover a one-digit and a two-digit day.
    const std::pair<const char*, std::optional<int64_t>> cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {" \tSun, 06 Nov 1994 08:49:37 GMT\t ", 784111777},  // the field's white space
        {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
        {"Sun Nov  6 08:49:37 1994", 784111777},
        {"Wed Nov 16 08:49:37 1994", 784975777},
        {"Jan,  1 2027 09:51:58 GMT", 1798797118},  // the old Last-Modified, two blanks
        {"Tue, 29 Feb 2000 00:00:00 GMT", 951782400},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Fri, 31 Dec 9999 23:59:59 GMT", 253402300799},
        {"", std::nullopt},
        {"GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37", std::nullopt},        // no zone
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},    // another zone
        {"Sun, 06 Nov 1994 08:49:37 GMT x", std::nullopt},  // more after it
        {"Sun, 06 nov 1994 08:49:37 GMT", std::nullopt},    // case-sensitive
        {"Sun, 06 Nov 94 08:49:37 GMT", std::nullopt},      // IMF-fixdate has four digits of year
        {"Sun, 31 Apr 1994 08:49:37 GMT", std::nullopt},
        {"Mon, 29 Feb 1900 00:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:60:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 8:49:37 GMT", std::nullopt},
        {"Sun, 00 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 0000 08:49:37 GMT", std::nullopt},
        {"Sund, 06 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun Nov  6 08:49:37 94", std::nullopt},
        {"784111777", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT\r\nX: y", std::nullopt},
    };
    for (const auto& [text, seconds] : cases) EXPECT_EQ(parse_http_date(text), seconds) << text;
    // The old form names no weekday, so the Friday in the result has to be computed from the date.
    EXPECT_EQ(normalized_http_date("Jan,  1 2027 09:51:58 GMT"), str("Fri, 01 Jan 2027 09:51:58 GMT"));
    EXPECT_EQ(normalized_http_date("tomorrow"), str());
    // Each row holds the modification date, the date the client sent, and whether the content
    // counts as unchanged. The dates are compared as instants and not as text, so the forms may
    // differ: 08:49:38 against 08:49:37 is unchanged, 08:49:36 is not.
    const std::tuple<const char*, const char*, bool> since[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 GMT", true},
        {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:38 GMT", true},  // later still counts
        {"Sun, 06 Nov 1994 08:49:37 GMT", "Sun Nov  6 08:49:36 1994", false},
        {"Sun, 06 Nov 1994 08:49:37 GMT", "", false},
        {"", "Sun, 06 Nov 1994 08:49:37 GMT", false},
        {"Sun, 06 Nov 1994 08:49:37 GMT", "yesterday", false},
    };
    for (const auto& [modified, if_since, unchanged] : since)
        EXPECT_EQ(unmodified_since(modified, if_since), unchanged) << modified << " / " << if_since;
}

// Local texts in a zone of the file equal date(1) in the host's zone of that
// name, within the years its rules hold.
TEST(date_text, local_texts_equal_date) {
    load(berlin);
    std::vector<uint32_t> times;
    std::mt19937 rng(7);
    // The range starts on 1 January 1996, the year from which summer time in Berlin ends in
    // October as the loaded rule says, and stops late in 2098. The largest sum is 4070454399,
    // which still fits 32 bits.
    for (int i = 0; i < 400; ++i) times.push_back(820454400u + static_cast<uint32_t>(rng() % 3250000000u));
    // %w is put last so that the loop can renumber the weekday by replacing the final character
    // alone.
    std::vector<std::string> full = date_of(times, "Europe/Berlin", "%Y %m %d %H:%M:%S %w");
    std::vector<std::string> key = date_of(times, "Europe/Berlin", "%Y%m%d");
    ASSERT_EQ(full.size(), times.size());
    for (size_t i = 0; i < times.size(); ++i) {
        // date's %w counts from Sunday = 0; the day number from Sunday = 1.
        std::string expected = full[i].substr(0, full[i].size() - 1) + std::to_string(full[i].back() - '0' + 1);
        EXPECT_EQ(to_std(format_local_time(times[i], str("Europe/Berlin"))), expected) << times[i];
        EXPECT_EQ(to_std(format_local_date(times[i], str("Europe/Berlin"))), key[i]) << times[i];
    }
}

// Numbers out of range still give a name: a weekday below 1 or above 7 becomes Sunday, and a month
// below 1 or above 12 becomes December.
TEST(date_text, names) {
    const char* days[] = {"Sun", "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    for (int d = 0; d <= 8; ++d) EXPECT_EQ(weekday_name(d), str(days[d])) << d;
    EXPECT_EQ(weekday_name(-3), str("Sun"));
    const char* months[] = {"Dec", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec", "Dec"};
    for (int m = 0; m <= 13; ++m) EXPECT_EQ(month_name(m), str(months[m])) << m;
}

// Keys have the form yyyymmdd. The rows step across month and year ends and across the end of
// February in leap years (2000, 2024) and common ones (1900, 2023, 2100). A key without a day
// counts as day 0, so "202403" goes back to 20240229 and forward to 20240301.
TEST(date_text, date_keys) {
    struct {
        const char* key;
        const char* previous;
        const char* next;
    } cases[] = {
        {"20240301", "20240229", "20240302"},
        {"20000301", "20000229", "20000302"},
        {"20230301", "20230228", "20230302"},
        {"20240101", "20231231", "20240102"},
        {"20231231", "20231230", "20240101"},
        {"21000228", "21000227", "21000301"},
        {"20240228", "20240227", "20240229"},
        {"19000301", "19000228", "19000302"},
        {"20240430", "20240429", "20240501"},
        // Not eight digits: what the fixed positions hold, missing parts 0.
        {"2024", "20231231", "20240001"},
        {"202403", "20240229", "20240301"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(previous_date(str(c.key)), str(c.previous)) << c.key;
        EXPECT_EQ(next_date(str(c.key)), str(c.next)) << c.key;
    }
    // With year, month and day all 0 only the day moves, and the result is still padded to eight
    // digits.
    EXPECT_EQ(next_date(str()), str("00000001"));
}

namespace {
// An empty result means that there is no translation. The two dictionaries are asked differently:
// get_timezone_list looks in "timezones" with the zone name in capitals, while the options look in
// the file named by the dict attribute with the name as written.
str translate(const str& file, const str& key, const str& language) {
    if (language == "de" && file == "timezones" && key == "EUROPE/BERLIN") return str("Mitteleuropa");
    if (language == "de" && file == "zones" && key == "Europe/Berlin") return str("Berlin \"Mitte\"");
    if (language == "de" && file == "zones" && key == "Choose") return str("W\xC3\xA4hlen");
    return str();
}
// Cuts at the last dot, so the attribute value "zones.xml" leads to the dictionary "zones"; a name
// without a dot is returned whole.
str stem(const str& name) {
    int dot = name.find_last(str("."));
    return dot < 0 ? name : name.left(dot);
}
// Reports each setting as absent, which makes the options take the current zone from session_value
// instead.
bool no_setting(const str&, str&) { return false; }
bool timezone_setting(const str& name, str& value) {
    if (name != "timezone") return false;
    value = str("Europe/Berlin");
    return true;
}
// Does not touch the session, so the tests can pass a null pointer for it.
str session_value(const http_session*, const str& reference) {
    return reference == "extensions:tz" ? str("Odd\"Zone") : str();
}
}  // namespace

TEST(date_text, zone_list) {
    load(std::string(berlin) + zone_with_offset("a/lower", 0) + zone_with_offset("Odd&quot;Zone", 0) +
         "<zone name=\"Z&lt;ulu\"><description>Z \"d\" &amp; \\</description></zone>\n");
    // GMT is listed although the file does not define it. The order is by byte value, which puts
    // "a/lower" behind all names that start with a capital. Without a language the list holds
    // plain names.
    EXPECT_EQ(get_timezone_list(str()), str("[\"Europe/Berlin\",\"GMT\",\"Odd\\\"Zone\",\"Z<ulu\",\"a/lower\"]"));
    set_time_zone_web_pages(translate, stem, session_value);
    str list = get_timezone_list(str("de"));
    // With a language each zone becomes an object of its own. Its text is the translation if there
    // is one, as for Berlin, otherwise the description, as for Z<ulu, otherwise empty. Quotes and
    // backslashes are escaped in names and texts alike.
    EXPECT_EQ(list, str("[{\"Europe/Berlin\":\"Mitteleuropa\"},{\"GMT\":\"\"},{\"Odd\\\"Zone\":\"\"},"
                        "{\"Z<ulu\":\"Z \\\"d\\\" & \\\\\"},{\"a/lower\":\"\"}]"));
    EXPECT_EQ(python_json(list, {"len(d)"}), std::vector<std::string>{"5"});
}

TEST(date_text, zone_options) {
    load(std::string(berlin) + zone_with_offset("Odd&quot;Zone", 0), " dict=\"zones.xml\"");
    set_time_zone_web_pages(translate, stem, session_value);
    // The current value from a system setting.
    set_time_zone_settings(timezone_setting, nullptr);
    str options = get_json_timezone_options(nullptr, str("timezone"), str("Choose"), str("de"));
    // The options come as objects joined by commas without an enclosing array, so the test adds
    // the brackets before Python can parse them.
    std::vector<std::string> read = python_json(
        str("[%s]", format_arg_str(options)),
        {"[(o['value'], o['selected']) for o in d]", "d[0]['name']", "d[1]['name']", "d[2]['name']", "d[3]['name']"});
    ASSERT_EQ(read.size(), 5u) << to_std(options);
    EXPECT_EQ(read[0], "[('', False), ('Europe/Berlin', True), ('GMT', False), ('Odd\"Zone', False)]");
    EXPECT_EQ(read[1], "W\xC3\xA4hlen");
    EXPECT_TRUE(shows_clock(read[2], "Berlin \"Mitte\" - ")) << read[2];
    // Untranslated zones show their names.
    EXPECT_TRUE(shows_clock(read[3], "GMT - ")) << read[3];
    EXPECT_TRUE(shows_clock(read[4], "Odd\"Zone - ")) << read[4];
    // Compared as text because a JSON parser would not notice the blank after the brace of the
    // second object. The comparison stops before the first zone's name, which contains the current
    // time.
    std::string head = "{\"name\":\"W\xC3\xA4hlen\",\"value\":\"\",\"selected\":false},{ \"name\":";
    EXPECT_EQ(to_std(options).substr(0, head.size()), head);

    // The current value from the session's table value; the empty choice is
    // selected exactly when its label is empty.
    set_time_zone_settings(no_setting, nullptr);
    options = get_json_timezone_options(nullptr, str("extensions:tz"), str(), str("de"));
    EXPECT_EQ(python_json(str("[%s]", format_arg_str(options)), {"[o['selected'] for o in d]"}),
              std::vector<std::string>{"[True, False, False, True]"});
}

namespace {
// Stands in for the lookup of the address under which a device reaches this host. Brackets matter
// for IPv6 alone, and an unknown device gets an empty text.
str own_address(const str& device, bool brackets) {
    if (device == "10.0.0.7") return str("10.0.0.1");
    if (device == "fd00::7") return brackets ? str("[fd00::1]") : str("fd00::1");
    return str();
}
// Shared by the tests below and read at the time of each lookup, so every test sets it before
// asking for a server.
str ntp_port;
// An empty ip_ntp_port is still reported as present, which lets the tests tell an empty port from
// a missing setting.
bool ntp_settings(const str& name, str& value) {
    if (name == "ip_ntp_port") {
        value = ntp_port;
        return true;
    }
    if (name == "ntp_host") {
        value = str("pool.ntp.example");
        return true;
    }
    return false;
}
}  // namespace

// The standard port 123 is left out of the result. Another port is appended, and an IPv6 address
// then needs brackets to keep its colons apart from the port's. An empty or non-numeric port
// selects the configured ntp_host instead. A device without a matching own address gets an empty
// server, not ntp_host.
TEST(date_text, ntp_server) {
    set_time_zone_settings(ntp_settings, own_address);
    struct {
        const char* port;
        const char* device;
        const char* server;
    } cases[] = {
        {"123", "10.0.0.7", "10.0.0.1"},
        {"123", "fd00::7", "fd00::1"},
        {"1123", "10.0.0.7", "10.0.0.1:1123"},
        {"1123", "fd00::7", "[fd00::1]:1123"},
        {"", "10.0.0.7", "pool.ntp.example"},
        {"12a", "10.0.0.7", "pool.ntp.example"},
        {"123", "192.0.2.1", ""},
    };
    for (const auto& c : cases) {
        ntp_port = str(c.port);
        EXPECT_EQ(ntp_server_for(str(c.device)), str(c.server)) << c.port << " " << c.device;
    }
}

// The values of the provisioning templates' "timezone" tag.
TEST(date_text, device_parameters) {
    // Besides the rule-based zones these cover no offset, a quarter-hour one (20700 seconds are
    // 5:45), and half an hour on either side of GMT, where the hour part alone is 0 and cannot
    // carry a sign. "europe/berlin" is a second zone whose name differs from the first in case
    // only.
    load(std::string(berlin) + st_johns + fixed + zone_with_offset("Zero", 0) + zone_with_offset("Kathmandu", 20700) +
         zone_with_offset("Half", 1800) + zone_with_offset("europe/berlin", 3600) + zone_with_offset("Minus", -1800));
    set_time_zone_settings(ntp_settings, own_address);
    set_time_zone_web_files(read_zone_file);
    ntp_port = str("123");
    // Parameter names ignore case. For -12600 seconds, gmt-hourminute divides toward zero and
    // signs both parts, giving -3:-30, while utc-string writes one sign, UTC-3:30. "gmt-hour 12"
    // adds the whole hours to 12: Berlin gives 13, St_Johns 12 - 3 = 9. The week "last" is written
    // as 9 in dst-stop-week, -1 in dst-spa and 05 in dst-tuvo. dst-spa counts the saving in whole
    // hours, so Fixed with 1800 seconds shows save=0.
    struct {
        const char* zone;
        const char* parameter;
        const char* value;
    } cases[] = {
        {"Europe/Berlin", "ntp-adr", "10.0.0.1"},
        {"Europe/Berlin", "gmt-offset", "3600"},
        {"Europe/Berlin", "GMT-OFFSET4", "4"},
        {"Europe/Berlin", "gmt-offsetm", "60"},
        {"Europe/Berlin", "gmt-hourminute", "1:00"},
        {"America/St_Johns", "gmt-hourminute", "-3:-30"},
        {"Minus", "gmt-hourminute", "0:-30"},
        {"Zero", "utc-string", "UTC"},
        {"Europe/Berlin", "utc-string", "UTC+1"},
        {"America/St_Johns", "utc-string", "UTC-3:30"},
        {"Fixed", "utc-string", "UTC+5:30"},
        {"Europe/Berlin", "dst-fixed", "0"},
        {"Fixed", "dst-fixed", "1"},
        {"Europe/Berlin", "dst-enabled", "1"},
        {"Zero", "dst-enabled", "0"},
        {"Europe/Berlin", "dst-offset", "3600"},
        {"Fixed", "dst-offsetm", "30"},
        {"Europe/Berlin", "dst-start-month", "3"},
        {"Europe/Berlin", "dst-start-day", ""},
        {"Fixed", "dst-start-day", "15"},
        {"Europe/Berlin", "dst-start-day0", "0"},
        {"Fixed", "dst-stop-dayp", "15"},
        {"Fixed", "dst-start-dayp", ""},
        {"Europe/Berlin", "dst-start-dayp", ""},
        {"Europe/Berlin", "dst-start-hour", "2"},
        {"Europe/Berlin", "dst-stop-secs", "10800"},
        {"Europe/Berlin", "dst-stop-mins", "180"},
        {"Fixed", "dst-start-time", "02:30"},
        {"Fixed", "dst-stop-time", "03:45"},
        {"Europe/Berlin", "dst-start-wday", "1"},
        {"Europe/Berlin", "dst-start-wday0", "0"},
        {"Europe/Berlin", "dst-start-last", "1"},
        {"America/St_Johns", "dst-start-last", "0"},
        {"Europe/Berlin", "dst-stop-week", "9"},
        {"America/St_Johns", "dst-stop-week", "1"},
        {"Europe/Berlin", "dst-tuvo", "3600 03.05.07 02:00:00 10.05.07 03:00:00"},
        {"America/St_Johns", "dst-zelbo", "3600 03.02.07 02:00:00 11.01.07 02:00:00"},
        {"Fixed", "dst-tuvo", "1800 15.04 02:30:00 03.09 03:45:00"},
        {"Zero", "dst-tuvo", ""},
        {"Europe/Berlin", "zone-spa", "GMT+01:00"},
        {"America/St_Johns", "zone-spa", "GMT-03:30"},
        {"Europe/Berlin", "dst-spa", "start=3/-1/7/2:0;end=10/-1/7/3:0;save=1"},
        {"America/St_Johns", "dst-spa", "start=3/2/7/2:0;end=11/1/7/2:0;save=1"},
        {"Fixed", "dst-spa", "start=4/15/0/2:30;end=9/3/0/3:45;save=0"},
        {"Zero", "dst-spa", ""},
        {"Europe/Berlin", "dst-yealink-time-zone", "+1"},
        {"America/St_Johns", "dst-yealink-time-zone", "-3:30"},
        {"Fixed", "dst-yealink-time-zone", "+5:30"},
        {"Zero", "dst-yealink-time-zone", "0"},
        {"Europe/Berlin", "dst-yealink-time-type", "1"},
        {"Fixed", "dst-yealink-time-type", "0"},
        {"Europe/Berlin", "dst-yealink-start-time", "3/9/7/2"},
        {"America/St_Johns", "dst-yealink-stop-time", "11/1/7/2"},
        {"Fixed", "dst-yealink-start-time", "4/15/2"},
        {"Fixed", "dst-yealink-stop-time", "9/3/3"},
        {"Europe/Berlin", "dst-yealink-offset", "60"},
        {"Europe/Berlin", "dst-enable", "1"},
        {"Europe/Berlin", "dst-enable On Off", "On"},
        {"Zero", "dst-enable On Off", "Off"},
        {"Zero", "dst-enable On", "0"},
        {"Europe/Berlin", "gmt-hour 12", "13"},
        {"America/St_Johns", "gmt-hour 12", "9"},
        {"Kathmandu", "gmt-hour-m3", "24"},
        {"Half", "gmt-hour-m3", "15"},
        {"America/St_Johns", "gmt-hour-m3", "8"},
        {"Europe/Berlin", "gmt-hour-m3", "16"},
        {"europe/berlin", "enum UTC Europe/Berlin=MEZ America/New_York=EST", "MEZ"},
        {"Europe/Berlin", "enum UTC EUROPE/BERLIN=Mittel+Europa", "Mittel Europa"},
        {"America/St_Johns", "enum UTC Europe/Berlin=MEZ America/New_York=EST", "UTC"},
        {"Europe/Berlin", "description", "Germany"},
        {"Europe/Berlin", "VENDOR_CODE", "7"},
        {"Europe/Berlin", "no-such-thing", ""},
        {"Asia/Tokyo", "gmt-offset", ""},
    };
    // Words after a parameter name are its arguments. "dst-enable" needs both words to replace 1
    // and 0, so with "On" alone Zero still gives 0. "enum" starts with the default, followed by
    // name=value pairs: zone names match without regard to case, and a plus sign in a value
    // becomes a blank. A name that is no built-in parameter is looked up among the zone's own
    // elements, as description and VENDOR_CODE are. An unknown parameter or zone gives an empty
    // text.
    for (const auto& c : cases)
        EXPECT_EQ(get_parameter(str(c.zone), str(c.parameter), str("10.0.0.7")), str(c.value))
            << c.zone << " / " << c.parameter;
    // The default of "enum" applies to a known zone without a pair of its own; for an unknown zone
    // the result is empty, not UTC.
    EXPECT_EQ(get_parameter(str("Asia/Tokyo"), str("enum UTC"), str("10.0.0.7")), str());
}

TEST(date_text, parameter_maps) {
    load(berlin);
    set_time_zone_settings(ntp_settings, own_address);
    // An earlier test may have left a port behind. The empty one makes the server entry the
    // configured ntp_host.
    ntp_port = str("");
    // Both maps start with an entry of their own, to show which of them is cleared and which is
    // only added to.
    std::map<str, str> texts{{str("old"), str("x")}};
    std::map<str, int32_t> numbers{{str("kept"), 5}};
    // An unknown zone leaves both maps as they were.
    get_parameters(str("Asia/Tokyo"), str("10.0.0.7"), texts, numbers);
    EXPECT_EQ(texts.size(), 1u);
    EXPECT_EQ(numbers.size(), 1u);
    // For a known zone the text map is replaced, so "old" disappears, while the numbers are merged
    // and "kept" stays.
    get_parameters(str("Europe/Berlin"), str("10.0.0.7"), texts, numbers);
    std::map<str, str> expected_texts{
        {str("description"), str("Germany")}, {str("vendor_code"), str("7")}, {str("server"), str("pool.ntp.example")}};
    EXPECT_EQ(texts, expected_texts);
    // Times become seconds after midnight, so 2:00 is 7200. Elements that the zone lacks are
    // present with 0, as both day entries are.
    std::map<str, int32_t> expected_numbers{
        {str("kept"), 5},
        {str("gmt-offset"), 3600},
        {str("dst-offset"), 3600},
        {str("start-month"), 3},
        {str("start-day"), 0},
        {str("start-day-of-week"), 1},
        {str("start-week-of-month"), 9},
        {str("start-time"), 7200},
        {str("stop-month"), 10},
        {str("stop-day"), 0},
        {str("stop-day-of-week"), 1},
        {str("stop-week-of-month"), 9},
        {str("stop-time"), 10800},
    };
    EXPECT_EQ(numbers, expected_numbers);
}
