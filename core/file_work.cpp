#include "core/file_work.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "core/named_mutex.h"
#include "core/no_destroy.h"

namespace {
// The syncs of one call: what is left to take, and what is still running.
struct sync_call {
    const std::vector<int>* descriptors = nullptr;
    std::vector<int>* errors = nullptr;
    size_t next = 0;
    size_t running = 0;
};

struct work_list {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<sync_call*> calls;  // calls with descriptors left to take
    // Pieces of work to run, how many run now, and the threads that wait.
    std::deque<std::pair<void (*)(void*), void*>> pieces;
    int pieces_running = 0;
    int threads = 0;
    int idle = 0;
};

work_list& work() {
    static no_destroy<work_list> w;
    return w.value;
}

// Takes the next descriptor of the first call that has one left; under
// the lock.  False when none is left.
bool take(work_list& w, sync_call*& call, size_t& index) {
    while (!w.calls.empty()) {
        call = w.calls.front();
        if (call->next < call->descriptors->size()) {
            index = call->next++;
            ++call->running;
            return true;
        }
        w.calls.pop_front();
    }
    return false;
}

// Syncs the taken descriptor without the lock, and notes its end.
void sync_taken(work_list& w, sync_call& call, size_t index, std::unique_lock<std::mutex>& hold) {
    const int fd = (*call.descriptors)[index];
    hold.unlock();
    const int error = fsync(fd) == 0 ? 0 : errno;
    hold.lock();
    (*call.errors)[index] = error;
    if (--call.running == 0 && call.next == call.descriptors->size()) w.changed.notify_all();
}

void* file_work_thread(void*) {
    pthread_setname_np(pthread_self(), "file-work");
    work_list& w = work();
    std::unique_lock<std::mutex> hold(w.lock);
    for (;;) {
        sync_call* call = nullptr;
        size_t index = 0;
        if (take(w, call, index)) {
            sync_taken(w, *call, index, hold);
        } else if (!w.pieces.empty()) {
            const auto [piece, context] = w.pieces.front();
            w.pieces.pop_front();
            ++w.pieces_running;
            hold.unlock();
            piece(context);
            hold.lock();
            --w.pieces_running;
            w.changed.notify_all();
        } else {
            ++w.idle;
            w.changed.wait(hold);
            --w.idle;
        }
    }
    return nullptr;
}

// Makes threads up to `wanted`, within the limit; under the lock.
void add_threads(work_list& w, size_t wanted) {
    while (w.threads < file_work_threads && static_cast<size_t>(w.threads) < wanted) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, file_work_thread, nullptr) != 0) return;
        pthread_detach(thread);
        ++w.threads;
    }
}
}  // namespace

std::vector<int> sync_side_by_side(const std::vector<int>& descriptors) {
    std::vector<int> errors(descriptors.size(), 0);
    if (descriptors.size() < 2 || locking_disabled) {
        for (size_t i = 0; i < descriptors.size(); ++i) errors[i] = fsync(descriptors[i]) == 0 ? 0 : errno;
        return errors;
    }
    work_list& w = work();
    sync_call call;
    call.descriptors = &descriptors;
    call.errors = &errors;
    std::unique_lock<std::mutex> hold(w.lock);
    add_threads(w, static_cast<size_t>(w.pieces_running) + descriptors.size() - 1);
    w.calls.push_back(&call);
    w.changed.notify_all();
    // The caller syncs too, then waits for the threads' last.
    for (;;) {
        if (call.next < descriptors.size()) {
            const size_t index = call.next++;
            ++call.running;
            sync_taken(w, call, index, hold);
            continue;
        }
        if (call.running == 0 && call.next == descriptors.size()) break;
        w.changed.wait(hold);
    }
    // Gone from the list once every descriptor was taken.
    std::erase(w.calls, &call);
    return errors;
}

bool file_work_ready() {
    if (locking_disabled) return false;
    work_list& w = work();
    std::lock_guard<std::mutex> hold(w.lock);
    add_threads(w, 1);
    return w.threads > 0;
}

void run_on_file_work(void (*piece)(void*), void* context) {
    work_list& w = work();
    std::lock_guard<std::mutex> hold(w.lock);
    w.pieces.emplace_back(piece, context);
    // A thread for each piece that no idle thread takes, within the limit.
    if (static_cast<size_t>(w.idle) < w.pieces.size())
        add_threads(w, static_cast<size_t>(w.threads) + w.pieces.size() - static_cast<size_t>(w.idle));
    w.changed.notify_all();
}

bool file_work_idle() {
    work_list& w = work();
    std::lock_guard<std::mutex> hold(w.lock);
    return w.pieces.empty() && w.pieces_running == 0;
}
