// The command line, detaching, the supervisor and the process preparation.
//
// Runs before logging is active and before any other thread exists; the
// only outputs are standard error, the pid file and the host's syslog.
#include "system/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/encoding.h"
#include "core/format.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "crypto/digest.h"
#include "system/location_scope.h"

#ifndef CALVORN_VERSION
#define CALVORN_VERSION "0.1.0"
#endif

str server_instance_dir;
bool corrupt_database_check = true;
int32_t profiling_threshold = 1000;
uint64_t process_start_ns = 0;

namespace {
udp_socket& key_log_socket_value() {
    static no_destroy<udp_socket> s;
    return s.value;
}
}  // namespace
udp_socket& key_log_socket = key_log_socket_value();

const char* product_version() { return CALVORN_VERSION; }
// Both texts are made once and never destroyed: threads may still send an
// answer while the process exits.
const char* host_system() {
    static const std::string* text = [] {
        utsname u{};
        if (uname(&u) != 0) return new std::string("Linux");
        return new std::string(std::string(u.sysname) + " " + u.machine);
    }();
    return text->c_str();
}
const char* product_banner() {
    static const std::string* text =
        new std::string(std::string(product_name) + "/" + product_version() + " (" + host_system() + ")");
    return text->c_str();
}
const char* build_platform() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#else
    return "linux";
#endif
}
const char* build_date() { return __DATE__; }
const char* build_time() { return __TIME__; }

str working_directory() {
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? str(cwd) : str();
}

namespace {
// The options in the order they are tried.  A value option matches only
// when a further word follows.
enum class option_id {
    http_port, https_port, ldap_port, admin_dir, user_dir, pnp_dir, js_dir, email_dir, log, config, pidfile,
    key_log_address, log_memory, log_time, log_location, dir, serverdir, no_daemon, respawn, flash, core, ipv4,
    ipv6, profiling_threshold, show_dict, ignore_corrupt, version, help,
};
struct option_row {
    const char* word;
    option_id id;
    bool takes_value;
};
constexpr option_row options[] = {
    {"--http-port", option_id::http_port, true},
    {"--https-port", option_id::https_port, true},
    {"--ldap-port", option_id::ldap_port, true},
    {"--admin-dir", option_id::admin_dir, true},
    {"--user-dir", option_id::user_dir, true},
    {"--pnp-dir", option_id::pnp_dir, true},
    {"--js-dir", option_id::js_dir, true},
    {"--email-dir", option_id::email_dir, true},
    {"--log", option_id::log, true},
    {"--config", option_id::config, true},
    {"--pidfile", option_id::pidfile, true},
    {"--key-log-address", option_id::key_log_address, true},
    {"--log-memory", option_id::log_memory, true},
    {"--log-time", option_id::log_time, true},
    {"--log-location", option_id::log_location, true},
    {"--dir", option_id::dir, true},
    {"--serverdir", option_id::serverdir, true},
    {"--no-daemon", option_id::no_daemon, false},
    {"--respawn", option_id::respawn, false},
    {"--flash", option_id::flash, false},
    {"--core", option_id::core, false},
    {"--ipv4", option_id::ipv4, true},
    {"--ipv6", option_id::ipv6, true},
    {"--profiling-threshold", option_id::profiling_threshold, true},
    {"--show-dict", option_id::show_dict, false},
    {"--ignore-corrupt", option_id::ignore_corrupt, false},
    {"--version", option_id::version, false},
    {"--help", option_id::help, false},
};

bool is_true_word(const str& value) { return value.to_lower() == "true"; }

std::string std_text(const str& s) { return std::string(s.view()); }

void write_stderr(const str& text) {
    if (text.empty()) return;
    ssize_t ignored = write(2, text.view().data(), static_cast<size_t>(text.length()));
    (void)ignored;
}

// Applies one option; `run` unless the option ends the reading.
parse_result apply_option(option_id id, const str& value, command_line& out) {
    switch (id) {
        case option_id::http_port: out.http_port = value.to_int(); break;
        case option_id::https_port: out.https_port = value.to_int(); break;
        case option_id::ldap_port: out.ldap_port = value.to_int(); break;
        case option_id::admin_dir: out.admin_dir = value; break;
        case option_id::user_dir: out.user_dir = value; break;
        case option_id::pnp_dir: out.pnp_dir = value; break;
        case option_id::js_dir: out.js_dir = value; break;
        case option_id::email_dir: out.email_dir = value; break;
        case option_id::log: out.log_level = value.to_int(); break;
        case option_id::config: settings_file_name = value; break;
        case option_id::pidfile: out.pid_file = value; break;
        case option_id::key_log_address: out.key_log_address = value; break;
        case option_id::log_memory: location_memory_threshold = int64_t{value.to_int()} * 1024; break;
        case option_id::log_time: location_time_threshold = value.to_int(); break;
        case option_id::log_location: location_log_switch = is_true_word(value); break;
        case option_id::dir:
            // A server started elsewhere than asked would open a blank
            // database with every default port.
            if (!value.empty() && chdir(std_text(value).c_str()) != 0) {
                out.dir_error = errno;
                return parse_result::bad_dir;
            }
            break;
        case option_id::serverdir:
            server_instance_dir = value;
            if (value.at(value.length() - 1) != '/') server_instance_dir += '/';
            break;
        case option_id::no_daemon: out.daemon = false; break;
        case option_id::respawn: out.respawn = true; break;
        case option_id::flash: out.flash = true; break;
        case option_id::core: out.core = true; break;
        case option_id::ipv4: out.ipv4 = is_true_word(value); break;
        case option_id::ipv6: out.ipv6 = is_true_word(value); break;
        case option_id::profiling_threshold: profiling_threshold = value.to_int(); break;
        case option_id::show_dict: out.show_dictionary = true; break;
        case option_id::ignore_corrupt: corrupt_database_check = false; break;
        case option_id::version: return parse_result::version;
        case option_id::help: return parse_result::help;
    }
    return parse_result::run;
}
}  // namespace

parse_result parse_command_line(int argc, char** argv, command_line& out, str& bad) {
    program_path = argc > 0 && argv[0] ? str(argv[0]) : str();
    for (int i = 1; i < argc; ++i) {
        str word(argv[i]);
        if (word == "--") continue;
        const option_row* match = nullptr;
        for (const option_row& row : options) {
            if (word == row.word && (!row.takes_value || i + 1 < argc)) {
                match = &row;
                break;
            }
        }
        if (!match) {
            bad = word;
            return parse_result::bad_word;
        }
        str value;
        if (match->takes_value) value = str(argv[++i]);
        parse_result result = apply_option(match->id, value, out);
        if (result == parse_result::bad_dir) bad = value;
        if (result != parse_result::run) return result;
    }
    return parse_result::run;
}

str usage_text() {
    static const char* const lines[] = {
        "usage: calvorn",
        "--http-port <n>: set http port",
        "--https-port <n>: set https port",
        "--ldap-port <n>: set ldap port",
        "--admin-dir <dir>: Set directory for administrator web files",
        "--user-dir <dir>: Set directory for user web files",
        "--pnp-dir <dir>: Set directory for PnP files",
        "--js-dir <dir>: Set directory for JS files",
        "--email-dir <dir>: Set directory for email files",
        "--log: Set log level",
        "--config <f>: read configuration from file f",
        "--key-log-address <ip-adr:port>: Set IP address for logging TLS keys",
        "--log-memory: Set threshold for logging memory (in KB)",
        "--log-time: Set threshold for logging time (in ms)",
        "--log-location: Log last location",
        "--pidfile <f>: Write PID to file f",
        "--dir <dir>: Set root directory",
        "--serverdir <dir>: Set server-instance directory",
        "--no-daemon: Do not detach from tty",
        "--profiling-threshold: Set the profiling threshold (0..100)",
        "--respawn: Automatically respawn process after exit",
        "--flash: Assume slow file system",
        "--core: Enable core dumps",
        "--ipv4 <true|false>: Use IPv4",
        "--ipv6 <true|false>: Use IPv6",
        "--version: report version",
    };
    str text;
    for (const char* line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

void print_usage() { write_stderr(usage_text()); }

str version_text() {
    return str("Version: %s %s\nDate: %s\n", format_arg_cstr(product_version()), format_arg_cstr(build_platform()),
               format_arg_cstr(build_date()));
}

void exit_process(int status) {
    logging_active = false;
    exit(status);
}

namespace {
// Descriptors 0, 1 and 2 on "/dev/null", so that nothing later writes into
// whatever file happens to take those numbers.
void standard_files_to_null() {
    int fd = open("/dev/null", O_RDWR);
    if (fd < 0) return;
    for (int target = 0; target <= 2; ++target)
        if (fd != target) dup2(fd, target);
    if (fd > 2) close(fd);
}
}  // namespace

void daemonize(const str& pid_file) {
    fflush(stdout);
    fflush(stderr);
    // The child reads this pipe to its end, which comes when the parent has
    // closed its share of the working directory's lock: until then a
    // supervisor's server would find the lock taken.
    int parent_running[2] = {-1, -1};
    if (pipe2(parent_running, O_CLOEXEC) != 0) exit_process(exit_fork_failed);
    pid_t pid = fork();
    if (pid < 0) exit_process(exit_fork_failed);
    if (pid == 0) {
        close(parent_running[1]);
        char byte;
        while (read(parent_running[0], &byte, 1) < 0 && errno == EINTR) {
        }
        close(parent_running[0]);
        setsid();
        standard_files_to_null();
        return;
    }
    close(parent_running[0]);
    release_working_directory();
    close(parent_running[1]);
    if (!pid_file.empty()) {
        int fd = open(std_text(pid_file).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd >= 0) {
            std::string text = std::to_string(pid);
            ssize_t ignored = write(fd, text.data(), text.size());
            (void)ignored;
            close(fd);
        }
    }
    logging_active = false;
    _exit(0);
}

std::vector<str> respawn_arguments(int argc, char** argv) {
    std::vector<str> args;
    if (argc <= 0) return args;
    args.push_back(str(argv[0]));
    for (int i = 1; i < argc; ++i) {
        str word(argv[i]);
        if (word == "--respawn" || word == "--no-daemon") continue;
        args.push_back(word);
    }
    args.push_back(str("--no-daemon"));
    return args;
}

str respawn_program(const char* argv0) {
    if (argv0 && argv0[0] == '/') return str(argv0);
    char target[1024];
    ssize_t n = readlink("/proc/self/exe", target, sizeof target - 1);
    if (n > 0) return str(target, static_cast<int>(n));
    return str(argv0 ? argv0 : "");
}

namespace {
str exit_description(int status) {
    if (WIFEXITED(status)) return str("exited with status %d", format_arg_int(WEXITSTATUS(status)));
    if (WIFSIGNALED(status)) return str("was killed by signal %d", format_arg_int(WTERMSIG(status)));
    return str("ended (wait status %d)", format_arg_int(status));
}
}  // namespace

namespace {
// The server the supervisor runs, for its signal handler; 0 between runs.
volatile sig_atomic_t supervised_pid = 0;
// The stop signal that reached the supervisor; 0 while none has.
volatile sig_atomic_t stop_signal = 0;

constexpr int forwarded_signals[] = {SIGTERM, SIGINT, SIGHUP};

// Passes the signal on to the server.  SIGTERM and SIGINT also end the
// supervisor once the server has ended; SIGHUP, which the server ignores,
// ends neither.
void forward_signal(int signal_number) {
    pid_t child = supervised_pid;
    if (child > 0) kill(child, signal_number);
    if (signal_number != SIGHUP) stop_signal = signal_number;
}

void block_forwarded_signals(int how) {
    sigset_t set;
    sigemptyset(&set);
    for (int s : forwarded_signals) sigaddset(&set, s);
    sigprocmask(how, &set, nullptr);
}

// Waits for the child to end; its wait status.
int wait_child(pid_t child) {
    int status = 0;
    pid_t ended;
    do {
        ended = waitpid(child, &status, 0);
    } while (ended < 0 && errno == EINTR);
    return ended < 0 ? 0 : status;
}

// The supervisor's own end after a stop signal: the same signal with its
// default action, so that whoever sent it sees it take effect.
[[noreturn]] void end_supervisor(pid_t child, int status) {
    int signal_number = stop_signal;
    if (child > 0)
        host_syslog_notice(str("Server process %d %s on signal %d; the supervisor ends too",
                               format_arg_int(static_cast<int32_t>(child)), format_arg_str(exit_description(status)),
                               format_arg_int(signal_number)));
    logging_active = false;
    signal(signal_number, SIG_DFL);
    block_forwarded_signals(SIG_UNBLOCK);
    raise(signal_number);
    _exit(128 + signal_number);
}
}  // namespace

void respawn_loop(int argc, char** argv) {
    std::vector<str> args = respawn_arguments(argc, argv);
    std::vector<std::string> texts;
    for (const str& a : args) texts.push_back(std_text(a));
    std::vector<char*> pointers;
    for (std::string& t : texts) pointers.push_back(t.data());
    pointers.push_back(nullptr);
    std::string program = std_text(respawn_program(argc > 0 ? argv[0] : nullptr));

    open_host_syslog();
    // Each server takes the working directory itself.
    release_working_directory();
    struct sigaction action {};
    action.sa_handler = forward_signal;
    sigemptyset(&action.sa_mask);
    for (int s : forwarded_signals) sigaction(s, &action, nullptr);
    for (;;) {
        // A signal between the fork and the note of the child's pid waits
        // until the note is made, so that it reaches the child.
        block_forwarded_signals(SIG_BLOCK);
        if (stop_signal != 0) end_supervisor(0, 0);
        pid_t child = fork();
        if (child < 0) exit_process(exit_fork_failed);
        if (child == 0) {
            for (int s : forwarded_signals) signal(s, SIG_DFL);
            block_forwarded_signals(SIG_UNBLOCK);
            if (!texts.empty()) execv(program.c_str(), pointers.data());
            // The program could not be executed: this child goes on with the
            // options already read.
            return;
        }
        supervised_pid = child;
        block_forwarded_signals(SIG_UNBLOCK);
        int status = wait_child(child);
        supervised_pid = 0;
        if (stop_signal != 0) end_supervisor(child, status);
        // Status 1 of a run is a refused start (settings file, corrupt
        // database, a working directory in use; the options were checked
        // before the first run), 3 a failed one: starting again would only
        // fail again.
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
        if (code == exit_fatal_start || code == exit_start_refused) {
            host_syslog_notice(str("Server process %d failed to start (%s); not restarting it",
                                   format_arg_int(static_cast<int32_t>(child)),
                                   format_arg_str(exit_description(status))));
            exit_process(code);
        }
        host_syslog_notice(str("Server process %d %s; restarting it in 5 seconds",
                               format_arg_int(static_cast<int32_t>(child)), format_arg_str(exit_description(status))));
        // A stop signal during the pause ends it at once.
        for (int left = 5; left > 0 && stop_signal == 0;) left = static_cast<int>(sleep(static_cast<unsigned>(left)));
    }
}

void refuse_start(const str& text) {
    write_stderr(text + str("\n"));
    host_syslog_notice(text);
    exit_process(exit_start_refused);
}

namespace {
// The lock on the working directory: open for the process's life.
int working_directory_lock = -1;
}  // namespace

void lock_working_directory() {
    int fd = open(working_directory_lock_name, O_RDWR | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0)
        refuse_start(str("FATAL: Cannot open %s in the working directory: %s",
                         format_arg_cstr(working_directory_lock_name), format_arg_cstr(strerror(errno))));
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        char cwd[1024];
        if (!getcwd(cwd, sizeof cwd)) strcpy(cwd, ".");
        refuse_start(str("FATAL: Another server runs in the working directory %s (it holds %s)",
                         format_arg_cstr(cwd), format_arg_cstr(working_directory_lock_name)));
    }
    working_directory_lock = fd;
}

void release_working_directory() {
    if (working_directory_lock < 0) return;
    close(working_directory_lock);
    working_directory_lock = -1;
}

void restrict_file_modes() { umask(027); }

void seed_random() {
    int fd = open("/dev/urandom", O_RDONLY);
    if (fd < 0) return;
    uint32_t seed = 0;
    for (int i = 0; i < 4; ++i) {
        unsigned char byte = 0;
        if (read(fd, &byte, 1) != 1) byte = 0;
        seed = (seed << 8) | byte;
    }
    close(fd);
    srand(seed);
}

void enable_core_dumps() {
    rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_CORE, &limit);
}

void set_resource_limits() {
    rlimit stack{rlim_t{64} << 20, rlim_t{64} << 20};
    setrlimit(RLIMIT_STACK, &stack);
#ifdef CALVORN_DATA_LIMIT
    rlimit data{rlim_t{8} << 30, rlim_t{8} << 30};
    setrlimit(RLIMIT_DATA, &data);
#endif
    rlimit files{16384, 16384};
    // A service manager's hard limit below that, which only a privileged
    // process may raise: the soft limit (often 1024) goes up to it.
    if (setrlimit(RLIMIT_NOFILE, &files) != 0 && getrlimit(RLIMIT_NOFILE, &files) == 0 &&
        files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

void ignore_signals() {
    signal(SIGHUP, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

void open_host_syslog() { openlog("PBX", LOG_PID, LOG_DAEMON); }

void host_syslog_notice(const str& text) {
    std::string t = std_text(text);
    syslog(LOG_DAEMON | LOG_NOTICE, "%s", t.c_str());
}

str host_syslog_tag(const str& secret) { return hex_encode(sha256_raw(secret), false).left(8); }

void fatal_start_error(const str& text) {
    log_message(log_category::general, 0, text);
    std::string t = std_text(text);
    syslog(LOG_DAEMON | LOG_ERR, "%s", t.c_str());
    write_stderr(text + str("\n"));
    exit_process(exit_fatal_start);
}
