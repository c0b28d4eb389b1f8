#include "web/durable_answers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "core/escape.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "core/serving_writer.h"
#include "db/schema.h"
#include "net/loop_wakeup.h"
#include "system/registry.h"
#include "web/http_request.h"

namespace {
void answers_settled() { wake_control_loop(); }

// The writer, once one with a thread could be made; it lives as long as
// the process (its thread may still run after the end of main).
serving_writer* writer = nullptr;

serving_writer* the_writer() {
    // While start-up runs on one thread no thread can be made: nothing is
    // deferred then, and no batch is made for nothing.
    if (writer || locking_disabled) return writer;
    auto made = std::make_unique<serving_writer>(answers_settled);
    if (made->threaded()) writer = made.release();
    return writer;
}

// The connection whose input is served now (0: none) and the writer's
// hand-overs before it began; `input_served` tells whether one is.
bool input_served = false;
int32_t input_connection = 0;
uint64_t input_handed_before = 0;

// The connections with hand-overs whose answers have not left.
std::set<int32_t>& answering() {
    static no_destroy<std::set<int32_t>> ids;
    return ids.value;
}

// The answers of `store_then_answer` that wait for their hand-overs.
struct held_message {
    uint64_t first, last;
    std::function<void(int32_t)> answer;
};
std::vector<held_message>& held_messages() {
    static no_destroy<std::vector<held_message>> held;
    return held.value;
}

// The answer to a change that could not be stored: the code by what
// failed, and the system's words for it.
void refuse(http_request& c, int error) {
    c.drop_held_output();
    log_message(log_category::webserver, 4, "Connection %d: the change was not saved (%s)",
                format_arg_int(c.connection_id), format_arg_cstr(strerror(error)));
    const bool http = c.protocol == listener_protocol::web || c.protocol == listener_protocol::http;
    c.closed = true;
    if (!http) return c.flush();
    int32_t code = 500;
    const char* reason = "Internal Server Error";
    if (error == ENOSPC || error == EDQUOT) {
        code = 507;
        reason = "Insufficient Storage";
    } else if (error == EROFS || error == EACCES || error == EPERM) {
        code = 503;
        reason = "Service Unavailable";
    }
    c.send_private_response(
        code, str(reason), str("application/json"),
        str("{\"error\":\"not_saved\",\"reason\":\"%s\"}", format_arg_str(json_escape(str(strerror(error))))));
}

// Sends what the connection holds, or refuses it, once every hand-over it
// answers is settled; true when nothing of it waits any more.  A
// connection whose answer comes later (a deferred one) keeps a failure
// until it does.
bool settle_answer(http_request& c) {
    if (c.durable_ticket > writer->settled()) return false;
    int error = 0;
    for (const auto& [first, last] : c.durable_ranges)
        if ((error = writer->failure_between(first, last)) != 0) break;
    if (c.held_output.empty() && error != 0) return false;
    c.durable_ranges.clear();
    if (error != 0)
        refuse(c, error);
    else
        c.release_held_output();
    return true;
}

// Puts back what memory holds of a file whose write failed: the settings,
// or the row of a table (the next-id file's number too).
void undo_unsaved(const str& path) {
    // The writer names its files without a leading "./".
    str settings = unix_path(settings_file_name);
    while (settings.view().starts_with("./")) settings = settings.mid(2);
    if (path == settings)
        restore_settings_file();
    else
        restore_from_table_file(path);
}
}  // namespace

durable_input::durable_input(http_request& c)
    : connection_id_(c.connection_id),
      outer_served_(input_served),
      outer_connection_(input_connection),
      outer_handed_before_(input_handed_before) {
    if (!the_writer()) return;
    scope_.emplace(*writer);
    input_served = true;
    input_connection = connection_id_;
    input_handed_before = writer->handed();
}

durable_input::~durable_input() {
    if (!scope_) return;
    scope_.reset();
    const uint64_t before = input_handed_before;
    const uint64_t handed = writer->handed();
    input_served = outer_served_;
    input_connection = outer_connection_;
    input_handed_before = outer_handed_before_;
    // The connection may be gone: its input can end it.
    http_request* c = find_connection(connection_id_);
    if (!c) return;
    if (handed > before) {
        c->durable_ranges.emplace_back(before + 1, handed);
        c->durable_ticket = handed;
    }
    if (c->durable_ranges.empty() && c->held_output.empty()) return;
    if (!settle_answer(*c)) answering().insert(connection_id_);
}

bool output_waits_for_disk(const http_request& c) {
    // Output made in the input before it handed anything over answers no
    // write: it leaves at once (a StartTLS answer before the switch to TLS).
    return !c.held_output.empty() || !c.durable_ranges.empty() ||
           (input_served && c.connection_id == input_connection && writer->handed() > input_handed_before);
}

void note_held_output(http_request& c) {
    if (input_served && c.connection_id == input_connection) return;
    // Output made later (a deferred answer) is settled by the next pass.
    answering().insert(c.connection_id);
    wake_control_loop();
}

void store_then_answer(const std::function<void()>& change, std::function<void(int32_t error)> answer) {
    if (!the_writer()) {
        change();
        return answer(0);
    }
    const uint64_t before = writer->handed();
    {
        // Inside a connection's input the files join its answer.
        std::optional<serving_writer_scope> scope;
        if (!input_served) scope.emplace(*writer);
        change();
    }
    const uint64_t handed = writer->handed();
    if (handed == before) return answer(0);
    held_messages().push_back({before + 1, handed, std::move(answer)});
    wake_control_loop();
}

void settle_durable_answers() {
    if (!writer) return;
    for (const str& path : writer->take_unsaved()) {
        undo_unsaved(path);
        writer->undone(path);
    }
    uint64_t needed = writer->settled();
    std::vector<std::function<void()>> due;
    std::erase_if(held_messages(), [&](held_message& h) {
        if (h.last > needed) return false;
        due.push_back([error = writer->failure_between(h.first, h.last), answer = std::move(h.answer)] {
            answer(error);
        });
        return true;
    });
    for (const held_message& h : held_messages()) needed = std::min(needed, h.first - 1);
    for (const auto& give : due) give();
    std::set<int32_t>& ids = answering();
    for (auto it = ids.begin(); it != ids.end();) {
        http_request* c = find_connection(*it);
        if (!c || settle_answer(*c)) {
            it = ids.erase(it);
            continue;
        }
        if (!c->durable_ranges.empty() && c->durable_ranges.front().first <= needed)
            needed = c->durable_ranges.front().first - 1;
        ++it;
    }
    writer->forget_failures_through(needed);
}
