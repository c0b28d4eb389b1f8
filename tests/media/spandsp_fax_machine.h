// spandsp's audio fax machine as the calling far end of a call port test,
// behind an interface free of spandsp's headers: they declare a function
// of the same name as one of ours, so the two cannot meet in one
// translation unit.
#pragma once

#include <cstdint>
#include <string>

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
