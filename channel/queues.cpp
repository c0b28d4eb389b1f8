// The control-to-server and server-to-control message queues.
#include "channel/queues.h"

#include <atomic>
#include <deque>
#include <iterator>

#include "channel/ctrl_messages.h"
#include "channel/srv_commands.h"
#include "core/callback.h"
#include "core/clock.h"
#include "core/no_destroy.h"
#include "core/timer.h"
#include "system/location_scope.h"

namespace {
// A message with the moment it was posted (scheduler clock).
struct queued_message {
    str text;
    uint64_t posted;
};

// One direction: the list, its posted flag and the drain timer.  The list
// and the flag are guarded by the queue's mutex only; `dispatching` (the
// post time of the message being handed on) is written by the draining
// thread alone and read by any (the load shedding on the receiving thread).
struct message_queue {
    std::deque<queued_message> messages;
    bool posted = false;
    uint64_t deferred = 0;
    std::atomic<uint64_t> dispatching{0};
    timeout drain_timer;
};

constinit no_destroy<named_mutex> pbxsrv_queue_mutex_storage;
constinit no_destroy<named_mutex> out_queue_mutex_storage;

message_queue& pbxsrv_queue() {
    static no_destroy<message_queue> q;
    return q.value;
}
message_queue& out_queue() {
    static no_destroy<message_queue> q;
    return q.value;
}

// Both timers are built before the threads start, so the function-local
// statics above are never raced.
[[maybe_unused]] const bool queues_built = (pbxsrv_queue(), out_queue(), true);

// Set on the server threads that run `out_flush` in every pass before they
// wait: their reports wake the control half once per pass, not once each.
thread_local bool posts_wait_for_flush = false;

void append(message_queue& q, named_mutex& m, const str& message, const char* caller, uint64_t waited_ns) {
    uint64_t now = clock_ns();
    uint64_t posted = waited_ns < now ? now - waited_ns : now;
    m.lock(caller, 1);
    q.messages.push_back({message, posted});
    q.posted = true;
    m.unlock(caller, 1);
}

// Reads and clears the posted flag.
bool take_posted(message_queue& q, named_mutex& m, const char* caller) {
    m.lock(caller, 1);
    bool posted = q.posted;
    q.posted = false;
    m.unlock(caller, 1);
    return posted;
}

// Takes the queued messages in batches and dispatches them in order without
// the queue mutex, messages posted meanwhile included, up to
// queue_drain_limit.  Returns true when messages are left for another pass
// (counted as deferred).
bool drain_pass(message_queue& q, named_mutex& m, const char* caller, void (*dispatch)(const str&)) {
    std::deque<queued_message> batch;
    int handed = 0;
    for (;;) {
        m.lock(caller, 1);
        size_t room = static_cast<size_t>(queue_drain_limit - handed);
        size_t waiting = q.messages.size();
        if (waiting > 0 && room == 0) q.deferred += waiting;
        if (waiting <= room) {
            batch.swap(q.messages);
        } else {
            auto end = q.messages.begin() + static_cast<std::ptrdiff_t>(room);
            batch.assign(std::make_move_iterator(q.messages.begin()), std::make_move_iterator(end));
            q.messages.erase(q.messages.begin(), end);
        }
        m.unlock(caller, 2);
        if (batch.empty()) return waiting > 0;
        for (const queued_message& message : batch) {
            q.dispatching.store(message.posted, std::memory_order_relaxed);
            dispatch(message.text);
        }
        q.dispatching.store(0, std::memory_order_relaxed);
        handed += static_cast<int>(batch.size());
        batch.clear();
    }
}
}  // namespace

named_mutex& pbxsrv_queue_mutex = pbxsrv_queue_mutex_storage.value;
named_mutex& out_queue_mutex = out_queue_mutex_storage.value;

void pbxsrv_post(const str& message, uint64_t waited_ns) {
    append(pbxsrv_queue(), pbxsrv_queue_mutex, message, "pbxsrv_post", waited_ns);
}

void pbxsrv_flush() {
    message_queue& q = pbxsrv_queue();
    if (take_posted(q, pbxsrv_queue_mutex, "pbxsrv_flush"))
        q.drain_timer.callback(sip_thread_queue, 0, callback_argument(pbxsrv_soap));
}

void pbxsrv_soap() {
    srv_run_mutex.must_own("pbxsrv_soap", 1);
    message_queue& q = pbxsrv_queue();
    if (drain_pass(q, pbxsrv_queue_mutex, "pbxsrv_soap", srv_soap_dispatch))
        q.drain_timer.callback(sip_thread_queue, 0, callback_argument(pbxsrv_soap));
}

void out_post(const str& message) {
    message_queue& q = out_queue();
    append(q, out_queue_mutex, message, "out_post", 0);
    if (!posts_wait_for_flush) q.drain_timer.callback(http_thread_queue, 0, callback_argument(calvorn_soap));
}

void out_posts_wait_for_flush() { posts_wait_for_flush = true; }

void out_flush() {
    message_queue& q = out_queue();
    if (take_posted(q, out_queue_mutex, "out_flush"))
        q.drain_timer.callback(http_thread_queue, 0, callback_argument(calvorn_soap));
}

void calvorn_soap() {
    location_scope scope("SOAP processing");
    message_queue& q = out_queue();
    if (drain_pass(q, out_queue_mutex, "calvorn_soap", ctrl_soap_dispatch))
        q.drain_timer.callback(http_thread_queue, 0, callback_argument(calvorn_soap));
}

namespace {
int queue_size(message_queue& q, named_mutex& m) {
    m.lock("queue_size", 1);
    int n = static_cast<int>(q.messages.size());
    m.unlock("queue_size", 1);
    return n;
}

uint64_t queue_deferred(message_queue& q, named_mutex& m) {
    m.lock("queue_deferred", 1);
    uint64_t n = q.deferred;
    m.unlock("queue_deferred", 1);
    return n;
}
}  // namespace

uint64_t pbxsrv_dispatch_wait_ns() {
    uint64_t posted = pbxsrv_queue().dispatching.load(std::memory_order_relaxed);
    return posted == 0 ? 0 : clock_ns() - posted;
}

namespace {
// The post time of the oldest message still queued, 0 for none.
uint64_t oldest_posted(message_queue& q, named_mutex& m, const char* caller) {
    m.lock(caller, 1);
    uint64_t posted = q.messages.empty() ? 0 : q.messages.front().posted;
    m.unlock(caller, 1);
    return posted;
}
}  // namespace

uint64_t out_queue_wait_ns() {
    uint64_t posted = oldest_posted(out_queue(), out_queue_mutex, "out_queue_wait_ns");
    return posted == 0 ? 0 : clock_ns() - posted;
}

uint64_t pbxsrv_backlog_ns() {
    message_queue& q = pbxsrv_queue();
    // A drain takes its batch off the queue: the command it hands on now is
    // older than any still queued.
    uint64_t posted = q.dispatching.load(std::memory_order_relaxed);
    if (posted == 0) posted = oldest_posted(q, pbxsrv_queue_mutex, "pbxsrv_backlog_ns");
    if (posted == 0) return 0;
    uint64_t now = clock_ns();
    return now > posted ? now - posted : 0;
}

int pbxsrv_queue_size() { return queue_size(pbxsrv_queue(), pbxsrv_queue_mutex); }
int out_queue_size() { return queue_size(out_queue(), out_queue_mutex); }
uint64_t pbxsrv_queue_deferred() { return queue_deferred(pbxsrv_queue(), pbxsrv_queue_mutex); }
uint64_t out_queue_deferred() { return queue_deferred(out_queue(), out_queue_mutex); }
