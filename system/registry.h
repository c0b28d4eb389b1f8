// The system settings registry and the settings file.
//
// The registry holds the system-wide settings: a fixed table of named text
// values, one per entry of the list in core/setting_list.h, addressed by the
// constants generated there (`setting_log_keep`).  Every value is text;
// numbers are decimal text and switches "true" or "false", and readers
// convert as they need.  The control half owns the table; the server half
// keeps a copy of its own, which every write reaches through the setting
// poster installed by the message channel.
//
// The table is persisted in one XML file in the working directory, the
// settings file ("pbx.xml" unless "--config" names another), root element
// "pbx-config" with one child per named setting in registry order.  The
// settings that hold passwords and keys are stored enciphered with the
// table database's column cipher, whose key comes from the setting `random`
// of the same file; the file is written with mode 0600, through a temporary
// file renamed over the old one.
//
// Scale: reads by index are array accesses; `setting_index` is a linear scan
// used only where a name arrives as text.
//
// Hazards:
//  - Writers run on the control half under `ctrl_run_mutex` and assert it.
//  - The server half never reads this table: `ctrl_read_registry` asserts
//    that its caller does not hold `srv_run_mutex`.  The logging thread reads
//    single values with `ctrl_read_registry_raw`.
//  - `init_settings` can end the process (file-system failure, a database
//    without its settings file, a settings file that cannot be read whole).
#pragma once

#include <cstdint>
#include <vector>

#include "core/setting_list.h"
#include "core/str.h"

class db_table;
struct read_record;

// The path of the settings file, relative to the working directory.
extern str settings_file_name;
// The program's own path (the first word of the command line).
extern str program_path;

// Values of an older settings file that are no settings of the table: the
// texts of its elements "record_start", "record_end" and "mailbox_call", and
// whether it held "record_start" or "record_end".  The start-up checks move
// them into the domains.
extern str legacy_record_start;
extern str legacy_record_end;
extern str legacy_mailbox_call;
extern bool legacy_record_settings_read;

// Whether `replication_server` was set when the settings were last loaded;
// later writes of that setting do not change it.
extern bool replication_configured;

// Loads the registry: the defaults, then the settings file.  On a first
// start (no settings file, or an empty one) it checks that the working
// directory is usable, draws `random` and writes the first settings file; a
// file that holds no `random` gets one too.  Ends the process with status 1
// and a "FATAL: " line on standard error and in the host's syslog, leaving
// the file as it is, when the file system fails, when enciphered data (a row
// of a table with enciphered columns, the domains' next-id file, or an
// enciphered value of the file itself) exists without its settings file or
// without `random` in it, and when a settings
// file exists that cannot be read as a whole (unreadable, not one whole XML
// document, UTF-16, or a root element other than "pbx-config"): nothing of
// such a file is taken, so no default replaces a value it holds and no
// secret is enciphered under a key it does not give.
void init_settings();

// The steps of init_settings on a settings file's text: what makes it
// unusable as a whole (empty when it can be read), the reading of its values
// over the current ones (legacy elements included; for a text that passed
// the check; the result names the first enciphered setting that holds more
// than its IV, empty when none does), and the text that `save_settings`
// writes.
str settings_file_problem(const str& text);
str read_settings_text(const str& text);
str settings_file_text();

// The index of the setting with that name, compared without regard to case;
// setting_count for the empty text or a name that is no setting.
int setting_index(const str& name);
// The name of a setting; empty for an index outside the table and for a
// reserved position.
str setting_name(int index);
// True for the settings that the settings file keeps enciphered.
bool is_encrypted_setting(int index);
// True for the settings that only the super administrator writes (the A
// entries of core/setting_list.h).  The super administrator's own name and
// password are the settings' only for the super administrator too;
// another administrator's are its "admins" row (rest/system_config.h).
bool is_super_admin_setting(int index);

// The value for the control half; empty for an index outside the table.
// `codec_preference` reads in its normalised form (`codec_preference_list`).
void ctrl_read_registry(int index, str& out);
str ctrl_read_registry(int index);
// The stored value without any check; for readers outside the halves' locks.
str ctrl_read_registry_raw(int index);

// True while every table of the record keeps its stamp and every setting
// its value (db/read_record.h): what was made from them would come out the
// same.  False for an empty record (nothing was made yet).  Reads under no
// scope of its own; `codec_preference` is compared in its normalised form.
bool still_current(const read_record& record);

// The ordinary write: stores a changed value and applies its side effect
// (`log_duration` is applied even when unchanged), saves the settings file
// when `save` is set (changed or not) and posts the value to the server
// half.  An index outside the table does nothing at all.
void ctrl_write_registry(int index, const str& value, bool save);
// Stores the value without side effect and without saving, and posts it.
void ctrl_write_setting(int index, const str& value);

// Writes the settings file from the current values.  Does nothing on a
// standby that has not taken over, and nothing while `random` is empty.
// Bytes that XML readers refuse in a value (invalid UTF-8, control
// characters other than tab, CR and LF) are written as U+FFFD, and read
// back as such.  Inside a connection's input the file goes to the serving
// writer (web/durable_answers.h) like a row.  A write that fails puts the
// settings back to what the file holds (`restore_settings_file`).
void save_settings();
// Every setting whose value differs from what the settings file holds
// takes the file's value again, with its side effect, as
// `ctrl_write_registry` stores it: after a write of the file that failed.
// Nothing when the file cannot be read as a whole.
void restore_settings_file();

// The initial push of every value to the server half, then "finished", then
// every domain's SIP log filter.  Called once before the main loop starts.
void post_all_settings();

// The stored `codec_preference` as RTP payload numbers and the names "ilbc"
// and "opus", blank-separated; unknown words dropped.
str codec_preference_list();

// Services of the subsystems above, installed at start-up by their owners
// through `registry_services_to_install`; an absent one does nothing.
struct registry_services {
    // The message channel's carrier of a setting (name, value) to the server
    // half's copy, and of a domain's SIP log filter (domain id, value).
    void (*post_setting)(const str& name, const str& value) = nullptr;
    void (*post_sip_filter)(int32_t domain, const str& value) = nullptr;
    // The memory table of that name; null for an unknown name.
    db_table* (*table_by_name)(const str& name) = nullptr;
    // The certificate script's order and removal of the certificate of a
    // list of host names (possibly empty).
    void (*acme_create)(const std::vector<str>& hosts) = nullptr;
    void (*acme_delete)(const std::vector<str>& hosts) = nullptr;
};
registry_services& registry_services_to_install();

// The reader this library offers the table database: the memory table of a
// name (null for an unknown one).
db_table* memory_table_by_name(const str& name);

// For tests: empties every value and forgets the services, as at process
// start.
void reset_registry_for_test();
