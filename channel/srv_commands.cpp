// The server half's command table and dispatcher.
#include "channel/srv_commands.h"

#include <array>
#include <atomic>

#include "channel/message.h"
#include "channel/server_settings.h"
#include "core/format.h"
#include "core/log.h"
#include "core/named_mutex.h"

namespace {
// Handlers that this library provides itself.
constexpr srv_command_handler builtin_handler(srv_command c) {
    switch (c) {
        case srv_command::soap_setting:
            return soap_setting;
        default:
            return nullptr;
    }
}

constexpr srv_command_row rows[] = {
#define CALVORN_SRV_COMMAND_ROW(tag, name, owns) {tag, #name, owns, builtin_handler(srv_command::name)},
    CALVORN_SRV_COMMANDS(CALVORN_SRV_COMMAND_ROW)
#undef CALVORN_SRV_COMMAND_ROW
};
constexpr int row_count = static_cast<int>(sizeof rows / sizeof rows[0]);
static_assert(row_count == 56, "the server command table has 56 commands");

// Row index of every tag, -1 for none.
constexpr std::array<int16_t, 256> build_index() {
    std::array<int16_t, 256> index{};
    for (auto& i : index) i = -1;
    for (int r = 0; r < row_count; ++r) index[rows[r].tag] = static_cast<int16_t>(r);
    return index;
}
constexpr std::array<int16_t, 256> row_of_tag = build_index();

constexpr bool tags_ascending_and_unique() {
    for (int r = 1; r < row_count; ++r)
        if (rows[r - 1].tag >= rows[r].tag) return false;
    return true;
}
static_assert(tags_ascending_and_unique(), "command tags are listed once, in ascending order");

// The installed handler of each row; starts as the row's own.
constexpr std::array<srv_command_handler, row_count> build_handlers() {
    std::array<srv_command_handler, row_count> h{};
    for (int r = 0; r < row_count; ++r) h[r] = rows[r].builtin;
    return h;
}
constinit std::array<srv_command_handler, row_count> handlers = build_handlers();

std::atomic<uint64_t> rejected{0};

void reject(int tag) {
    rejected.fetch_add(1, std::memory_order_relaxed);
    log_message(log_category::soap, 9, "Server command %d has no handler", format_arg_int(tag));
}
}  // namespace

const srv_command_row* const srv_command_table = rows;
const int srv_command_count = row_count;

const srv_command_row* find_srv_command(int tag) {
    if (tag < 0 || tag > 255 || row_of_tag[static_cast<size_t>(tag)] < 0) return nullptr;
    return &rows[row_of_tag[static_cast<size_t>(tag)]];
}

void set_srv_command_handler(srv_command command, srv_command_handler handler) {
    int r = row_of_tag[static_cast<uint8_t>(command)];
    if (r >= 0) handlers[static_cast<size_t>(r)] = handler;
}

bool srv_command_handled(srv_command command) {
    int r = row_of_tag[static_cast<uint8_t>(command)];
    return r >= 0 && handlers[static_cast<size_t>(r)];
}

void srv_soap_dispatch(const str& message) {
    if (message.empty()) return;
    int tag = 0;
    int32_t start = 0, length = 0;
    for (int64_t at = 0; (at = msg_item_at(message.view(), at, tag, start, length)) >= 0;) {
        int r = row_of_tag[static_cast<size_t>(tag)];
        if (r < 0) {
            reject(tag);
            continue;
        }
        const srv_command_row& row = rows[r];
        if (row.owns_srv_run_mutex) srv_run_mutex.must_own(row.name, 1);
        if (srv_command_handler h = handlers[static_cast<size_t>(r)]) h(message.substr(start, length));
    }
}

uint64_t srv_commands_rejected() { return rejected.load(std::memory_order_relaxed); }
