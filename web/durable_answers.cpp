#include "web/durable_answers.h"

#include <memory>

#include "core/named_mutex.h"
#include "net/loop_wakeup.h"
#include "web/http_request.h"

namespace {
void answers_settled() { wake_control_loop(); }

// The writer, once one with a thread could be made; it lives as long as
// the process (its thread may still run after the end of main).
write_batch* writer = nullptr;

write_batch* serving_writer() {
    // While start-up runs on one thread no thread can be made: nothing is
    // deferred then, and no batch is made for nothing.
    if (writer || locking_disabled) return writer;
    auto made = std::make_unique<write_batch>(batch_durability::each_file, answers_settled);
    if (made->threaded()) writer = made.release();
    return writer;
}

// The connection whose input is served now (0: none) and the writer's
// hand-overs before it began; `input_served` tells whether one is.
bool input_served = false;
int32_t input_connection = 0;
uint64_t input_handed_before = 0;
}  // namespace

durable_input::durable_input(http_request& c)
    : connection_id_(c.connection_id),
      outer_served_(input_served),
      outer_connection_(input_connection),
      outer_handed_before_(input_handed_before) {
    if (!serving_writer()) return;
    scope_.emplace(*writer);
    input_served = true;
    input_connection = connection_id_;
    input_handed_before = writer->handed();
}

durable_input::~durable_input() {
    if (!scope_) return;
    scope_.reset();
    // The connection may be gone: its input can end it.
    if (http_request* c = find_connection(connection_id_)) note_durable_ticket(*c);
    input_served = outer_served_;
    input_connection = outer_connection_;
    input_handed_before = outer_handed_before_;
}

void note_durable_ticket(http_request& c) {
    if (!input_served || c.connection_id != input_connection) return;
    const uint64_t handed = writer->handed();
    if (handed > input_handed_before && handed > c.durable_ticket) c.durable_ticket = handed;
}

bool output_waits_for_disk(const http_request& c) {
    return c.durable_ticket != 0 && writer && c.durable_ticket > writer->settled();
}
