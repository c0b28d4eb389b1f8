// The load of the DTLS handshake benchmark (bench/dtls_handshake_bench.cpp):
// OpenSSL's DTLS 1.2 client making full handshakes one after the other, each
// from a new UDP socket on loopback, for a number of seconds.  It offers one
// cipher suite, the group P-256 and the SRTP profile SRTP_AES128_CM_SHA1_80
// (as a browser does), presents no certificate, checks nothing of the
// server's (both servers present the same one), and ends every session with
// close_notify.  Prints "N handshakes in T real seconds, F failed".
//
//   calvorn_bench_dtls_client PORT SECONDS SUITE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s PORT SECONDS SUITE\n", argv[0]);
        return 2;
    }
    int port = atoi(argv[1]);
    double seconds = atof(argv[2]);
    SSL_CTX* ctx = SSL_CTX_new(DTLS_client_method());
    if (!ctx || !SSL_CTX_set_min_proto_version(ctx, DTLS1_2_VERSION) ||
        !SSL_CTX_set_max_proto_version(ctx, DTLS1_2_VERSION) || !SSL_CTX_set_cipher_list(ctx, argv[3]) ||
        !SSL_CTX_set1_groups_list(ctx, "P-256") || SSL_CTX_set_tlsext_use_srtp(ctx, "SRTP_AES128_CM_SHA1_80") != 0) {
        fprintf(stderr, "cannot set up the DTLS client\n");
        return 1;
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server.sin_port = htons(static_cast<uint16_t>(port));
    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    auto end = start + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
    long done = 0, failed = 0;
    while (clock::now() < end) {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
            fprintf(stderr, "cannot open a UDP socket\n");
            return 1;
        }
        BIO* bio = BIO_new_dgram(fd, BIO_CLOSE);
        BIO_ctrl(bio, BIO_CTRL_DGRAM_SET_CONNECTED, 0, &server);
        SSL* ssl = SSL_new(ctx);
        SSL_set_bio(ssl, bio, bio);
        if (SSL_connect(ssl) == 1) {
            ++done;
            SSL_shutdown(ssl);
        } else {
            ++failed;
        }
        SSL_free(ssl);
    }
    double elapsed = std::chrono::duration<double>(clock::now() - start).count();
    printf("%ld handshakes in %.2f real seconds, %ld failed\n", done, elapsed, failed);
    SSL_CTX_free(ctx);
    return 0;
}
