// What a test case is doing, for the report of a crash: tests/test_main.cpp
// prints the case's last step and the crashing thread's own last step when
// a signal ends the process (a crash leaves no gtest output behind it, and
// a case that waits minutes on peers may crash anywhere in them).  A case
// names its phases with case_step; run_command names each peer command as
// the step of the thread that runs it.
//
// The texts live in fixed buffers that the signal handler reads as they
// are: writing a step takes no lock and never allocates, and a step torn by
// a write of another thread at the moment of a crash is still bounded.
// Everything is inline.
#pragma once

#include <cstring>
#include <string_view>

constexpr size_t case_step_size = 512;

// The last step any thread of the case named.
inline char case_step_text[case_step_size] = "";
// The last step of this thread.
inline thread_local char thread_step_text[case_step_size] = "";

// `text` and then `more`, cut to the buffer.
inline void copy_step(char (&to)[case_step_size], std::string_view text, std::string_view more = {}) {
    size_t n = 0;
    for (std::string_view part : {text, more}) {
        const size_t k = part.size() < case_step_size - 1 - n ? part.size() : case_step_size - 1 - n;
        if (k == 0) continue;  // an empty view may have no data at all
        std::memcpy(to + n, part.data(), k);
        n += k;
    }
    to[n] = '\0';
}

// Names what the case does from now on (a phase of a long case).
inline void case_step(std::string_view text) {
    copy_step(case_step_text, text);
    copy_step(thread_step_text, text);
}

// Names what this thread does from now on (a peer command it waits for),
// leaving the case's step as it is.
inline void thread_step(std::string_view text, std::string_view more = {}) { copy_step(thread_step_text, text, more); }
