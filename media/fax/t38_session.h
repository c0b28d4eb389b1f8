// The fax terminal a call port plays once its call is switched to T.38: the
// T.30 procedure in one of two roles, over the packet layer of
// t38_packets.h.
//
// Receiving (no pages queued when it starts): the session answers with CSI
// and DIS, takes DCS, the training check and the pages, acknowledges each
// page with MCF and, on EOP, writes the pages as a PDF through its
// `fax_output`.  Sending (pages queued): it waits for DIS, sends DCS, the
// training check at V.29 9600 and the pages one-dimensionally coded, and
// reports its progress through the output.
//
// The call port drives it on the RTP thread under `srv_run_mutex`: one
// `next_t38_packet` per 20 ms tick (a non-empty result goes to the peer),
// and every datagram of its T.38 sockets into `receive_udptl`.  Starts and
// queued pages come from the server timer thread under the same lock.
//
// Bounds: received HDLC octets without a frame end are dropped past
// `hdlc_max_frame`; received pages are capped by the document
// (fax_document.h).  The sending side has no time-outs: the call ends it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"
#include "media/fax/fax_document.h"
#include "media/fax/fax_output.h"
#include "media/fax/t38_packets.h"

// The states, with the names that log lines and the progress message show.
#define CALVORN_T38_STATES                   \
    X(idle, 0, "idle")                       \
    X(send_dis, 1, "send_dis")               \
    X(receive_dcs, 2, "receive_dcs")         \
    X(receive_training, 3, "receive_training") \
    X(send_cfr, 4, "send_cfr")               \
    X(receive_fax, 5, "receive_fax")         \
    X(receive_next, 6, "receive_next")       \
    X(send_mcf, 7, "send_mcf")               \
    X(receive_dcn, 8, "receive_dcn")         \
    X(receive_dis, 9, "receive_dis")         \
    X(send_dcs, 10, "send_dcs")              \
    X(send_training, 11, "send_training")    \
    X(send_page, 12, "send_page")            \
    X(send_mps, 13, "send_mps")              \
    X(send_eop, 14, "send_eop")              \
    X(receive_cfr, 15, "receive_cfr")        \
    X(recv_mcf, 16, "recv_mcf")              \
    X(send_dcn, 17, "send_dcn")              \
    X(finished, 18, "finished")              \
    X(failed, 19, "failed")

enum class t38_state : int32_t {
#define X(name, number, text) name = number,
    CALVORN_T38_STATES
#undef X
};

// The state's name; "failed" for a number outside the table.
const char* t38_state_name(t38_state state);

class t38_session : public t38_packet_sink {
public:
    t38_session() { clear(); }

    // Back to a fresh session; the port and the file name stay.
    void clear();
    void set_ids(const str& local_id, const str& file_name) {
        local_id_ = local_id;
        file_name_ = file_name;
    }
    // The call port (1024 for none) and its domain, for log lines, the PDF
    // pages and the progress message.
    void set_port(int32_t port, int32_t domain);
    void set_output(fax_output* output) { output_ = output; }
    // A receiving session that sends the CED indicator before DIS.
    void set_ced_first(bool on) { ced_first_ = on; }

    bool is_active() const { return !local_id_.empty(); }
    const str& local_id() const { return local_id_; }
    const str& file_name() const { return file_name_; }
    bool pages_left() const { return pages_sent_ < static_cast<int32_t>(pages_.size()); }
    bool has_failed() const { return state_ == t38_state::failed; }

    // One 20 ms tick; the UDPTL packet to send, empty for none.
    str next_t38_packet();
    void set_fax_state(t38_state state);
    // Restarts the procedure (the peer's T.38 address changed).
    void reset_fax_state();
    // A T.4 coded page; `pages` is the number of pages of the whole fax.
    void queue_fax_page(const str& page, int32_t pages);
    // One datagram from the T.38 socket; false when it looks like RTP.
    bool receive_udptl(const str& payload) { return packets_.receive_udptl(payload, *this); }

    // From the packet layer.
    void receive_hdlc(const str& octets, bool frame_end) override;
    void receive_t4_bits(const str& octets) override;
    void receive_t4_end(const str& octets) override;

    t38_state state() const { return state_; }
    int32_t state_ticks() const { return state_ticks_; }
    const str& remote_id() const { return remote_id_; }
    int32_t pages_sent() const { return pages_sent_; }
    uint32_t bytes_sent() const { return bytes_sent_; }
    uint32_t bytes_expected() const { return bytes_expected_; }
    fax_document& document() { return document_; }

private:
    void tick_idle(int32_t t);
    void tick_data(int32_t t);
    void report_fax_progress();
    void load_page();
    void on_dis(const str& fif);
    void on_dcs(const str& fif);
    void on_tsi(const str& identity);
    void on_cfr();
    void on_mcf();
    void on_mps(const str& rest);
    void on_eop(const str& rest);
    void take_frames();

    fax_document document_;
    t38_packets packets_;
    t38_state state_ = t38_state::idle;
    int32_t state_ticks_ = 0;
    bool ced_first_ = false;
    int32_t port_ = 1024;
    int32_t domain_ = 0;
    str hdlc_input_;
    str remote_id_;
    str local_id_;
    str file_name_;
    uint64_t dcs_deadline_ = 0;
    int32_t dis_repeats_ = 0;
    std::vector<str> pages_;
    str send_buffer_;
    int32_t pages_sent_ = 0;
    uint32_t bytes_sent_ = 0;
    uint32_t bytes_at_last_report_ = 0;
    uint32_t bytes_expected_ = 0;
    fax_output* output_ = nullptr;
};
