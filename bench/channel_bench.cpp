// Channel message speed against msgpack-c in the same process, and queue
// throughput between two threads against a plain mutex-and-condition-
// variable queue.
//
//  - encode/decode of a received SIP packet with its source and local
//    addresses (command 38: connection key, packet text, two nested
//    address lists, transport) and of a dialog command (command 78 with
//    sixteen short fields).  msgpack gets the same structure as an array of
//    alternating tags and values, addresses as nested arrays, the packet and
//    address bytes as bin.  Both sides produce a fresh buffer per message,
//    as a poster must (the message goes into a queue); the decoders read
//    every field, ours into `str` values as handlers keep them, the peer
//    into strings of its own (from the C library's malloc).
//  - post-and-drain: one thread posts messages to the control-to-server
//    queue and flushes after every 64, the server timer thread drains them
//    into a handler; the peer moves the same strings through a
//    std::mutex/std::condition_variable/std::deque queue and reads their
//    fields.
// Counters (bench_compare.h): ours_ns, the peer's ns and ratio = ours /
// peer (below 1 means faster); lock=0 runs in the start-up mode, lock=1
// with locking on as in the running process.
#include <benchmark/benchmark.h>
#include <msgpack.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "bench/bench_compare.h"
#include "bench/glibc_allocator.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/server_threads.h"
#include "channel/srv_commands.h"
#include "core/timer.h"

namespace {
using clock_type = std::chrono::steady_clock;
double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

const char packet_text[] =
    "INVITE sip:201@pbx.example.com SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 192.168.1.20:5060;branch=z9hG4bK-524287-1---77ba2cd1b3a8e3b5;rport\r\n"
    "Max-Forwards: 70\r\n"
    "Contact: <sip:200@192.168.1.20:5060;transport=udp>\r\n"
    "To: <sip:201@pbx.example.com>\r\n"
    "From: \"Alice\" <sip:200@pbx.example.com>;tag=c2a6e0b2\r\n"
    "Call-ID: NjU0ZGIxN2M0ZTJkNWI4OTUwZjRkNzEwZDI0ZTNhNzk\r\n"
    "CSeq: 1 INVITE\r\n"
    "Allow: INVITE, ACK, CANCEL, BYE, NOTIFY, REFER, MESSAGE, OPTIONS, INFO, SUBSCRIBE\r\n"
    "Content-Type: application/sdp\r\n"
    "User-Agent: Desk Phone 5.1\r\n"
    "Content-Length: 240\r\n\r\n"
    "v=0\r\no=- 1 2 IN IP4 192.168.1.20\r\ns=-\r\nc=IN IP4 192.168.1.20\r\nt=0 0\r\n"
    "m=audio 4000 RTP/AVP 0 8 9 101\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\n"
    "a=rtpmap:9 G722/8000\r\na=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\na=sendrecv\r\n";

const unsigned char source_bytes[4] = {192, 168, 1, 20};
const unsigned char local_bytes[4] = {192, 168, 1, 2};

// The fields of a dialog command: tag and text.
struct field {
    int tag;
    const char* text;
};
const field dialog_fields[] = {
    {19, "a84b4c76e66710@pbx.example.com"},
    {57, "\"Alice\" <sip:200@pbx.example.com>"},
    {144, "<sip:201@pbx.example.com>"},
    {150, "<sip:201@192.168.1.21:5060;transport=udp>"},
    {146, "3"},
    {27, "0 8 9"},
    {28, "false"},
    {47, "rfc2833"},
    {29, "4"},
    {127, "false"},
    {43, "1"},
    {48, "7200"},
    {132, "udp:1"},
    {93, "<sip:200@pbx.example.com>"},
    {5, "ring1"},
    {96, "0"},
};

// The poster's arguments: the packet and two ip_adr values whose address
// bytes are already a str.
struct packet_arguments {
    str packet;
    str source = str(source_bytes, 4);
    str local = str(local_bytes, 4);
};

void write_address(msg_writer& w, int tag, const str& bytes, int port) {
    w.open(tag);
    w.text(4, bytes);
    w.number(101, port);
    w.close();
}

str encode_packet_ours(const packet_arguments& a) {
    msg_writer w(a.packet.length() + 80);
    w.open(38);
    w.text(66, "udp:1");
    w.text(73, a.packet);
    write_address(w, 134, a.source, 5060);
    write_address(w, 45, a.local, 5060);
    w.text(145, "udp");
    return w.take();
}

void pack_text(msgpack_packer* pk, const char* s, size_t n) {
    msgpack_pack_str(pk, n);
    msgpack_pack_str_body(pk, s, n);
}

void pack_address(msgpack_packer* pk, int tag, const unsigned char* bytes, int port) {
    msgpack_pack_int(pk, tag);
    msgpack_pack_array(pk, 4);
    msgpack_pack_int(pk, 4);
    msgpack_pack_bin(pk, 4);
    msgpack_pack_bin_body(pk, bytes, 4);
    msgpack_pack_int(pk, 101);
    msgpack_pack_int(pk, port);
}

// A fresh buffer holding the packet command; the caller frees it.
msgpack_sbuffer encode_packet_msgpack(const str& packet) {
    msgpack_sbuffer buf;
    msgpack_sbuffer_init(&buf);
    msgpack_packer pk;
    msgpack_packer_init(&pk, &buf, msgpack_sbuffer_write);
    msgpack_pack_array(&pk, 2);
    msgpack_pack_int(&pk, 38);
    msgpack_pack_array(&pk, 10);
    msgpack_pack_int(&pk, 66);
    pack_text(&pk, "udp:1", 5);
    msgpack_pack_int(&pk, 73);
    msgpack_pack_bin(&pk, static_cast<size_t>(packet.length()));
    msgpack_pack_bin_body(&pk, packet.c_str(), static_cast<size_t>(packet.length()));
    pack_address(&pk, 134, source_bytes, 5060);
    pack_address(&pk, 45, local_bytes, 5060);
    msgpack_pack_int(&pk, 145);
    pack_text(&pk, "udp", 3);
    return buf;
}

str encode_dialog_ours() {
    msg_writer w;
    w.open(78);
    for (const field& f : dialog_fields) w.text(f.tag, f.text);
    return w.take();
}

msgpack_sbuffer encode_dialog_msgpack() {
    msgpack_sbuffer buf;
    msgpack_sbuffer_init(&buf);
    msgpack_packer pk;
    msgpack_packer_init(&pk, &buf, msgpack_sbuffer_write);
    msgpack_pack_array(&pk, 2);
    msgpack_pack_int(&pk, 78);
    msgpack_pack_array(&pk, 2 * (sizeof dialog_fields / sizeof dialog_fields[0]));
    for (const field& f : dialog_fields) {
        msgpack_pack_int(&pk, f.tag);
        pack_text(&pk, f.text, strlen(f.text));
    }
    return buf;
}

// What a handler takes out of the packet command.
struct packet_fields {
    str connection, packet, transport, source, local;
    int source_port = 0, local_port = 0;
};

int64_t decode_packet_ours(const str& message) {
    msg_fields outer(message);
    msg_fields f = outer.nested(38);
    packet_fields p;
    p.connection = f.text(66);
    p.packet = f.text(73);
    p.transport = f.text(145);
    msg_fields source = f.nested(134);
    msg_fields local = f.nested(45);
    p.source = source.text(4);
    p.source_port = source.to_int(101);
    p.local = local.text(4);
    p.local_port = local.to_int(101);
    return p.packet.length() + p.source_port + p.local_port + p.source.length() + p.connection.length();
}

// The peer keeps what ours keeps: every text value ours turns into a str
// becomes a string of its own, every number is read.
bench::glibc_string owned(const msgpack_object& v) {
    return v.type == MSGPACK_OBJECT_BIN ? bench::glibc_string(v.via.bin.ptr, v.via.bin.size)
                                        : bench::glibc_string(v.via.str.ptr, v.via.str.size);
}

int64_t decode_packet_msgpack(const char* data, size_t size) {
    msgpack_unpacked u;
    msgpack_unpacked_init(&u);
    int64_t sum = 0;
    if (msgpack_unpack_next(&u, data, size, nullptr) == MSGPACK_UNPACK_SUCCESS) {
        msgpack_object_array& top = u.data.via.array;
        msgpack_object_array& f = top.ptr[1].via.array;
        bench::glibc_string connection, packet, transport, source, local;
        int64_t source_port = 0, local_port = 0;
        for (uint32_t i = 0; i + 1 < f.size; i += 2) {
            int64_t tag = f.ptr[i].via.i64;
            const msgpack_object& v = f.ptr[i + 1];
            if (tag == 73) packet = owned(v);
            if (tag == 66) connection = owned(v);
            if (tag == 145) transport = owned(v);
            if (tag == 134 || tag == 45) {
                const msgpack_object_array& a = v.via.array;
                (tag == 134 ? source : local) = owned(a.ptr[1]);
                (tag == 134 ? source_port : local_port) = a.ptr[3].via.i64;
            }
        }
        sum = static_cast<int64_t>(packet.size() + source.size() + connection.size()) + source_port + local_port;
        benchmark::DoNotOptimize(transport);
        benchmark::DoNotOptimize(local);
    }
    msgpack_unpacked_destroy(&u);
    return sum;
}

int64_t decode_dialog_ours(const str& message) {
    msg_fields outer(message);
    msg_fields f = outer.nested(78);
    int64_t sum = 0;
    for (const field& d : dialog_fields) sum += f.text(d.tag).length();
    sum += f.to_int(48) + f.to_int(43);
    return sum;
}

int64_t decode_dialog_msgpack(const char* data, size_t size) {
    msgpack_unpacked u;
    msgpack_unpacked_init(&u);
    int64_t sum = 0;
    if (msgpack_unpack_next(&u, data, size, nullptr) == MSGPACK_UNPACK_SUCCESS) {
        msgpack_object_array& f = u.data.via.array.ptr[1].via.array;
        for (uint32_t i = 0; i + 1 < f.size; i += 2) {
            const msgpack_object& v = f.ptr[i + 1];
            bench::glibc_string text = owned(v);
            sum += static_cast<int64_t>(text.size());
            int64_t tag = f.ptr[i].via.i64;
            if (tag == 48 || tag == 43) sum += view_to_int(std::string_view(v.via.str.ptr, v.via.str.size));
        }
    }
    msgpack_unpacked_destroy(&u);
    return sum;
}

void bm_encode_sip_packet(benchmark::State& state) {
    packet_arguments args{str(packet_text)};
    bench::compare(
        state, "encode SIP packet command",
        [&] {
            str m = encode_packet_ours(args);
            benchmark::DoNotOptimize(m);
        },
        "msgpack",
        [&] {
            msgpack_sbuffer b = encode_packet_msgpack(args.packet);
            benchmark::DoNotOptimize(b.data);
            msgpack_sbuffer_destroy(&b);
        });
}

void bm_decode_sip_packet(benchmark::State& state) {
    str packet(packet_text);
    str m = encode_packet_ours(packet_arguments{packet});
    msgpack_sbuffer b = encode_packet_msgpack(packet);
    bench::compare(
        state, "decode SIP packet command", [&] { benchmark::DoNotOptimize(decode_packet_ours(m)); }, "msgpack",
        [&] { benchmark::DoNotOptimize(decode_packet_msgpack(b.data, b.size)); });
    msgpack_sbuffer_destroy(&b);
}

void bm_encode_dialog_command(benchmark::State& state) {
    bench::compare(
        state, "encode dialog command",
        [&] {
            str m = encode_dialog_ours();
            benchmark::DoNotOptimize(m);
        },
        "msgpack",
        [&] {
            msgpack_sbuffer b = encode_dialog_msgpack();
            benchmark::DoNotOptimize(b.data);
            msgpack_sbuffer_destroy(&b);
        });
}

void bm_decode_dialog_command(benchmark::State& state) {
    str m = encode_dialog_ours();
    msgpack_sbuffer b = encode_dialog_msgpack();
    bench::compare(
        state, "decode dialog command", [&] { benchmark::DoNotOptimize(decode_dialog_ours(m)); }, "msgpack",
        [&] { benchmark::DoNotOptimize(decode_dialog_msgpack(b.data, b.size)); });
    msgpack_sbuffer_destroy(&b);
}


BENCHMARK(bm_encode_sip_packet)->Apply(bench::lock_modes);
BENCHMARK(bm_decode_sip_packet)->Apply(bench::lock_modes);
BENCHMARK(bm_encode_dialog_command)->Apply(bench::lock_modes);
BENCHMARK(bm_decode_dialog_command)->Apply(bench::lock_modes);

// Queue throughput.
std::atomic<int64_t> delivered{0};
void count_delivery(const str& payload) {
    benchmark::DoNotOptimize(payload.length());
    delivered.fetch_add(1, std::memory_order_relaxed);
}

// Posts `n` messages from this thread while the server timer thread drains
// them; seconds until the last one was handled.
double channel_queue_seconds(int64_t n, const str& message) {
    set_srv_command_handler(srv_command::soap_receive_packet, count_delivery);
    delivered.store(0);
    std::atomic<bool> stop{false};
    std::thread consumer([&stop, n] {
        srv_run_mutex.lock("bench_consumer", 1);
        while (delivered.load(std::memory_order_relaxed) < n && !stop.load()) timer_thread_round(server_timer_thread);
        srv_run_mutex.unlock("bench_consumer", 1);
    });
    auto start = clock_type::now();
    for (int64_t i = 0; i < n; ++i) {
        pbxsrv_post(message);
        if ((i & 63) == 63) pbxsrv_flush();
    }
    pbxsrv_flush();
    consumer.join();
    return seconds_since(start);
}

// The peer: the same strings through a plain locked deque with a condition
// variable, drained in batches.
double plain_queue_seconds(int64_t n, const str& message) {
    std::mutex m;
    std::condition_variable cv;
    std::deque<str> q;
    int64_t handled = 0;
    std::thread consumer([&] {
        std::deque<str> batch;
        while (handled < n) {
            {
                std::unique_lock<std::mutex> lock(m);
                cv.wait(lock, [&] { return !q.empty(); });
                batch.swap(q);
            }
            for (const str& s : batch) {
                msg_fields f(s);
                benchmark::DoNotOptimize(f.size());
                ++handled;
            }
            batch.clear();
        }
    });
    auto start = clock_type::now();
    for (int64_t i = 0; i < n; ++i) {
        {
            std::lock_guard<std::mutex> lock(m);
            q.push_back(message);
        }
        if ((i & 63) == 63) cv.notify_one();
    }
    cv.notify_one();
    consumer.join();
    return seconds_since(start);
}

void bm_queue_post_and_drain(benchmark::State& state) {
    constexpr int64_t per_round = 100000;
    str message = encode_packet_ours(packet_arguments{str(packet_text)});
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        ours += channel_queue_seconds(per_round, message);
        theirs += plain_queue_seconds(per_round, message);
    }
    double total = static_cast<double>(per_round) * static_cast<double>(state.iterations());
    double ours_ns = ours * 1e9 / total, plain_ns = theirs * 1e9 / total;
    state.counters["ours_ns"] = ours_ns;
    state.counters["plain_ns"] = plain_ns;
    state.counters["ratio"] = ours_ns / plain_ns;
    bench::record(bench::label_of(state, "post and drain, two threads"), state.iterations(), ours_ns, "plain queue",
                  plain_ns, nullptr, 0);
}

// Two threads: locking must be on.
BENCHMARK(bm_queue_post_and_drain)->Apply(bench::live_lock)->Iterations(5)->UseRealTime();
}  // namespace
