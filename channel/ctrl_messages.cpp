// The control half's message table, dispatcher and answers to the server
// half.
#include "channel/ctrl_messages.h"

#include <array>
#include <atomic>

#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "core/format.h"
#include "core/log.h"
#include "system/location_scope.h"

namespace {
constexpr ctrl_message_row rows[] = {
#define CALVORN_CTRL_MESSAGE_ROW(type, name) {type, #name},
    CALVORN_CTRL_MESSAGES(CALVORN_CTRL_MESSAGE_ROW)
#undef CALVORN_CTRL_MESSAGE_ROW
};
constexpr int row_count = static_cast<int>(sizeof rows / sizeof rows[0]);
// Adding or removing a line of CALVORN_CTRL_MESSAGES means changing this number too, or the build
// stops.
static_assert(row_count == 33, "the control message table has 33 messages");

// Compares neighbours only, which is enough: strictly ascending types cannot repeat. With a
// duplicate, `build_index` would let the later row hide the earlier one.
constexpr bool types_ascending_and_unique() {
    for (int r = 1; r < row_count; ++r)
        if (rows[r - 1].type >= rows[r].type) return false;
    return true;
}
static_assert(types_ascending_and_unique(), "message types are listed once, in ascending order");

// Inverts the table at compile time: type 1 maps to row 0, type 3 to row 1, and type 2, which has
// no row, to -1. The fill with -1 comes first because 0 is a valid row.
constexpr std::array<int16_t, 256> build_index() {
    std::array<int16_t, 256> index{};
    for (auto& i : index) i = -1;
    for (int r = 0; r < row_count; ++r) index[rows[r].type] = static_cast<int16_t>(r);
    return index;
}
constexpr std::array<int16_t, 256> row_of_type = build_index();

// Indexed by row, not by type. Being constant-initialised, the array is null before any run-time
// initialiser runs, so none can wipe a handler already installed.
constinit std::array<ctrl_message_handler, row_count> handlers{};

std::atomic<uint64_t> rejected{0};

void reject(int type) {
    rejected.fetch_add(1, std::memory_order_relaxed);
    log_message(log_category::soap, 9, "Server message %d has no handler", format_arg_int(type));
}
}  // namespace

const ctrl_message_row* const ctrl_message_table = rows;
const int ctrl_message_count = row_count;

// The range test must precede the lookup, as the index holds only the types 0 to 255.
const ctrl_message_row* find_ctrl_message(int type) {
    if (type < 0 || type > 255 || row_of_type[static_cast<size_t>(type)] < 0) return nullptr;
    return &rows[row_of_type[static_cast<size_t>(type)]];
}

// A second call for the same message replaces the first handler, and a null handler uninstalls it.
void set_ctrl_message_handler(ctrl_message message, ctrl_message_handler handler) {
    int r = row_of_type[static_cast<uint8_t>(message)];
    if (r >= 0) handlers[static_cast<size_t>(r)] = handler;
}

bool ctrl_message_handled(ctrl_message message) {
    int r = row_of_type[static_cast<uint8_t>(message)];
    return r >= 0 && handlers[static_cast<size_t>(r)];
}

// Each `msg_item_at` call fills in type, start and length and returns the offset to go on from; a
// negative one ends the loop. An unknown type is counted and skipped, so later items of the
// message still reach their handlers. A known type without a handler is passed over uncounted.
void ctrl_soap_dispatch(const str& message) {
    int type = 0;
    int32_t start = 0, length = 0;
    for (int64_t at = 0; (at = msg_item_at(message.view(), at, type, start, length)) >= 0;) {
        location_scope scope(str("Process SOAP %d", format_arg_int(type)));
        int r = row_of_type[static_cast<size_t>(type)];
        if (r < 0) {
            reject(type);
            continue;
        }
        if (ctrl_message_handler h = handlers[static_cast<size_t>(r)]) h(message.substr(start, length));
    }
}

uint64_t ctrl_messages_rejected() { return rejected.load(std::memory_order_relaxed); }

void post_register_response(const str& call_id, uint32_t cseq, int32_t status, const str& reason, int32_t expiry) {
    msg_writer w;
    // The command item is not closed by hand before `take`; the other posters do the same.
    w.open(srv_command::soap_register_response);
    w.text(msg_tag::port, call_id);
    w.unsigned_number(msg_tag::cseq, cseq);
    w.number(msg_tag::status, status);
    w.text(msg_tag::reason, reason);
    w.number(msg_tag::expiry, expiry);
    pbxsrv_post(w.take());
}

void post_refer_response(const str& port, uint32_t cseq, int32_t status, const str& reason) {
    if (cseq == 0) return;
    msg_writer w;
    w.open(srv_command::soap_refer_response);
    w.text(msg_tag::port, port);
    w.unsigned_number(msg_tag::cseq, cseq);
    w.number(msg_tag::status, status);
    w.text(msg_tag::reason, reason);
    pbxsrv_post(w.take());
}

void post_refer_notify(const str& port, const str& body) {
    msg_writer w;
    w.open(srv_command::soap_refer_notify);
    w.text(msg_tag::port, port);
    w.text(msg_tag::body, body);
    pbxsrv_post(w.take());
}
