#include "core/serving_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "core/batch_state.h"
#include "core/file_work.h"

namespace batch_files {

// One file of a round of the serving writer: the thread's own copies of
// its path and contents, the hand-overs it carries, its replacement and
// the error that ended it (0: none).
struct serving_state::round_file {
    std::string path;
    std::string data;
    int32_t mode = -1;
    std::vector<uint64_t> numbers;
    replacement r;
    int error = 0;
};
// A sync of a round: an appended file or a folder.
struct serving_state::round_sync {
    sync_entry entry;
    int error = 0;
};


void serving_state::hand_sync(const str& path, bool folder, bool created_it) {
    ++handed;
    outstanding.insert(handed);
    syncs.push_back(sync_entry{std::string(held_name(path.view())), folder, created_it, handed});
    batches().notify();
}

void serving_state::hand_failure(const str& path, int error, bool undo) {
    ++handed;
    failures[handed] = error;
    const std::string_view name = held_name(path.view());
    if (undo && tainted.emplace(std::string(name), error).second) unsaved.emplace_back(name);
    note_settled();
}

void serving_state::close_answer() {
    if (handed <= answers_through) return;
    const uint64_t first = answers_through + 1;
    answers_through = handed;
    answer_ends.push_back(handed);
    // A failure found while the answer was open fails it whole.
    auto failed = failures.lower_bound(first);
    if (failed != failures.end() && failed->first <= handed) failed_answers.emplace(handed, failed->second);
    batches().notify();
}

int serving_state::answer_error(uint64_t number) const {
    if (number > answers_through) return 0;
    auto end = std::lower_bound(answer_ends.begin(), answer_ends.end(), number);
    if (end == answer_ends.end()) return 0;
    auto failed = failed_answers.find(*end);
    return failed == failed_answers.end() ? 0 : failed->second;
}

void serving_state::record_failure(uint64_t number, int error) {
    failures[number] = error;
    outstanding.erase(number);
    if (number > answers_through) return;
    auto end = std::lower_bound(answer_ends.begin(), answer_ends.end(), number);
    if (end != answer_ends.end()) failed_answers.emplace(*end, error);
}


str serving_state::take_spare(const str& folder) {
    std::lock_guard<std::mutex> hold(spares_lock);
    auto it = spares.find(folder.view());
    if (it == spares.end() || it->second.empty()) return str();
    str spare = own_str(it->second.back());
    it->second.pop_back();
    return spare;
}

bool serving_state::keep_spare(const str& path) {
    std::lock_guard<std::mutex> hold(spares_lock);
    std::vector<std::string>& kept = spares[std::string(directory_of(path).view())];
    if (kept.size() >= spares_per_folder) return false;
    // Emptied at once: a spare holds neither the old row's bytes nor its
    // room on the disk (a full disk stays full for the next write).
    const std::string name(path.view());
    if (truncate(name.c_str(), 0) != 0) return false;
    kept.push_back(name);
    return true;
}

void serving_state::remove_spares() {
    std::lock_guard<std::mutex> hold(spares_lock);
    for (const auto& [folder, kept] : spares)
        for (const std::string& spare : kept) unlink(spare.c_str());
    spares.clear();
}

// The first half of a round's commit, under no lock: every file is
// written beside its target, then the new files and the appended ones
// (each once, however many answers appended to it) are synced side by
// side (core/file_work.h); each error lands on its file or sync.
void serving_state::write_and_sync(std::vector<round_file>& round, std::vector<round_sync>& round_syncs) {
    std::vector<int> descriptors;
    std::vector<round_file*> written;
    for (round_file& f : round) {
        const str p = own_str(f.path);
        bool special = false;
        if (!find_replacement_target(p, f.r, special)) {
            f.error = special ? write_in_place(own_str(f.data), f.r.target) ? 0 : EIO : EISDIR;
            continue;
        }
        int fd = -1;
        const str spare = f.mode < 0 && f.r.existed ? take_spare(directory_of(f.r.target)) : str();
        if ((f.error = open_temporary(own_str(f.data), p, f.mode, f.r, fd, spare)) != 0) continue;
        descriptors.push_back(fd);
        written.push_back(&f);
    }
    // The appended files, each once: its descriptor (-1 for none) and error.
    struct append {
        str path;
        int fd = -1;
        int error = 0;
    };
    std::vector<append> appends;
    const auto append_of = [&](const str& path) {
        return std::find_if(appends.begin(), appends.end(), [&](const append& a) { return a.path == path; });
    };
    for (const round_sync& s : round_syncs) {
        const str path = own_str(s.entry.path);
        if (s.entry.folder || append_of(path) != appends.end()) continue;
        append& a = appends.emplace_back(append{path});
        a.fd = open_path(path, O_RDONLY);
        if (a.fd >= 0)
            descriptors.push_back(a.fd);
        else if (errno != ENOENT)  // one removed since needs nothing
            a.error = errno;
    }
    const std::vector<int> synced = sync_side_by_side(descriptors);
    size_t k = 0;
    for (; k < written.size(); ++k)
        written[k]->error = close_temporary(descriptors[k], synced[k], own_str(written[k]->path), written[k]->r);
    for (append& a : appends) {
        if (a.fd >= 0) {
            ::close(a.fd);
            a.error = synced[k++];
        }
        if (a.error != 0) log_file_failure("Could not sync", a.path, a.error);
    }
    for (round_sync& s : round_syncs)
        if (!s.entry.folder) s.error = append_of(own_str(s.entry.path))->error;
}

// The serving writer's commit of a round (under the lock `hold` on entry
// and on return, without it meanwhile): every file is written beside its
// target and synced; an answer with a file or sync that failed fails whole
// (and so does every answer that carries one of its changes), so none of
// its files replaces its target; the files of the answers left replace
// their targets, each keeping a second name for the file it replaces, and
// each folder that lost or got a name is synced once.  A rename or folder
// sync that fails fails its answers whole too: every file of them already
// renamed is put back (the previous file takes its name again, a new one
// loses it), and only then are the second names dropped.  Then the round's
// hand-overs are settled: a failed one with its error, its file no longer
// held (readers see the disk again) and marked for the serving thread to
// undo in memory.
void serving_state::commit(std::vector<round_file>& round, std::vector<round_sync>& round_syncs,
                         std::unique_lock<std::mutex>& hold) {
    hold.unlock();
    write_and_sync(round, round_syncs);
    hold.lock();
    const auto fail = [&](const std::vector<uint64_t>& numbers, int error) {
        for (uint64_t n : numbers) {
            auto end = std::lower_bound(answer_ends.begin(), answer_ends.end(), n);
            if (n <= answers_through && end != answer_ends.end()) failed_answers.emplace(*end, error);
        }
    };
    // Under the lock: every file and sync of an answer that failed fails.
    const auto spread_failures = [&] {
        for (bool spread = true; spread;) {
            spread = false;
            for (round_file& f : round)
                for (uint64_t n : f.numbers)
                    if (f.error == 0 && (f.error = answer_error(n)) != 0) {
                        fail(f.numbers, f.error);
                        spread = true;
                    }
            for (round_sync& s : round_syncs)
                if (s.error == 0 && (s.error = answer_error(s.entry.number)) != 0) spread = true;
        }
    };
    // Under the lock: every file and sync marked failed fails its answers.
    const auto fail_marked = [&] {
        for (const round_file& f : round)
            if (f.error != 0) fail(f.numbers, f.error);
        for (const round_sync& s : round_syncs)
            if (s.error != 0) fail({s.entry.number}, s.error);
        spread_failures();
    };
    fail_marked();
    hold.unlock();
    std::vector<char> placed(round.size(), 0);
    for (size_t i = 0; i < round.size(); ++i) {
        round_file& f = round[i];
        if (f.r.temp.empty()) continue;  // in place, or failed
        if (f.error != 0) {
            discard_temporary(f.r);
            continue;
        }
        if ((f.error = keep_previous(f.r)) == 0 && (f.error = put_in_place(f.r)) == 0) {
            placed[i] = 1;
            continue;
        }
        // A rename that fails (a disk turned read-only) fails its answers:
        // the files of them not renamed yet stay where they are.
        drop_previous(f.r);
        hold.lock();
        fail(f.numbers, f.error);
        spread_failures();
        hold.unlock();
    }
    const auto folder_of = [](const round_sync& s) {
        return s.entry.folder ? own_str(s.entry.path) : directory_of(own_str(s.entry.path));
    };
    // Puts back the renamed files of the failed answers; the folders that
    // changed again, to be synced.
    const auto put_back_failed = [&] {
        std::vector<str> folders;
        for (size_t i = 0; i < round.size(); ++i) {
            if (!placed[i] || round[i].error == 0) continue;
            placed[i] = 0;
            put_back_previous(round[i].r);
            drop_previous(round[i].r);
            const str folder = directory_of(round[i].r.target);
            if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
        }
        return folders;
    };
    std::vector<str> put_back = put_back_failed();
    std::vector<str> folders;
    const auto add_folder = [&](const str& folder) {
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    };
    for (size_t i = 0; i < round.size(); ++i)
        if (placed[i]) add_folder(directory_of(round[i].r.target));
    for (const round_sync& s : round_syncs)
        if (s.error == 0 && (s.entry.folder || s.entry.created)) add_folder(folder_of(s));
    for (const str& folder : put_back) add_folder(folder);
    bool folder_failed = false;
    const std::vector<int> folder_errors = sync_by_names(folders, true);
    for (size_t k = 0; k < folders.size(); ++k) {
        const int error = folder_errors[k];
        if (error == 0) continue;
        const str& folder = folders[k];
        folder_failed = true;
        for (round_file& f : round)
            if (f.error == 0 && !f.r.target.empty() && directory_of(f.r.target) == folder) f.error = error;
        for (round_sync& s : round_syncs)
            if (s.error == 0 && folder_of(s) == folder) s.error = error;
    }
    if (folder_failed) {
        hold.lock();
        fail_marked();
        hold.unlock();
        // The files put back reach the disk as far as it still takes a sync.
        sync_by_names(put_back_failed(), true);
    }
    // The previous file of a replaced row is the next temporary file of its
    // folder: the file system then neither frees nor makes an inode for it.
    for (round_file& f : round) {
        if (f.error == 0 && f.mode < 0 && !f.r.previous.empty() && keep_spare(f.r.previous)) f.r.previous.clear();
        drop_previous(f.r);
    }
    bool any_written = false;
    hold.lock();
    for (round_file& f : round) {
        auto it = files.find(f.path);
        held_file& h = it->second;
        h.writing = false;
        if (f.error == 0) {
            any_written = true;
            for (uint64_t n : h.writing_numbers) outstanding.erase(n);
            h.writing_numbers.clear();
            if (h.queued)
                order.push_back(it->first);
            else
                files.erase(it);
            continue;
        }
        for (uint64_t n : h.writing_numbers) record_failure(n, f.error);
        // Contents handed over meanwhile carry the failed change too.
        if (h.queued) {
            --waiting;
            for (uint64_t n : h.queued_numbers) record_failure(n, f.error);
        }
        if (tainted.emplace(f.path, f.error).second) unsaved.push_back(f.path);
        files.erase(it);
    }
    for (const round_sync& s : round_syncs) {
        if (s.error == 0) {
            outstanding.erase(s.entry.number);
        } else {
            record_failure(s.entry.number, s.error);
        }
    }
    note_settled();
    batches().notify();
    if (any_written) note_write_success();
    if (on_written) on_written();
}


void serving_state::note_settled() {
    const uint64_t through = outstanding.empty() ? handed : *outstanding.begin() - 1;
    settled.store(through, std::memory_order_release);
    // An answer whose hand-overs are all settled is needed no more.
    while (!answer_ends.empty() && answer_ends.front() <= through) {
        failed_answers.erase(answer_ends.front());
        answer_ends.pop_front();
    }
}

bool serving_state::waits_for_round(const held_file& f) const {
    if (!f.queued || f.queued_numbers.empty()) return false;
    return answers_open_here == 0 || f.queued_numbers.back() <= answers_through;
}

bool serving_state::answer_ready() const {
    for (const std::string& path : order) {
        auto it = files.find(path);
        if (it != files.end() && it->second.queued && !it->second.writing &&
            it->second.queued_numbers.back() <= answers_through)
            return true;
    }
    return !syncs.empty() && syncs.front().number <= answers_through;
}


bool serving_state::take_handed(std::string_view name, const str& data, int32_t mode) {
    ++handed;
    // A change made on top of a write that failed and is not undone yet
    // carries what failed: it fails too.
    auto undone = tainted.find(name);
    if (undone != tainted.end()) {
        failures[handed] = undone->second;
        note_settled();
        return true;
    }
    outstanding.insert(handed);
    hold_contents(name, data, mode).queued_numbers.push_back(handed);
    return true;
}

void serving_state::taken_back(const held_file& f) {
    for (uint64_t n : f.queued_numbers) outstanding.erase(n);
    note_settled();
}

bool serving_state::step_ready() const {
    if (finished.load(std::memory_order_relaxed)) return false;
    if (answer_ready()) return true;
    if (!closed) return false;
    for (const auto& [path, f] : files)
        if (f.writing) return false;
    return true;
}

void serving_state::step(std::unique_lock<std::mutex>& hold) {
    // A closed writer takes what its open scope handed over too.
    if (closed) close_answer();
    if (!answer_ready()) {
        finished.store(true, std::memory_order_release);
        leave();
        std::erase(batches().serving, this);
        return;
    }
    // Every complete answer that waits, in one round: a busy disk's syncs
    // then serve all the answers that came meanwhile.
    std::vector<round_file> round;
    std::deque<std::string> later;
    for (std::string& path : order) {
        auto it = files.find(path);
        if (it == files.end() || !it->second.queued || it->second.writing) continue;  // passed over
        held_file& f = it->second;
        if (f.queued_numbers.back() > answers_through) {
            later.push_back(std::move(path));
            continue;
        }
        f.queued = false;
        f.writing = true;
        --waiting;
        round_file& taken = round.emplace_back();
        taken.path = it->first;
        taken.data = f.data;
        taken.mode = f.mode;
        taken.numbers = f.writing_numbers = std::move(f.queued_numbers);
        f.queued_numbers.clear();
    }
    order.swap(later);
    std::vector<round_sync> round_syncs;
    while (!syncs.empty() && syncs.front().number <= answers_through) {
        round_syncs.push_back(round_sync{std::move(syncs.front())});
        syncs.pop_front();
    }
    commit(round, round_syncs, hold);
}


void serving_state::write_taken(std::map<std::string, held_file, std::less<>>::iterator it,
                                std::unique_lock<std::mutex>& hold) {
    held_file& f = it->second;
    std::vector<round_file> round(1);
    round[0].path = it->first;
    round[0].data = f.data;
    round[0].mode = f.mode;
    round[0].numbers = f.writing_numbers = std::move(f.queued_numbers);
    f.queued_numbers.clear();
    std::vector<round_sync> none;
    commit(round, none, hold);
}

}  // namespace batch_files

using batch_files::batches;

serving_writer::serving_writer(void (*written)()) : state_(std::make_shared<batch_files::serving_state>()) {
    state_->on_written = written;
    batch_files::start_batch_work(state_, state_.get());
}

serving_writer::~serving_writer() { close(); }

void serving_writer::close() {
    std::lock_guard<std::mutex> hold(batches().lock);
    state_->closed = true;
    batches().notify();
}

bool serving_writer::finished() const { return state_->finished.load(std::memory_order_acquire); }

bool serving_writer::threaded() const { return state_->threaded; }

uint64_t serving_writer::handed() const {
    std::lock_guard<std::mutex> hold(batches().lock);
    return state_->handed;
}

uint64_t serving_writer::settled() const { return state_->settled.load(std::memory_order_acquire); }

int32_t serving_writer::failure_between(uint64_t first, uint64_t last) const {
    std::lock_guard<std::mutex> hold(batches().lock);
    auto failed = state_->failures.lower_bound(first);
    return failed != state_->failures.end() && failed->first <= last ? failed->second : 0;
}

void serving_writer::forget_failures_through(uint64_t last) {
    std::lock_guard<std::mutex> hold(batches().lock);
    state_->failures.erase(state_->failures.begin(), state_->failures.upper_bound(last));
}

std::vector<str> serving_writer::take_unsaved() {
    std::lock_guard<std::mutex> hold(batches().lock);
    std::vector<str> paths;
    for (const std::string& path : state_->unsaved) paths.push_back(batch_files::own_str(path));
    state_->unsaved.clear();
    return paths;
}

void serving_writer::undone(const str& path) {
    std::lock_guard<std::mutex> hold(batches().lock);
    auto it = state_->tainted.find(batch_files::held_name(path.view()));
    if (it != state_->tainted.end()) state_->tainted.erase(it);
}

serving_writer_scope::serving_writer_scope(serving_writer& writer) : write_batch_scope(writer.state_.get()) {
    ++batch_files::answers_open_here;
}

serving_writer_scope::~serving_writer_scope() {
    --batch_files::answers_open_here;
    std::lock_guard<std::mutex> hold(batches().lock);
    batch_files::serving_in_scope->close_answer();
}
