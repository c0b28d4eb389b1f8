// The prompts of external-call states that need the spoken numbers and the
// money amounts of the layers above: the caller's own number to call back,
// and the credit of a calling card whose balance fell below its threshold.
// Without them the caller hears only the fixed prompts of those states.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

struct extcall_prompt_services {
    // "$a/mb_use_caller_id.wav", the number digit by digit and the prompt
    // for key 1 when the number is dialable; empty otherwise.
    str (*caller_id_choice)(const str& number) = nullptr;
    // The prompt for key 2 of the call-back choice.
    str (*other_number_key)() = nullptr;
    // "$a/ex_your_credit.wav", the credit spoken in the call's language and
    // "space10" when the card's `balthres` is set and the credit of the
    // account `login` of the call's domain is below it; empty otherwise.
    str (*low_credit)(int32_t call, int32_t card, const str& login) = nullptr;
};
extcall_prompt_services& extcall_prompt_services_to_install();
