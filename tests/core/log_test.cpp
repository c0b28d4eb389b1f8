// The logging service on one thread: thresholds, repeat folding, the
// in-memory logs, the logging window, the log files and the write queue.
#include "core/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/file.h"
#include "core/format.h"
#include "core/setting_list.h"
#include "tests/hand_clock.h"
#include "tests/test_util.h"

namespace {

// Logging on, every threshold at 5, the global log keeping everything.
void start_logging() {
    // The file names and line stamps checked below hold local dates, while utc_ms builds its times
    // in UTC. Setting the zone to UTC makes the two agree on any machine, and tzset makes the C
    // library take up the new value.
    setenv("TZ", "UTC", 1);
    tzset();
    logging_active = true;
    // Thresholds are given as text, which set_log_level parses itself; the loop runs over the
    // numeric values because the categories are numbered from 0.
    for (int c = 0; c < log_category_count; ++c) set_log_level(static_cast<log_category>(c), str("5"));
    // A length of -1 sets no limit on the entries kept, so no case loses lines unless it sets a
    // limit itself.
    set_log_length(-1);
}

// The threshold is tested first, so a message that does not pass never reaches the log. The domain
// is fixed at 0; cases that need another domain, or that must get past the test, call
// log_add_message_global directly.
void add(const char* message, int level = 5, log_category c = log_category::general, const char* att = "") {
    if (log_enabled(c, level)) log_add_message_global(c, level, 0, str(message), str(att));
}

// The texts are copied out under log_lock, so the expectations run on a private copy after the
// lock is released. A caller must not hold the lock already when it calls this.
std::vector<std::string> global_texts() {
    std::vector<std::string> out;
    log_lock.lock("test", 1);
    for (const log_entry& e : global_log().entries) out.push_back(text(e.text));
    log_lock.unlock("test", 2);
    return out;
}

// Splits at '\n' alone, so a '\r' stays at the end of its line. "a\nb\n" gives "a" and "b": after
// the second piece i is 4, the size, and the loop ends without an empty last line.
std::vector<std::string> lines_of(const str& file) {
    std::vector<std::string> out;
    std::string all = text(read_file(file, true));
    size_t i = 0;
    while (i < all.size()) {
        size_t j = all.find('\n', i);
        // A last line without a newline still counts; i then becomes size + 1, which ends the
        // loop.
        if (j == std::string::npos) j = all.size();
        out.push_back(all.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// The text of a file line after "[level] YYYYMMDDhhmmss: ".
std::string after_stamp(const std::string& line) {
    // The first ": " is the one that closes the stamp, so a message with a colon of its own, such
    // as the one about dropped lines, comes back whole. A line without ": " is returned unchanged.
    size_t p = line.find(": ");
    return p == std::string::npos ? line : line.substr(p + 2);
}

// Milliseconds since the epoch for a UTC date. tm counts years from 1900 and months from 0, so
// 2024 and 3 are stored as 124 and 2. timegm ignores the local zone, unlike mktime.
uint64_t utc_ms(int year, int month, int day, int hour, int minute, int second) {
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return static_cast<uint64_t>(timegm(&t)) * 1000;
}

}  // namespace

// start_logging is not used here: it would raise every threshold to 5 and hide the starting values
// this case looks at.
TEST(log, thresholds_and_category_15) {
    EXPECT_FALSE(log_enabled(log_category::general, 0));  // not active yet
    logging_active = true;
    // Thresholds start at 0: level 0 passes, level 1 does not.
    EXPECT_TRUE(log_enabled(log_category::general, 0));
    EXPECT_FALSE(log_enabled(log_category::general, 1));
    // This category passes at level 9 with no threshold raised for it; only logging_active holds
    // it back, as the last line of the case shows.
    EXPECT_TRUE(log_enabled(log_category::packets, 9));
    // A blank before the number is accepted: " 7" is read as 7, so level 7 passes and 8 does not.
    set_log_level(log_category::sip, str(" 7"));
    EXPECT_TRUE(log_enabled(log_category::sip, 7));
    EXPECT_FALSE(log_enabled(log_category::sip, 8));
    // The word "TRUE" stands for 5, while "yes" is not such a word and reads as 0. A negative
    // number is stored as it is, not raised to 0.
    set_log_level(log_category::sip, str("TRUE"));
    EXPECT_EQ(get_log_level(log_category::sip), 5);
    set_log_level(log_category::sip, str("yes"));
    EXPECT_EQ(get_log_level(log_category::sip), 0);
    set_log_level(log_category::sip, str("-2"));
    EXPECT_EQ(get_log_level(log_category::sip), -2);
    // Level 0 would pass even a threshold of 0, so a refusal here shows that the category number
    // itself is turned down, at both ends of the range.
    EXPECT_FALSE(log_enabled(static_cast<log_category>(24), 0));
    EXPECT_FALSE(log_enabled(static_cast<log_category>(-1), 0));
    set_log_level(static_cast<log_category>(24), str("5"));  // ignored
    EXPECT_EQ(get_log_level(static_cast<log_category>(24)), 0);
    logging_active = false;
    EXPECT_FALSE(log_enabled(log_category::packets, 0));
}

// The one logging function: a level that does not pass formats nothing and
// leaves the format-argument table as it found it; a passing level formats;
// a text without arguments is no format; the lazy form builds its text only
// for a passing level.
TEST(log, log_message_tests_the_level_before_formatting) {
    start_logging();
    set_log_level(log_category::sip, str("4"));
    // The formatting arguments take slots in a shared table. The same counter before and after
    // shows that neither the dropped nor the kept line leaves a slot taken.
    int free_slot = format_slot_counter();
    str long_text('x', 500);
    log_message(log_category::sip, 5, "dropped %s %d", format_arg_str(long_text), format_arg_int(7));
    EXPECT_EQ(format_slot_counter(), free_slot);
    log_message(log_category::sip, 4, "kept %s %d", format_arg_str(str("a")), format_arg_int(7));
    EXPECT_EQ(format_slot_counter(), free_slot);
    // With no argument behind it, "%s" is plain text and must come out unchanged.
    log_message(log_category::sip, 4, "literal 100%s");
    log_message(log_category::sip, 4, str("a built text"));
    log_message(log_category::sip, 5, str("not kept"));
    int built = 0;
    log_message_lazy(log_category::sip, 5, [&] {
        ++built;
        return str("lazy, not kept");
    });
    EXPECT_EQ(built, 0);
    // Level 3 passes the threshold of 4, so the builder runs, and exactly once. It raises built
    // before formatting, hence "lazy 1".
    log_message_lazy(log_category::sip, 3, [&] {
        ++built;
        return str("lazy %d", format_arg_int(built));
    });
    EXPECT_EQ(built, 1);
    EXPECT_EQ(global_texts(), (std::vector<std::string>{"kept a 7", "literal 100%s", "a built text", "lazy 1"}));
    // With logging off, even level 0 must not run the builder, so built stays at 1.
    logging_active = false;
    log_message_lazy(log_category::sip, 0, [&] {
        ++built;
        return str();
    });
    EXPECT_EQ(built, 1);
}

// The domain form: a line goes to the global log (with its domain) and to
// the domain's log, each where its own threshold lets it pass, formatted
// once; when neither takes it, nothing is formatted.
TEST(log, log_domain_message_goes_where_each_threshold_passes) {
    start_logging();
    set_log_level(log_category::media, str("5"));
    // Global threshold 5 and domain threshold 8 give the three cases: level 9 passes neither,
    // level 7 only the domain's, level 5 both.
    set_domain_log_level(4, log_category::media, str("8"));
    set_domain_log_length(4, -1);
    int free_slot = format_slot_counter();
    log_domain_message(log_category::media, 9, 4, "nowhere %d", format_arg_int(1));
    EXPECT_EQ(format_slot_counter(), free_slot);
    log_domain_message(log_category::media, 7, 4, "domain only %d", format_arg_int(2));
    log_domain_message(log_category::media, 5, 4, "both %d", format_arg_int(3));
    // Domain 0 stands for no domain: the line appears in the global log and not in that of domain
    // 4.
    log_domain_message(log_category::media, 5, 0, "global only");
    EXPECT_EQ(format_slot_counter(), free_slot);
    int built = 0;
    log_domain_message_lazy(log_category::media, 9, 4, [&] {
        ++built;
        return str();
    });
    EXPECT_EQ(built, 0);
    EXPECT_EQ(global_texts(), (std::vector<std::string>{"both 3", "global only"}));
    log_lock.lock("test", 1);
    std::vector<std::string> d;
    for (const log_entry& e : domain_log(4).entries) d.push_back(text(e.text));
    // "domain only 2" never entered the global log, so its first entry is "both 3", which carries
    // the domain it was logged for.
    EXPECT_EQ(global_log().entries.front().domain, 4);
    log_lock.unlock("test", 2);
    EXPECT_EQ(d, (std::vector<std::string>{"domain only 2", "both 3"}));
    // Drops the domain's log and thresholds, so that they do not carry over into a later case in
    // the same process.
    log_delete_domain(4);
    logging_active = false;
}

TEST(log, category_names_and_settings) {
    EXPECT_EQ(text(log_category_name(0)), "GENERAL");
    EXPECT_EQ(text(log_category_name(6)), "REGISTER");
    EXPECT_EQ(text(log_category_name(10)), "PROV");
    EXPECT_EQ(text(log_category_name(22)), "CRM");
    EXPECT_EQ(text(log_category_name(23)), "");
    // Numbers outside the range, above or below, fall back to the first name instead of reading
    // past the table.
    EXPECT_EQ(text(log_category_name(24)), "GENERAL");
    EXPECT_EQ(text(log_category_name(-1)), "GENERAL");
    EXPECT_EQ(log_category_of_setting(setting_log_event_general), 0);
    EXPECT_EQ(log_category_of_setting(setting_log_event_ldap), 14);    // LDAP
    EXPECT_EQ(log_category_of_setting(setting_log_event_config), 16);  // CONFIG
    EXPECT_EQ(log_category_of_setting(setting_log_event_rps), 23);
    EXPECT_EQ(log_category_of_setting(setting_log_event_crm), 22);
    // -1 marks a setting that is not the threshold of a category, even when it has to do with
    // logging.
    EXPECT_EQ(log_category_of_setting(setting_log_sip_routing), -1);
    EXPECT_EQ(log_category_of_setting(setting_key_log_file), -1);
}

TEST(log, five_repeats_fold_into_one_line) {
    start_logging();
    // The first "same" is stored at once and the other four are only counted. "other" differs, so
    // it first writes the waiting repeat line, whose count of 5 includes the stored message.
    for (int i = 0; i < 5; ++i) add("same");
    add("other");
    EXPECT_EQ(global_texts(), (std::vector<std::string>{"same", "Last message repeated 5 times", "other"}));
    // Between lock and unlock the checks are EXPECT, not ASSERT: a failed ASSERT returns from the
    // test at once and would leave log_lock held.
    log_lock.lock("test", 1);
    const log_entry& repeat = global_log().entries[1];
    EXPECT_EQ(repeat.level, 5);
    EXPECT_EQ(repeat.category, 0);
    EXPECT_TRUE(repeat.attachment.empty());
    log_lock.unlock("test", 2);
}

// A cleared log starts anew: its first message is stored even when it
// repeats the last one before the clear, for the global and a domain log.
TEST(log, a_cleared_log_stores_a_repeat_of_the_last_message) {
    start_logging();
    add("same");
    add("same");
    // The clear must also forget the last message. Otherwise the third "same" would only raise the
    // repeat count and the cleared log would stay empty.
    clear_log();
    add("same");
    EXPECT_EQ(global_texts(), (std::vector<std::string>{"same"}));
    set_domain_log_level(7, log_category::sip, str("5"));
    set_domain_log_length(7, -1);
    log_add_message_domain(log_category::sip, 5, 7, str("domain line"), str());
    // Given a domain, clear_log empties that domain's log; without an argument it empties the
    // global one.
    clear_log(7);
    log_add_message_domain(log_category::sip, 5, 7, str("domain line"), str());
    log_lock.lock("test", 1);
    EXPECT_EQ(domain_log(7).entries.size(), 1u);
    log_lock.unlock("test", 2);
    log_delete_domain(7);
}

TEST(log, repeats_need_every_field_equal) {
    start_logging();
    add("m", 5);
    add("m", 4);                                                          // other level
    add("m", 4, log_category::sip);                                       // other category
    add("m", 4, log_category::sip, "a");                                  // other attachment
    add("m", 4, log_category::sip, "a");                                  // a repeat
    // The text, level, category and attachment match the message before; the domain alone differs.
    // That is enough to end the run, so the repeat line for 2 comes first and "m" is stored again,
    // making six entries.
    log_add_message_global(log_category::sip, 4, 7, str("m"), str("a"));  // other domain
    EXPECT_EQ(global_texts(), (std::vector<std::string>{"m", "m", "m", "m", "Last message repeated 2 times", "m"}));
    // An empty text is never stored and never counts as a repeat; it only
    // flushes a pending repeat line.
    log_add_message_global(log_category::sip, 4, 7, str(), str());
    // Equal to the last stored "m" in spite of the empty text between them, so it is counted as a
    // repeat. The next empty text writes the repeat line, and the one after finds nothing waiting:
    // 6 + 1 = 7 entries.
    log_add_message_global(log_category::sip, 4, 7, str("m"), str("a"));
    log_add_message_global(log_category::sip, 4, 7, str(), str());
    log_add_message_global(log_category::sip, 4, 7, str(), str());
    std::vector<std::string> texts = global_texts();
    // ASSERT stops the case here on a wrong count, so back() is not called on an empty list.
    ASSERT_EQ(texts.size(), 7u);
    EXPECT_EQ(texts.back(), "Last message repeated 2 times");
}

TEST(log, entry_limit) {
    start_logging();
    set_log_length(3);
    // Each text is different, so none is folded into a repeat line. With a limit of 3 the oldest
    // entries go first, leaving 7, 8 and 9 of 0 to 9.
    for (int i = 0; i < 10; ++i) add(std::to_string(i).c_str());
    EXPECT_EQ(global_texts(), (std::vector<std::string>{"7", "8", "9"}));
    // A limit of 0 keeps nothing: the new message is not held and the three older ones are gone
    // too.
    set_log_length(0);
    add("gone");
    EXPECT_TRUE(global_texts().empty());
    clear_log();
    set_log_length(-1);
    for (int i = 0; i < 10; ++i) add(std::to_string(i).c_str());
    EXPECT_EQ(global_texts().size(), 10u);
    clear_log();
    EXPECT_TRUE(global_texts().empty());
}

TEST(log, domain_logs_are_separate) {
    start_logging();
    // Level 0 passes a threshold of 0, so the refusal comes from the missing log and not from the
    // level.
    EXPECT_FALSE(log_enabled_domain(log_category::sip, 0, 4));  // no buffer yet
    EXPECT_EQ(effective_log_level(log_category::sip, 4), 5);
    set_domain_log_level(4, log_category::sip, str("8"));
    set_domain_log_length(4, -1);
    EXPECT_TRUE(log_enabled_domain(log_category::sip, 8, 4));
    EXPECT_FALSE(log_enabled_domain(log_category::sip, 9, 4));
    EXPECT_FALSE(log_enabled_domain(log_category::media, 1, 4));  // global thresholds play no part
    EXPECT_TRUE(log_enabled_domain(log_category::packets, 9, 4));
    // The effective level is the higher of the global and the domain threshold, so a caller can
    // tell whether either log would take a line: 5 and 8 give 8 for sip, 5 and 0 give 5 for media.
    EXPECT_EQ(effective_log_level(log_category::sip, 4), 8);
    EXPECT_EQ(effective_log_level(log_category::media, 4), 5);
    EXPECT_EQ(effective_log_level(static_cast<log_category>(30), 4), 0);

    // Stored once in each log, with separate repeat states.
    for (int i = 0; i < 2; ++i) {
        // Both logs get the same text in turn. If they shared one repeat state, the domain's first
        // "both" would count as a repeat of the global one and not be stored.
        log_add_message_global(log_category::sip, 5, 4, str("both"), str());
        log_add_message_domain(log_category::sip, 5, 4, str("both"), str());
    }
    log_add_message_domain(log_category::sip, 5, 4, str("next"), str());
    // Nothing different has followed in the global log, so its repeat line is still waiting. In
    // the domain's log "next" has already brought it out.
    EXPECT_EQ(global_texts(), std::vector<std::string>{"both"});
    log_lock.lock("test", 1);
    std::vector<std::string> d;
    for (const log_entry& e : domain_log(4).entries) d.push_back(text(e.text));
    log_lock.unlock("test", 2);
    EXPECT_EQ(d, (std::vector<std::string>{"both", "Last message repeated 2 times", "next"}));

    clear_log(4);
    log_lock.lock("test", 3);
    EXPECT_TRUE(domain_log(4).entries.empty());
    log_lock.unlock("test", 4);
    log_delete_domain(4);
    // Deleting the domain takes its thresholds with it, so the effective level falls back to the
    // global 5.
    EXPECT_FALSE(log_enabled_domain(log_category::sip, 0, 4));
    EXPECT_EQ(effective_log_level(log_category::sip, 4), 5);
}

TEST(log, logging_window_ends_at_the_first_later_message) {
    start_logging();
    set_log_duration(str("never"), false);
    EXPECT_TRUE(log_enabled(log_category::general, 5));
    // A window of one second: the first message after it is dropped, the
    // pending repeat line still written, and logging stops.
    hand_wall_ms = now_ms();
    // The window is counted from this call, so the hand clock has to be set before it.
    set_log_duration(str("1"), false);
    EXPECT_TRUE(log_enabled(log_category::general, 5));
    for (int i = 0; i < 3; ++i) log_add_message_global(log_category::general, 5, 0, str("last"), str());
    advance_clock_ms(1100);
    // log_enabled does not look at the clock. The end of the window is noticed only when a message
    // is added, 1100 ms being past the 1000 ms allowed.
    EXPECT_TRUE(log_enabled(log_category::general, 5));  // until the next message
    // This call finds the window over: it writes the repeat line for the three "last", drops its
    // own text and turns logging off for every category, packets included.
    log_add_message_global(log_category::general, 5, 0, str("dropped"), str());
    EXPECT_FALSE(log_enabled(log_category::general, 0));
    EXPECT_FALSE(log_enabled(log_category::packets, 0));
    // Added without asking log_enabled first, and still not stored: the adding function itself
    // refuses once logging has stopped.
    log_add_message_global(log_category::general, 5, 0, str("late"), str());
    EXPECT_EQ(global_texts(), (std::vector<std::string>{"last", "Last message repeated 3 times"}));
    hand_wall_ms = 0;
    set_log_duration(str(""), false);
    EXPECT_TRUE(log_enabled(log_category::general, 5));

    // At start-up a numeric duration keeps logging stopped from the start.
    set_log_duration(str("60"), true);
    EXPECT_FALSE(log_enabled(log_category::general, 0));
    // The same duration set while running, with false as the second argument, opens a window from
    // now and so turns logging back on.
    set_log_duration(str("60"), false);
    EXPECT_TRUE(log_enabled(log_category::general, 0));
}

TEST(log, domain_window) {
    start_logging();
    set_domain_log_level(3, log_category::app, str("5"));
    // The start-up rule holds for a domain as well: a number keeps its log stopped, while "never"
    // lets it run from the start.
    set_domain_log_duration(3, str("60"), true);
    EXPECT_FALSE(log_enabled_domain(log_category::app, 1, 3));
    set_domain_log_duration(3, str("never"), true);
    EXPECT_TRUE(log_enabled_domain(log_category::app, 1, 3));
}

TEST(log, format_log_line) {
    tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 9;
    t.tm_min = 7;
    t.tm_sec = 3;
    // tm_mon 2 is printed as 03, and each part is padded with zeros, so the stamp is always 14
    // digits wide.
    EXPECT_EQ(text(format_log_line(5, str("hello"), str(), t)), "[5] 20240305090703: hello");
    // An attachment follows on a new line exactly as given, its own line ends included.
    EXPECT_EQ(text(format_log_line(0, str("sent"), str("INVITE x\r\n"), t)), "[0] 20240305090703: sent\nINVITE x\r\n");
}

TEST(log, file_pattern_gives_one_file_per_local_date) {
    start_logging();
    // One second before midnight still belongs to the 5th; the entries put below cross over to the
    // 6th at 00:00:00.
    EXPECT_EQ(text(log_file_name(str("log-$.txt"), utc_ms(2024, 3, 5, 23, 59, 59))), "log-2024-03-05.txt");
    EXPECT_EQ(text(log_file_name(str("logs/$/pbx.txt"), utc_ms(2024, 12, 31, 0, 0, 0))), "logs/2024-12-31/pbx.txt");
    // Only the first $ is replaced by the date; a second one stays in the name.
    EXPECT_EQ(text(log_file_name(str("a$b$c"), utc_ms(2024, 1, 2, 0, 0, 0))), "a2024-01-02b$c");
    EXPECT_EQ(text(log_file_name(str("fixed.txt"), utc_ms(2024, 1, 2, 0, 0, 0))), "fixed.txt");

    log_file_output out;
    // All calls share one log_file_output, which keeps the file open between entries and changes
    // it when the name changes. The flush is needed because lines_of reads the file by name while
    // the stream is still open.
    auto put = [&](uint64_t t, const char* message) {
        log_entry e;
        e.level = 3;
        e.time = t;
        e.text = str(message);
        log_output_to_file(out, e, str("log-$.txt"), 3);
        fflush(out.file);
    };
    put(utc_ms(2024, 3, 5, 23, 59, 58), "one");
    put(utc_ms(2024, 3, 5, 23, 59, 59), "two");
    put(utc_ms(2024, 3, 6, 0, 0, 0), "three");
    EXPECT_EQ(lines_of(str("log-2024-03-05.txt")),
              (std::vector<std::string>{"[3] 20240305235958: one", "[3] 20240305235959: two"}));
    EXPECT_EQ(lines_of(str("log-2024-03-06.txt")), std::vector<std::string>{"[3] 20240306000000: three"});

    // With log_keep 3 the file of the 10th goes when the 13th begins; one
    // day's file per change of name, so the 8th stays.
    for (const char* day : {"08", "09", "10"})
        ASSERT_TRUE(write_file(str("old\n"), str("log-2024-03-%s.txt", format_arg_cstr(day))));
    // The name changes from the 6th to the 12th, and 12 - 3 = 9, so just the file of the 9th goes.
    // The 10th is not yet due, and the 8th is passed over for good.
    put(utc_ms(2024, 3, 12, 12, 0, 0), "twelfth");
    EXPECT_FALSE(file_exists(str("log-2024-03-09.txt")));
    EXPECT_TRUE(file_exists(str("log-2024-03-10.txt")));
    // The name is the same as for the entry before, so no file is deleted.
    put(utc_ms(2024, 3, 12, 13, 0, 0), "same day");
    EXPECT_TRUE(file_exists(str("log-2024-03-10.txt")));
    put(utc_ms(2024, 3, 13, 0, 10, 0), "thirteenth");
    EXPECT_FALSE(file_exists(str("log-2024-03-10.txt")));
    EXPECT_TRUE(file_exists(str("log-2024-03-08.txt")));
    EXPECT_EQ(lines_of(str("log-2024-03-12.txt")).size(), 2u);
    if (out.file) fclose(out.file);
}

TEST(log, pattern_without_dollar_never_deletes) {
    start_logging();
    ASSERT_TRUE(write_file(str("x\n"), str("keep.txt")));
    log_file_output out;
    // Five dates with a keep of 1 would delete files if the name held a date. Without $ the name
    // never changes, so all five entries go to one file.
    for (int day = 1; day <= 5; ++day) {
        log_entry e;
        e.time = utc_ms(2024, 3, day, 1, 0, 0);
        e.text = str("entry");
        log_output_to_file(out, e, str("all.txt"), 1);
    }
    // Closing writes out what the stream still buffers; the lines are counted only after that.
    fclose(out.file);
    EXPECT_EQ(lines_of(str("all.txt")).size(), 5u);
    EXPECT_TRUE(file_exists(str("keep.txt")));
}

// The whole path: the queue of the logging thread, written by one pass.
TEST(log, queued_lines_reach_the_days_file) {
    start_logging();
    set_log_file(str("log-$.txt"));
    for (int i = 0; i < 5; ++i) add("same", 4);
    add("other", 4, log_category::sip, "attached\r\nlines");
    // Runs one pass of the queue on the test's own thread, so the lines are in the file when it
    // returns.
    log_write_queued();
    str name = log_file_name(str("log-$.txt"), now_ms());
    std::vector<std::string> lines = lines_of(name);
    // Three entries make five lines: "same", its repeat line, and "other" with an attachment of
    // two lines.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].substr(0, 4), "[4] ");
    // The stamp holds the real time, which the test cannot know, so only its length is compared
    // with that of a sample line.
    EXPECT_EQ(lines[0].size(), std::string("[4] 20240305090703: same").size());
    EXPECT_EQ(after_stamp(lines[0]), "same");
    EXPECT_EQ(after_stamp(lines[1]), "Last message repeated 5 times");
    EXPECT_EQ(after_stamp(lines[2]), "other");
    EXPECT_EQ(lines[3], "attached\r");
    EXPECT_EQ(lines[4], "lines");

    // A pattern set to empty stops the file; nothing more is queued.
    set_log_file(str());
    add("not in the file");
    log_write_queued();
    EXPECT_EQ(lines_of(name).size(), 5u);
}

// When the queue is full, lines are dropped and counted, and one line in the
// file says how many.
TEST(log, a_full_queue_drops_and_counts) {
    start_logging();
    // Keeps the 10025 messages out of the in-memory log; the file's queue is fed all the same.
    set_log_length(0);
    set_log_file(str("q.txt"));
    const int total = 10025;
    // Numbers as texts keep the messages from folding, so each takes a place in the queue. It
    // holds 10000, and the remaining 25 are dropped.
    for (int i = 0; i < total; ++i) add(std::to_string(i).c_str());
    EXPECT_EQ(log_dropped_lines(), 25u);
    log_write_queued();
    add("after");
    log_write_queued();
    std::vector<std::string> lines = lines_of(str("q.txt"));
    // 10000 queued lines, one line telling of the drops, and "after". The newest lines are the
    // ones lost: 9999 is the last number written.
    ASSERT_EQ(lines.size(), 10002u);
    EXPECT_EQ(after_stamp(lines[0]), "0");
    EXPECT_EQ(after_stamp(lines[9999]), "9999");
    EXPECT_EQ(after_stamp(lines[10000]), "25 log lines were dropped: the logging thread fell behind");
    EXPECT_EQ(after_stamp(lines[10001]), "after");

    // Drops in the middle are reported where they happened.
    for (int i = 0; i < 10003; ++i) add(std::to_string(i).c_str());
    // The queue took 10000 of the 10003 before this, so this is the fourth drop. The line in the
    // file counts only the drops since the last such line, while log_dropped_lines keeps the sum,
    // 25 + 4 = 29.
    add("lost");  // still full: dropped too
    log_write_queued();
    add("resumed");
    log_write_queued();
    lines = lines_of(str("q.txt"));
    EXPECT_EQ(after_stamp(lines[lines.size() - 2]), "4 log lines were dropped: the logging thread fell behind");
    EXPECT_EQ(after_stamp(lines.back()), "resumed");
    EXPECT_EQ(log_dropped_lines(), 29u);
}

TEST(log, sip_log_text) {
    str notify(
        "NOTIFY sip:a@b SIP/2.0\r\nEvent: refer\r\nContent-Length: 40\r\n\r\nSIP/2.0 180 Ringing with a long text\r\n");
    EXPECT_EQ(text(sip_log_text(false, notify)), text(notify));
    // For a NOTIFY with "Event: refer" the flag replaces the body by a fixed "SIP/2.0 200 Ok"
    // line. That is 14 characters and a line end of 2, so the length header is rewritten from 40
    // to 16 to match.
    EXPECT_EQ(text(sip_log_text(true, notify)),
              "NOTIFY sip:a@b SIP/2.0\r\nEvent: refer\r\nContent-Length: 16\r\n\r\nSIP/2.0 200 Ok\r\n");
    // Bare '\n' line ends and the short header name "l" are understood too. The name is kept, but
    // the line ends come out as "\r\n".
    str compact("NOTIFY sip:a@b SIP/2.0\nEvent: refer\nl: 40\n\nbody");
    EXPECT_EQ(text(sip_log_text(true, compact)),
              "NOTIFY sip:a@b SIP/2.0\r\nEvent: refer\r\nl: 16\r\n\r\nSIP/2.0 200 Ok\r\n");
    // The flag alone changes nothing: another method, another event, or a message with no blank
    // line and so no body to replace comes back as it was.
    str invite("INVITE sip:a@b SIP/2.0\r\nEvent: refer\r\n\r\nbody");
    EXPECT_EQ(text(sip_log_text(true, invite)), text(invite));
    str other_event("NOTIFY sip:a@b SIP/2.0\r\nEvent: dialog\r\n\r\nbody");
    EXPECT_EQ(text(sip_log_text(true, other_event)), text(other_event));
    str no_blank("NOTIFY sip:a@b SIP/2.0\r\nEvent: refer\r\nContent-Length: 0");
    EXPECT_EQ(text(sip_log_text(true, no_blank)), text(no_blank));
}

TEST(log, scheduler_precision_line) {
    start_logging();
    init_scheduler_clock();
    log_scheduler_precision();
    EXPECT_TRUE(global_texts().empty());  // level 8 does not pass 5
    set_log_level(log_category::general, str("8"));
    log_scheduler_precision();
    // ASSERT, because the next line reads the first entry. The expected text is built from
    // scheduler_precision_us itself, so the case checks the wording and not a particular value.
    ASSERT_EQ(global_texts().size(), 1u);
    EXPECT_EQ(global_texts()[0], "Scheduler precision is " + std::to_string(scheduler_precision_us) + " us");
}
