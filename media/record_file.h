// A recording being written: samples coded into the file's format (16-bit
// linear in one or two channels, µ-law or GSM), the first 410 bytes and the
// last 2050 bytes of audio trimmed, the length limited, and the bytes
// handed to the media file thread in appends of about 127 KB, the last of
// which completes the WAV header and reports the file.
//
// Runs in the server half under srv_run_mutex.
#pragma once

#include <gsm.h>

#include <cstdint>
#include <deque>

#include "core/str.h"

class record_file {
public:
    record_file() { clear(); }
    ~record_file();
    record_file(const record_file&) = delete;
    record_file& operator=(const record_file&) = delete;

    // Closes any open file and starts `name` in `format` (1, 2, 7, 49);
    // `append` keeps an existing non-empty file and writes after it.
    void open(uint32_t domain, const str& name, uint32_t format, int32_t max_seconds, bool append);
    // One block of samples; the first and last moments are trimmed.
    void feed(const str& samples);
    // Codes and queues samples without trimming.
    void write(const str& samples);
    void set_new_name(const str& name) { new_name = name; }
    // Writes the last bytes, completes the header, renames when asked, and
    // clears the record.
    void close();

    uint32_t domain = 0;
    uint32_t received = 0;
    uint32_t total = 0;
    uint32_t enabled = 1;
    int32_t limit = 0;
    int32_t units = 0;
    str name;
    str new_name;
    str pending;
    std::deque<str> delay_line;
    uint32_t format = 0;
    bool create = true;
    str staging;
    gsm gsm_encoder = nullptr;

private:
    void clear();
};

// The format code of the control half's format text: "true" or "gsm" 49,
// "linear" 1, "linear2" 2, anything else 7.
uint32_t record_format_of(const str& text);
