// The TLS server against OpenSSL's (libssl, as "openssl s_server" runs it)
// on the same certificate and key: full ECDHE-RSA-2048 handshakes with the
// suite ECDHE-RSA-AES128-GCM-SHA256 under TLS 1.2, the memory an idle
// connection holds after its handshake, and the throughput of AES-GCM
// records.  The client of every handshake is libssl over memory BIOs; only
// the server's work is timed, and our batches alternate with OpenSSL's.
// OpenSSL allocates from glibc, our sessions from the string pools.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <memory>
#include <vector>

#include "bench_compare.h"
#include "core/clock.h"
#include "core/str_pool.h"
#include "crypto/default_certificates.h"
#include "crypto/tls.h"

namespace {

const char* const suite_name = "ECDHE-RSA-AES128-GCM-SHA256";

struct fixture {
    default_certificate_texts texts;
    SSL_CTX* server_ctx = nullptr;
    SSL_CTX* client_ctx = nullptr;
};

// Builds a context that can negotiate nothing but TLS 1.2 with the one suite. Tickets and the
// session cache are off, so no handshake can be shortened by resuming an earlier session. A client
// passes null texts and gets no certificate.
SSL_CTX* make_ctx(bool server, const default_certificate_texts* texts) {
    SSL_CTX* ctx = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_cipher_list(ctx, suite_name);
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    if (texts) {
        BIO* chain = BIO_new_mem_buf(texts->certificate.c_str(), texts->certificate.length());
        X509* leaf = PEM_read_bio_X509(chain, nullptr, nullptr, nullptr);
        // The context takes its own reference to the leaf, which is therefore freed below.
        // SSL_CTX_add_extra_chain_cert instead takes over the certificate it is given, so `extra`
        // must not be freed. The loop ends when the text holds no further certificate.
        SSL_CTX_use_certificate(ctx, leaf);
        while (X509* extra = PEM_read_bio_X509(chain, nullptr, nullptr, nullptr))
            SSL_CTX_add_extra_chain_cert(ctx, extra);
        X509_free(leaf);
        BIO_free(chain);
        BIO* key_bio = BIO_new_mem_buf(texts->key.c_str(), texts->key.length());
        EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
        // The context keeps its own reference to the key too, so the local one is released here.
        SSL_CTX_use_PrivateKey(ctx, key);
        EVP_PKEY_free(key);
        BIO_free(key_bio);
    }
    return ctx;
}

// Creates the certificates and both contexts on the first call and keeps them until the process
// ends. The same texts go to our server through load_default_certificates and to OpenSSL's through
// make_ctx, so both sign with the same key. Call it once before timing starts, as generating a key
// is slow.
fixture& the_fixture() {
    static fixture* f = nullptr;
    if (!f) {
        f = new fixture();
        f->texts = generate_default_certificates(now_ms());
        load_default_certificates(f->texts);
        f->server_ctx = make_ctx(true, &f->texts);
        f->client_ctx = make_ctx(false, nullptr);
    }
    return *f;
}

// An OpenSSL endpoint on memory BIOs.
struct endpoint {
    SSL* ssl;
    BIO* in;   // what the peer sent, for this side to read
    BIO* out;  // what this side wrote
    explicit endpoint(SSL_CTX* ctx) : ssl(SSL_new(ctx)), in(BIO_new(BIO_s_mem())), out(BIO_new(BIO_s_mem())) {
        // Hands both BIOs over to the SSL object, so SSL_free in the destructor releases all
        // three. in and out remain usable as plain pointers until then.
        SSL_set_bio(ssl, in, out);
    }
    ~endpoint() { SSL_free(ssl); }
    // A copy would free the same SSL object a second time, so copying is ruled out.
    endpoint(const endpoint&) = delete;
    endpoint& operator=(const endpoint&) = delete;
    // Empties the outgoing side. A read from an empty memory BIO returns a value of 0 or less,
    // which ends the loop, and longer output is gathered in pieces of up to 16384 bytes. The
    // length is passed on because records are binary and can contain zero bytes.
    str take() {
        str bytes;
        char buffer[16384];
        int n;
        while ((n = BIO_read(out, buffer, sizeof buffer)) > 0) bytes += str(buffer, n);
        return bytes;
    }
    void give(const str& bytes) {
        if (!bytes.empty()) BIO_write(in, bytes.c_str(), bytes.length());
    }
};

// Called on each of our sessions before its handshake. It does not pin a version; against the
// libssl client TLS 1.2 results because that client offers nothing else.
void set_up_ours(tls& s) {
    s.set_parameters(str("tls10"), str("max"), str("tls10"), str("max"), str("tls10"), str("max"), str("false"), str());
}

// One full handshake with our server; the nanoseconds spent in it.
uint64_t our_handshake(tls& server) {
    // Passes flights back and forth until both sides are done. The first round carries the hello
    // messages and the second the key exchange and the Finished messages. The third lets the
    // client read the server's Finished. The limit of 10 ends the loop when a handshake gets
    // stuck, so callers check handshake_complete themselves.
    fixture& f = the_fixture();
    endpoint client(f.client_ctx);
    SSL_set_connect_state(client.ssl);
    uint64_t spent = 0;
    for (int round = 0; round < 10 && !(server.handshake_complete && SSL_is_init_finished(client.ssl)); ++round) {
        SSL_do_handshake(client.ssl);
        str to_server = client.take();
        // Just receive and send lie between the clock readings. The client's own work, which
        // includes checking the server's signature, stays outside.
        uint64_t t0 = clock_ns();
        server.receive(to_server);
        // Sending an empty text adds no data of its own and collects what the server has to
        // answer.
        str to_client = server.send(str());
        spent += clock_ns() - t0;
        client.give(to_client);
    }
    SSL_do_handshake(client.ssl);
    return spent;
}

// One full handshake with OpenSSL's server.
uint64_t openssl_handshake(SSL*& kept) {
    fixture& f = the_fixture();
    endpoint client(f.client_ctx);
    SSL_set_connect_state(client.ssl);
    uint64_t spent = 0;
    // Creating the server object counts, as does destroying it below. bm_full_handshake does the
    // same around our_handshake, so both figures cover the whole life of a session.
    uint64_t t0 = clock_ns();
    auto server = std::make_unique<endpoint>(f.server_ctx);
    SSL_set_accept_state(server->ssl);
    spent += clock_ns() - t0;
    for (int round = 0; round < 10 && !(SSL_is_init_finished(server->ssl) && SSL_is_init_finished(client.ssl));
         ++round) {
        SSL_do_handshake(client.ssl);
        str to_server = client.take();
        // The span includes moving the bytes through the memory BIOs, which is how this server
        // gets its input and hands over its output.
        t0 = clock_ns();
        server->give(to_server);
        SSL_do_handshake(server->ssl);
        str to_client = server->take();
        spent += clock_ns() - t0;
        client.give(to_client);
    }
    SSL_do_handshake(client.ssl);
    t0 = clock_ns();
    server.reset();
    spent += clock_ns() - t0;
    kept = nullptr;
    return spent;
}

// Runs four handshakes with our server and then four with OpenSSL's in each iteration, so slow
// changes in the machine's speed touch both alike. The first call of the_fixture stands before the
// loop to keep key generation out of it.
void bm_full_handshake(benchmark::State& state) {
    the_fixture();
    constexpr int batch = 4;
    uint64_t ours_ns = 0, theirs_ns = 0;
    int64_t done = 0;
    bool ok = true;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) {
            uint64_t t0 = clock_ns();
            auto server = std::make_unique<tls>();
            set_up_ours(*server);
            uint64_t made = clock_ns() - t0;
            ours_ns += made + our_handshake(*server);
            // One failed handshake marks the whole benchmark as failed, since an aborted one would
            // take less time and flatter the figure.
            ok = ok && server->handshake_complete && !server->failed;
            t0 = clock_ns();
            server.reset();
            ours_ns += clock_ns() - t0;
        }
        for (int i = 0; i < batch; ++i) {
            SSL* unused = nullptr;
            theirs_ns += openssl_handshake(unused);
        }
        done += batch;
    }
    if (!ok) state.SkipWithError("a handshake with our server failed");
    double ours = static_cast<double>(ours_ns) / static_cast<double>(done);
    double theirs = static_cast<double>(theirs_ns) / static_cast<double>(done);
    // The sums are nanoseconds per handshake: 500,000 ns give 2000 per second. The ratio is formed
    // from the times the other way round, so above 1 means that ours handles more.
    state.counters["ours_per_s"] = 1e9 / ours;
    state.counters["openssl_per_s"] = 1e9 / theirs;
    state.counters["ratio"] = theirs / ours;  // handshakes per second, ours / OpenSSL's
    if (state.thread_index() == 0)
        bench::record(bench::label_of(state, "TLS full handshake ECDHE-RSA-2048 (server)"), state.iterations() * batch,
                      ours, "openssl", theirs, nullptr, 0);
}

// The bytes an idle server session holds in the string pools: its own block
// and the buffers of its texts, each as the pool's size class carves it (a
// buffer shared by several members counts for each).  The pools count what
// they carve, not what is live, so the session is weighed member by member.
double pool_block(int64_t bytes) { return size_class_capacity(size_class_of(bytes)) + 32.0; }

double session_bytes(const tls& t) {
    // Starts with the block of the object itself and then adds the separate buffers. A new text
    // member of tls must be entered in the list below, or its buffer is left out of the figure.
    double total = pool_block(static_cast<int64_t>(sizeof(tls)));
    const str* texts[] = {&t.srtp_keys,
                          &t.srtp_profile,
                          &t.srtp_mki,
                          &t.fingerprint,
                          &t.input,
                          &t.pending_output,
                          &t.output,
                          &t.received,
                          &t.write_epoch,
                          &t.write_seq,
                          &t.other_epoch_seq,
                          &t.reassembly,
                          &t.master_secret,
                          &t.client_random,
                          &t.server_random,
                          &t.client_mac_secret,
                          &t.server_mac_secret,
                          &t.key_block,
                          &t.write_sequence,
                          &t.read_sequence,
                          &t.version,
                          &t.offered_version,
                          &t.handshake_input_buffer,
                          &t.transcript,
                          &t.session_id,
                          &t.cookie,
                          &t.log_prefix,
                          &t.client_cert_domain,
                          &t.peer_name,
                          &t.certificate_request,
                          &t.domain,
                          &t.server_name,
                          &t.pending_cert_domain,
                          &t.cipher_suite,
                          &t.key_log_file,
                          &t.peer_verify_data,
                          &t.own_verify_data,
                          &t.ec.curve.big_p.magnitude(),
                          &t.ec.curve.big_n.magnitude(),
                          &t.ec.ephemeral.magnitude(),
                          &t.ec.private_scalar.magnitude()};
    for (const str* text : texts) {
        // An empty text adds nothing, and any other counts with the size of its buffer rather than
        // its length.
        if (!text->empty()) total += text->buffer_size() + 32.0;
    }
    for (const str& der : t.own_certificate.chain()) total += der.buffer_size() + 32.0;
    for (const str& der : t.peer_certificate.chain()) total += der.buffer_size() + 32.0;
    // Capacity is used because a vector holds that much memory whatever its size.
    total += static_cast<double>(t.client_groups.capacity() * sizeof(int32_t));
    return total;
}

// Memory held per idle connection after its handshake: 200 server sessions
// of each kind (the clients gone); ours weighed in the string pools,
// OpenSSL's measured in glibc's heap.
void bm_idle_connection_memory(benchmark::State& state) {
    fixture& f = the_fixture();
    constexpr int count = 200;
    double ours_bytes = 0, theirs_bytes = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<tls>> ours;
        // our_handshake destroys its client on return, so just the server sessions stay alive in
        // the vector.
        for (int i = 0; i < count; ++i) {
            ours.push_back(std::make_unique<tls>());
            set_up_ours(*ours.back());
            our_handshake(*ours.back());
        }
        // Set back in each iteration, so the result is that of the last one. Dividing each session
        // by count while adding gives the mean.
        ours_bytes = 0;
        for (const auto& s : ours) ours_bytes += session_bytes(*s) / count;
        // Our sessions are gone before the heap is read, so releasing them cannot shift OpenSSL's
        // figure.
        ours.clear();

        // uordblks is the number of bytes in use in the C library's heap. The difference between
        // two readings is what the sessions made in between still hold.
        size_t heap_before = mallinfo2().uordblks;
        std::vector<std::unique_ptr<endpoint>> theirs;
        for (int i = 0; i < count; ++i) {
            theirs.push_back(std::make_unique<endpoint>(f.server_ctx));
            endpoint& server = *theirs.back();
            SSL_set_accept_state(server.ssl);
            // The client lives for one turn of the loop, so its memory is free again before the
            // second reading.
            endpoint client(f.client_ctx);
            SSL_set_connect_state(client.ssl);
            for (int round = 0; round < 10 && !SSL_is_init_finished(server.ssl); ++round) {
                SSL_do_handshake(client.ssl);
                server.give(client.take());
                SSL_do_handshake(server.ssl);
                client.give(server.take());
            }
        }
        // The cast to a signed type comes before the division, so a heap that had shrunk would
        // show as a small negative number and not as a huge one.
        theirs_bytes = static_cast<double>(static_cast<int64_t>(mallinfo2().uordblks - heap_before)) / count;
        theirs.clear();
    }
    state.counters["ours_bytes"] = ours_bytes;
    state.counters["openssl_bytes"] = theirs_bytes;
    state.counters["sizeof_tls"] = static_cast<double>(sizeof(tls));
}

// Records of `size` bytes: protected by the sender and checked by the
// receiver, ours against OpenSSL's, on connections of the same suite.
void bm_gcm_records(benchmark::State& state) {
    // Sets up one connection on each side before the measurement, then sends the same data through
    // both again and again. Sender and receiver count records in step, so each record has to be
    // received before the next is compared.
    fixture& f = the_fixture();
    int size = static_cast<int>(state.range(1));
    tls client, server;
    set_up_ours(client);
    set_up_ours(server);
    client.set_verify_peer(false);
    client.start_client();
    // The client speaks first, so each turn carries its flight to the server and the answer back.
    // The loop stops when both are done or after 10 turns.
    for (int i = 0; i < 10 && !(client.handshake_complete && server.handshake_complete); ++i) {
        server.receive(client.send(str()));
        client.receive(server.send(str()));
    }
    endpoint their_server(f.server_ctx), their_client(f.client_ctx);
    SSL_set_accept_state(their_server.ssl);
    SSL_set_connect_state(their_client.ssl);
    for (int i = 0; i < 10 && !SSL_is_init_finished(their_server.ssl); ++i) {
        SSL_do_handshake(their_client.ssl);
        their_server.give(their_client.take());
        SSL_do_handshake(their_server.ssl);
        their_client.give(their_server.take());
    }
    // The loop above ends as soon as the server is done, with its last flight still unread in the
    // client's BIO. This call lets the client read it; otherwise the test below would find it
    // unfinished.
    SSL_do_handshake(their_client.ssl);
    if (!server.handshake_complete || !SSL_is_init_finished(their_client.ssl)) {
        state.SkipWithError("handshake");
        return;
    }
    str data(static_cast<unsigned char>('d'), size);
    std::vector<char> buffer(static_cast<size_t>(size));
    bench::compare(
        state, "TLS AES-128-GCM record, protect and check",
        [&] {
            str got = server.receive(client.send(data));
            benchmark::DoNotOptimize(got.length());
        },
        "openssl",
        [&] {
            SSL_write(their_client.ssl, data.c_str(), size);
            their_server.give(their_client.take());
            // SSL_read returns data from one record at a time. A record carries up to 16384 bytes,
            // the larger of the two sizes used, so one call fetches all that SSL_write sent.
            int n = SSL_read(their_server.ssl, buffer.data(), size);
            benchmark::DoNotOptimize(n);
        });
    state.SetBytesProcessed(state.iterations() * bench::batch * size);
}

}  // namespace

BENCHMARK(bm_full_handshake)->Apply(bench::live_lock)->MinTime(2.0)->UseRealTime();
// One iteration is enough, as this measures memory and not time, and each iteration already
// averages over 200 sessions.
BENCHMARK(bm_idle_connection_memory)->Apply(bench::live_lock)->Iterations(1);
// The second argument is the record size: 1400 bytes, where the fixed cost of a record weighs
// more, and 16384, the most a TLS record may carry, where the cipher itself dominates.
BENCHMARK(bm_gcm_records)
    ->ArgNames({"lock", "bytes"})
    ->Args({1, 1400})
    ->Args({1, 16384})
    ->Setup(bench::lock_setup)->Teardown(bench::lock_teardown)
    ->MinTime(0.5);
