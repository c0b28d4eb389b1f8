#include "core/syslog.h"

#include <unistd.h>

#include "core/format.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"

namespace {

constexpr const char* month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr int syslog_facility = 16;  // local use 0
constexpr int32_t default_port = 514;

std::atomic<const syslog_network_ops*> network{nullptr};

constinit no_destroy<named_mutex> syslog_lock_storage;
named_mutex& syslog_lock = syslog_lock_storage.value;

int severity_of(int level) {
    if (level < 0) return 0;
    if (level <= 4) return level;
    if (level <= 6) return 5;
    if (level == 7) return 6;
    return 7;
}

}  // namespace

void set_syslog_network(const syslog_network_ops* ops) { network.store(ops, std::memory_order_release); }

bool syslog_network_installed() { return network.load(std::memory_order_acquire) != nullptr; }

syslog_client& log_syslog() {
    static no_destroy<syslog_client> client;
    return client.value;
}

syslog_client::~syslog_client() {
    const syslog_network_ops* ops = network.load(std::memory_order_acquire);
    if (socket_ && ops) ops->close(socket_);
}

str syslog_priority(int facility, int level) {
    int value = facility * 8 + severity_of(level);
    if (value == 0) return str("<0>");
    return str("<%03d>", format_arg_int(value));
}

str syslog_timestamp(const tm& local) {
    int month = local.tm_mon >= 0 && local.tm_mon <= 11 ? local.tm_mon : 0;
    return str("%s %02d %02d:%02d:%02d", format_arg_cstr(month_names[month]), format_arg_int(local.tm_mday),
               format_arg_int(local.tm_hour), format_arg_int(local.tm_min), format_arg_int(local.tm_sec));
}

str syslog_client::read_host_name() {
    char name[128];
    if (gethostname(name, sizeof name) != 0) return str("unknown-pbx");
    name[sizeof name - 1] = 0;
    return str(name);
}

void syslog_client::set_destination(const str& text) {
    const syslog_network_ops* ops = network.load(std::memory_order_acquire);
    void* fresh = nullptr;
    str host_name;
    bool enable = !text.empty();
    if (enable) {
        host_name = read_host_name();
        if (ops) {
            int32_t port = static_cast<int32_t>(ops->split_port(text).to_unsigned());
            if (port == 0) port = default_port;
            fresh = ops->open(ops->parse_ip_address(ops->split_host(text)), port);
        }
    }
    syslog_lock.lock("set_destination", 1);
    void* old = socket_;
    socket_ = fresh;
    host_name_ = host_name;
    if (!enable) enabled_.store(false, std::memory_order_relaxed);
    syslog_lock.unlock("set_destination", 1);
    if (old && ops) ops->close(old);

    if (!enable) {
        log_message(log_category::app, 7, "syslog is disabled on the PBX");
        return;
    }
    log_message(log_category::app, 1, "syslog messages will be sent to %s", format_arg_str(text));
    enabled_.store(true, std::memory_order_relaxed);
}

void syslog_client::send(int32_t level, const str& text, const str& attachment, const tm& local) {
    if (!enabled()) return;
    const syslog_network_ops* ops = network.load(std::memory_order_acquire);
    if (!ops) return;
    syslog_lock.lock("send", 1);
    if (socket_) {
        str line("%s%s %s %s %s", format_arg_str(syslog_priority(syslog_facility, level)),
                 format_arg_str(syslog_timestamp(local)), format_arg_str(host_name_), format_arg_str(text),
                 format_arg_str(attachment));
        int n = line.length() < syslog_max_line ? line.length() : syslog_max_line;
        ops->send(socket_, line, n);
    }
    syslog_lock.unlock("send", 1);
}
