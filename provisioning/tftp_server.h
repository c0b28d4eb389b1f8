// The TFTP server: phones fetch files of the "tftp" folder, or files
// generated for them from the template that the model script chooses, and
// may write files (logged; stored in the folder when setting tftp_write is
// "true").
//
// RFC 1350 without options: 512-byte blocks in lock step.  The server ports
// are opened by the network layer (setting ip_tftp_port) and their
// datagrams arrive through `tftp_receive`; every transfer then runs on a
// UDP socket of its own (a port the system chooses), which the main loop
// polls through the row `tftp_transfer_poll_row`.  A transfer takes
// datagrams only from its client's address and port.  A DATA block is sent
// at most four times, one second apart; a transfer ends when its last block
// is acknowledged, on an ERROR from the client, after the retries, or 60
// seconds after its latest block (write transfers: after the request).
//
// Bounds: at most `tftp_transfer_limit` transfers at once (further requests
// are dropped and logged); a write transfer beyond `tftp_upload_limit`
// bytes ends with ERROR 3 and stores nothing; a repeated DATA block is
// acknowledged again but not appended.
//
// Control half, under `ctrl_run_mutex` (main loop and control timers).
#pragma once

#include <cstdint>
#include <list>

#include "core/str.h"
#include "core/timer.h"
#include "net/ip_adr.h"
#include "net/udp_socket.h"
#include "system/control_loop.h"

constexpr int32_t tftp_block_size = 512;
constexpr int32_t tftp_transmissions = 4;
constexpr int32_t tftp_retransmit_s = 1;
constexpr int32_t tftp_close_s = 60;
constexpr int32_t tftp_transfer_limit = 256;
constexpr int32_t tftp_upload_limit = 1024 * 1024;

struct tftp_transfer {
    udp_socket socket;
    ip_adr peer;
    bool write = false;  // a write transfer (receives DATA)
    bool from_file = false;
    int fd = -1;  // the file sent when from_file
    str content;  // data not yet sent when not from_file
    timeout close_timer;
    timeout retransmit_timer;
    str last_packet;
    int32_t retries = 0;
    // Read transfers: the block awaiting its ACK; write transfers: the next
    // DATA block expected.
    uint16_t block = 1;
    bool last_block = false;
    str file_name;
    str received;
    bool received_complete = false;

    tftp_transfer() = default;
    tftp_transfer(const tftp_transfer&) = delete;
    tftp_transfer& operator=(const tftp_transfer&) = delete;
    ~tftp_transfer();
};

// The running transfers, oldest first.
std::list<tftp_transfer>& tftp_transfers();
// The transfer whose socket has that local port; null for none.
tftp_transfer* find_tftp_transfer(int32_t port);

// A datagram of a server port.
void tftp_receive(udp_socket& server, const str& datagram, const ip_adr& source);
// A datagram of a transfer's socket.
void tftp_transfer_input(tftp_transfer& transfer, const str& datagram, const ip_adr& source);

// The text before the first NUL byte; empty when there is none.
str text_before_nul(const str& text);

// The main loop's row for the transfer sockets.
poll_source_row tftp_transfer_poll_row();
// The timer callbacks (by the transfer's local port), for their names.
void tftp_retransmit(int32_t port);
void tftp_close_port(int32_t port);
