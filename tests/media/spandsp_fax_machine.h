// spandsp's fax machines as the calling far end of a call port test (the
// audio one and the T.38 terminal), behind an interface free of spandsp's
// headers: they declare a function of the same name as one of ours, so the
// two cannot meet in one translation unit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/str.h"
#include "tests/media/fax_test_util.h"

class spandsp_fax_machine {
public:
    // A calling machine that sends the pages of the TIFF file (no ECM).
    explicit spandsp_fax_machine(const std::string& tiff);
    ~spandsp_fax_machine();
    spandsp_fax_machine(const spandsp_fax_machine&) = delete;
    spandsp_fax_machine& operator=(const spandsp_fax_machine&) = delete;

    // The next `n` samples it sends (silence after its end).
    void transmit(int16_t* samples, int n);
    // Samples it hears.
    void receive(const int16_t* samples, int n);
    // Its result once the call is over (0: every page went through), -1
    // until then; and that result in words.
    int completion() const { return completion_; }
    std::string completion_text() const;

private:
    static void phase_e(void* t30, void* user, int code);
    void* fax_ = nullptr;
    int completion_ = -1;
};

// spandsp's T.38 terminal (no ECM): calling and sending the pages of a
// TIFF file, or answering and storing the pages it receives in one.
// spandsp's T.38 core hands out and takes IFP packets; the UDPTL framing
// with redundancy (up to three earlier packets) is the test's.
class spandsp_t38_machine {
public:
    enum class role { send_file, receive_file };
    spandsp_t38_machine(const std::string& tiff, role r);
    ~spandsp_t38_machine();
    spandsp_t38_machine(const spandsp_t38_machine&) = delete;
    spandsp_t38_machine& operator=(const spandsp_t38_machine&) = delete;

    // One 20 ms tick of its timers: the UDPTL datagrams it sends now.
    std::vector<str> tick();
    // A UDPTL datagram it receives: its primary IFP packet goes to the T.38
    // core, once per sequence number.
    void receive(const str& datagram);
    int completion() const { return completion_; }
    std::string completion_text() const;

private:
    static void phase_e(void* t30, void* user, int code);
    static int transmit(void* core, void* user, const uint8_t* packet, int length, int count);
    void* terminal_ = nullptr;
    udptl_framer framer_;
    std::vector<str> outgoing_;
    int last_sequence_ = -1;
    int completion_ = -1;
};
