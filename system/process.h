// The server process: its command line, detaching, the respawning
// supervisor, and the preparation of the process before anything is loaded.
//
// All of it runs on the main thread before any other thread exists and
// before logging is active, so failures here go to standard error (while it
// is still open) or to the host's syslog, never to the log.
//
// Exit statuses of the process:
//   0  "--version", "--help", and the parent of a detaching start;
//   1  a bad command line (an unknown word, a value option without value, a
//      "--dir" that cannot be changed to),
//      a working directory that another server holds, a settings file that
//      cannot be read as a whole or a failed file-system test (registry.h),
//      and a database that seems corrupt (database_load.h);
//   2  a failed fork (detaching or in the supervisor);
//   3  a start that cannot go on for another reason: `fatal_start_error`.
// The supervisor of "--respawn" does not restart a child that ends with 1
// or 3.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"
#include "net/udp_socket.h"

constexpr int exit_bad_options = 1;
// The stops that the stored data asks for (unusable settings file, corrupt
// database) share the status of bad options.
constexpr int exit_start_refused = 1;
constexpr int exit_fork_failed = 2;
constexpr int exit_fatal_start = 3;

// Process-wide values from the command line.
extern str program_path;         // argv[0]
extern str settings_file_name;   // "--config", "pbx.xml" by default
extern str server_instance_dir;  // "--serverdir", ends with "/" when not empty
extern bool corrupt_database_check;  // false with "--ignore-corrupt"
extern int32_t profiling_threshold;  // "--profiling-threshold", 1000 by default
extern udp_socket& key_log_socket;   // open when "--key-log-address" was usable
extern uint64_t process_start_ns;    // scheduler clock when the start-up ended

// What the command line asks for besides the process-wide values above.
struct command_line {
    int32_t http_port = 0;  // overrides, 0 for none
    int32_t https_port = 0;
    int32_t ldap_port = 0;
    int32_t log_level = -1;  // -1 for none
    str admin_dir, user_dir, pnp_dir, js_dir, email_dir;  // empty when not given
    str pid_file;  // empty for none
    str key_log_address;
    bool daemon = true;
    bool respawn = false;
    bool flash = false;  // accepted; nothing reads it
    bool core = false;
    bool ipv4 = true;
    bool ipv6 = true;
    bool show_dictionary = false;
    int dir_error = 0;  // errno of a "--dir" that could not be changed to
};

enum class parse_result { run, version, help, bad_word, bad_dir };

// Reads argv[1] on.  "--dir" changes the working directory at the point
// where it stands; every other option only fills `out` and the process-wide
// values.  "--version" and "--help" end the reading.  On `bad_word`, `bad` is
// the word that ended the reading; on `bad_dir`, the directory that "--dir"
// could not change to (errno tells why).
parse_result parse_command_line(int argc, char** argv, command_line& out, str& bad);

// The usage text, lines ended by CR LF.
str usage_text();
// Writes the usage text to standard error.
void print_usage();
// The two lines of "--version".
str version_text();

// The product's name in every text the system sends or shows (the Server
// and User-Agent headers, the certificates it makes, notices); the tokens
// other programs send (a mobile app's User-Agent) are theirs.
inline constexpr const char* product_name = "calvorn";
// The product version, build date and build time.
const char* product_version();
// The host's operating system and machine as the kernel names them
// ("Linux x86_64"), read once.
const char* host_system();
// "calvorn/<version> (<host system>)": the product where a text names it
// with its platform (the Server header, SNMP's system description).
const char* product_banner();
const char* build_platform();
const char* build_date();
const char* build_time();
// The path of the working directory; empty when it cannot be read.
str working_directory();

// Detaches: forks; the parent writes the child's pid to `pid_file` (when not
// empty; silently skipped when it cannot be opened) and exits with 0.  The
// child waits until the parent has given up its share of the working
// directory's lock, starts a session of its own and has
// descriptors 0, 1 and 2 on "/dev/null".  Returns only in the child.
void daemonize(const str& pid_file);

// The supervisor of "--respawn": runs the program again (with "--no-daemon"
// and without "--respawn") after every exit of the previous run, five
// seconds later, and notes each end with its status in the host's syslog.
// A run that ended with `exit_fatal_start` or `exit_start_refused` is not
// restarted: the supervisor then exits with that status.  SIGTERM, SIGINT
// and SIGHUP to the supervisor are passed on to the server; after SIGTERM
// or SIGINT the supervisor waits for the server to end and then ends by the
// same signal (SIGHUP, which the server ignores, ends neither).  The
// supervisor gives up the working directory's lock: each server takes it.
// Returns only in a child whose program could not be executed; that child
// goes on with the start-up itself.
void respawn_loop(int argc, char** argv);

// The lock file in the working directory that one server at a time holds.
inline constexpr const char* working_directory_lock_name = "calvorn.lock";
// Takes the working directory for this process: an exclusive flock on the
// lock file, held while the descriptor stays open (a detaching start passes
// it to the detached child).  When another process holds it, or the file
// cannot be opened, ends the process with `exit_start_refused` and a
// "FATAL: " line on standard error and in the host's syslog.
void lock_working_directory();
// Gives the lock up (the supervisor, before it starts servers).
void release_working_directory();
// The file-mode mask 027: directories and files the process creates are
// not written by the group nor read by others, whatever mask the process
// inherited (files with secrets get 0600 on their own).
void restrict_file_modes();

// The argument list of the supervisor's children (without the final null).
std::vector<str> respawn_arguments(int argc, char** argv);
// The program file the supervisor executes: argv[0] when absolute, else the
// target of "/proc/self/exe", else argv[0].
str respawn_program(const char* argv0);

// Seeds rand() from four bytes of "/dev/urandom" (left unseeded without it).
void seed_random();
// Unlimited core files.
void enable_core_dumps();
// The stack (64 MiB), data (8 GiB; not in builds without the data limit)
// and open-file (16384) limits, soft and hard; where the hard open-file
// limit is lower and may not be raised, the soft one goes up to it; other
// failures are passed over.
void set_resource_limits();
// Ignores SIGHUP, SIGPIPE and SIGXFSZ.
void ignore_signals();

// Opens the host's syslog (identity "PBX", the pid, the daemon facility).
void open_host_syslog();
// One notice to the host's syslog (daemon facility, severity notice).
void host_syslog_notice(const str& text);
// What a notice prints in place of a session id, login or other secret
// ("Restore config (%d bytes, session=%s)"): the first 8 hexadecimal digits
// of its SHA-256, enough to match lines of one session, nothing to reuse.
str host_syslog_tag(const str& secret);

// Refuses the start before logging runs: the "FATAL: " text to standard
// error and the host's syslog, and `exit_start_refused`.
[[noreturn]] void refuse_start(const str& text);

// Ends a start that cannot go on: logs the text at GENERAL level 0, sends it
// to the host's syslog (so that a detached start does not fail silently) and
// to standard error, switches logging off and exits with `exit_fatal_start`.
[[noreturn]] void fatal_start_error(const str& text);

// Clears logging_active and exits with the status.
[[noreturn]] void exit_process(int status);
