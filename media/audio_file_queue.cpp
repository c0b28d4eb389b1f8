// Audio file requests and their service (audio_file_queue.h).
#include "media/audio_file_queue.h"

#include <cstring>
#include <deque>
#include <set>

#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/reports.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "media/audio_cache.h"
#include "media/media_file_thread.h"

namespace {

// Turns requests from many producers into work on the one slot shared with the media file thread.
// Producers append to a single deque; `fd_audio_prepare` takes its head and `serve` picks the
// handler for its kind. A handler that needs the disk fills the slot, marks the request
// `dispatched`, hands over a job and returns `waiting`. Once the slot is no longer busy the same
// request is served again, and `dispatched` leads it to the part that deals with the outcome. The
// slot may be touched only while it is not busy.
std::deque<audio_file_request>& request_queue() {
    static no_destroy<std::deque<audio_file_request>> queue;
    return queue.value;
}

void queue_request(const char* caller, audio_file_request request) {
    srv_run_mutex.must_own(caller, 0);
    request_queue().push_back(std::move(request));
}

// `serve_read` tells the two refusals apart; append, remove and rename treat both alike.
enum class path_check { ok, too_long, outside };

// The path of a name in `path`: backslashes read as slashes; it must fit
// `room` bytes with its NUL and stay inside the working directory: no
// absolute name, no ".." component and no zero byte, which would cut the
// name short on its way to the file system (refusals of the latter are
// logged).
path_check request_path(const str& name, int32_t room, str& path) {
    path = name.replace_all("\\", "/");
    if (path.length() + 1 > room) return path_check::too_long;
    bool outside = path.empty() || path.at(0) == '/' || path.find_char('\0') >= 0;
    // Compares whole components, so "a..b" passes while "a/../b" fails at its second one. The
    // bound is `<=` so that the loop also ends cleanly after a trailing slash, with an empty last
    // component.
    for (int start = 0; !outside && start <= path.length();) {
        int slash = path.mid(start).find_char('/');
        int end = slash < 0 ? path.length() : start + slash;
        outside = path.substr(start, end - start) == "..";
        start = end + 1;
    }
    if (!outside) return path_check::ok;
    log_message(log_category::media, 2, "Media: File name %s is outside the working directory", format_arg_str(name));
    return path_check::outside;
}

// The caller must have checked the length with `request_path` against the size of `into`; nothing
// is checked here.
void copy_text(char* into, const str& text) {
    memcpy(into, text.c_str(), static_cast<size_t>(text.length()));
    into[text.length()] = '\0';
}

// `done` removes the request from the queue; `waiting` keeps it at the head for another visit.
enum class served { done, waiting };

served serve_read(audio_file_request& r, media_file_slot& slot) {
    audio_file_cache& cache = audio_cache();
    if (audio_cache_entry* entry = cache.find(r.name)) {
        cache.open_again(*entry);
        return served::done;
    }
    // A later visit: the slot holds the chunk just read. A full chunk means more may follow, a
    // shorter one ends the file: 300000 bytes in chunks of 131072 arrive as 131072, 131072 and
    // 37856. The next read is asked for only if a whole further chunk would still fit the cache
    // limit, because its real length is not known yet.
    if (r.dispatched) {
        slot.accumulator.append(slot.buffer, slot.length);
        bool full_chunk = slot.length >= media_file_chunk;
        if (full_chunk && slot.accumulator.length() + int64_t{media_file_chunk} <= cache.limit()) {
            hand_media_file_job(slot, media_file_job::read_next);
            return served::waiting;
        }
        if (full_chunk)
            log_message(log_category::media, 2, "Media: File %s is larger than the audio cache; only %d bytes are played",
                        format_arg_str(r.name), format_arg_int(slot.accumulator.length()));
        cache.add(r.name, slot.accumulator, r.finish);
        slot.accumulator.clear();
        return served::done;
    }
    r.dispatched = true;
    slot.accumulator.clear();
    str path;
    path_check check = request_path(r.name, media_file_path_size, path);
    if (check == path_check::too_long) return served::done;
    if (check == path_check::outside) {
        // A name we refuse reads as an empty file: its player ends at once.
        cache.add(r.name, str(), r.finish);
        return served::done;
    }
    copy_text(slot.path, path);
    hand_media_file_job(slot, media_file_job::open_read);
    return served::waiting;
}

// The files being appended to that lost a piece: they are no whole file,
// and their end reports nothing written.
std::set<str>& broken_files() {
    static no_destroy<std::set<str>> files;
    return files.value;
}

served serve_append(audio_file_request& r, media_file_slot& slot) {
    // A cached copy no longer matches the file once bytes are added; left in place, it would
    // answer the next `read_open` with the old content.
    audio_cache().remove(r.name);
    if (r.dispatched) {
        if (!slot.written) broken_files().insert(r.name);
        if (!r.finish) return served::done;
        // `erase` both tests the mark and removes it, so a later file of the same name is not
        // taken for broken.
        const bool whole = broken_files().erase(r.name) == 0;
        if (whole) report_file_written(static_cast<int32_t>(r.domain), r.owner_text, r.name);
        return served::done;
    }
    // A new file starts without the mark that an earlier series of pieces under this name may have
    // left, for instance one that never reached its `finish`.
    if (r.create) broken_files().erase(r.name);
    str path;
    if (request_path(r.name, media_file_path_size, path) != path_check::ok || r.data.length() > media_file_chunk) {
        log_message(log_category::media, 4, "Media: Append request for file %s failed because it cannot send %d bytes",
                    format_arg_str(r.name), format_arg_int(r.data.length()));
        return served::done;
    }
    copy_text(slot.path, path);
    memcpy(slot.buffer, r.data.c_str(), static_cast<size_t>(r.data.length()));
    slot.length = r.data.length();
    slot.create = r.create;
    slot.finish = r.finish;
    slot.total = static_cast<int32_t>(r.total);
    slot.format = static_cast<int32_t>(r.format);
    r.dispatched = true;
    hand_media_file_job(slot, media_file_job::write);
    return served::waiting;
}

served serve_remove(audio_file_request& r, media_file_slot& slot) {
    if (r.cache_only) {
        audio_cache().remove(r.name);
        return served::done;
    }
    if (r.dispatched) return served::done;
    // Comes before the path check, so even a refused name loses its cache entry.
    audio_cache().remove(r.name);
    str path;
    if (request_path(r.name, media_file_path_size, path) != path_check::ok) return served::done;
    r.dispatched = true;
    copy_text(slot.path, path);
    hand_media_file_job(slot, media_file_job::remove);
    return served::waiting;
}

served serve_rename(audio_file_request& r, media_file_slot& slot) {
    if (r.dispatched) return served::done;
    audio_cache().remove(r.name);
    str from, to;
    if (request_path(r.name, media_file_path_size, from) != path_check::ok ||
        request_path(r.data, media_file_chunk, to) != path_check::ok)
        return served::done;
    copy_text(slot.path, from);
    // A rename needs two names but the slot has one path, so the new name travels in the data
    // buffer. That is why it is checked against `media_file_chunk` and not against the path size.
    copy_text(slot.buffer, to);
    r.dispatched = true;
    hand_media_file_job(slot, media_file_job::rename);
    return served::waiting;
}

served serve(audio_file_request& r, media_file_slot& slot) {
    switch (r.kind) {
        case audio_request_kind::read_open:
            return serve_read(r, slot);
        case audio_request_kind::read_close:
            audio_cache().close(r.name);
            return served::done;
        case audio_request_kind::append:
            return serve_append(r, slot);
        case audio_request_kind::remove:
            return serve_remove(r, slot);
        case audio_request_kind::rename:
            return serve_rename(r, slot);
        case audio_request_kind::flush:
            audio_cache().remove(r.name);
            return served::done;
    }
    return served::done;
}

}  // namespace

void read_open(const str& name, bool keep_long) {
    audio_file_request r;
    r.kind = audio_request_kind::read_open;
    r.name = name;
    // `finish` carries `keep_long` for a read. It reaches the cache only when the file is added; a
    // cache hit in `serve_read` does not look at it.
    r.finish = keep_long;
    queue_request("read_open", std::move(r));
}

void read_close(const str& name) {
    audio_file_request r;
    r.kind = audio_request_kind::read_close;
    r.name = name;
    queue_request("read_close", std::move(r));
}

void delete_something(const str& name, bool cache_only) {
    audio_file_request r;
    r.kind = audio_request_kind::remove;
    r.name = name;
    r.cache_only = cache_only;
    queue_request("delete_something", std::move(r));
}

void append_something(int32_t domain, const str& owner_text, const str& name, const str& data, int32_t format,
                      bool create, bool finish, int32_t total) {
    audio_file_request r;
    r.kind = audio_request_kind::append;
    r.name = name;
    r.data = data;
    r.format = static_cast<uint32_t>(format);
    r.total = static_cast<uint32_t>(total);
    r.create = create;
    r.finish = finish;
    r.domain = static_cast<uint32_t>(domain);
    r.owner_text = owner_text;
    queue_request("append_something", std::move(r));
}

void rename_something(const str& name, const str& new_name) {
    audio_file_request r;
    r.kind = audio_request_kind::rename;
    r.name = name;
    r.data = new_name;
    queue_request("rename_something", std::move(r));
}

void audio_flush(const str& name) {
    audio_file_request r;
    r.kind = audio_request_kind::flush;
    r.name = name;
    queue_request("audio_flush", std::move(r));
}

void fd_audio_prepare() {
    srv_run_mutex.must_own("fd_audio_prepare", 0);
    media_file_slot& slot = media_file_slot_of_process();
    auto& queue = request_queue();
    // Everything that memory answers is served in this call; the first
    // request that needs the file thread stops it.
    while (!queue.empty() && !slot.busy.load(std::memory_order_acquire)) {
        // On `waiting` the request stays at the head, and a later call finds it there with
        // `dispatched` set. The acquire load in the loop condition keeps the handler's reads of
        // the slot from moving ahead of the busy check.
        if (serve(queue.front(), slot) == served::waiting) return;
        queue.pop_front();
        slot.job = media_file_job::none;
    }
}

int32_t audio_requests_queued() { return static_cast<int32_t>(request_queue().size()); }

// The flush takes its place in the queue, so requests already waiting are served before the entry
// is dropped.
void soap_audio_flush(const str& payload) { audio_flush(msg_fields(payload).text(msg_tag::file)); }
