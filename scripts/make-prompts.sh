#!/bin/sh
# Writes a minimal English prompt set into a working directory: every
# prompt the call applications play (mailbox, attendants, agent and hunt
# groups, conferences, star codes, service flags, wake-up and calling-card
# calls, spoken numbers and dates) as audio_en/*.wav spoken by espeak-ng,
# the ring-back tone audio_en/ringback.wav, and the tones and music of
# audio_moh/ (music on hold "moh.wav", "moh2.wav" and "moh3.wav", comfort
# noise, beeps, gongs, paging chimes, the fax tones) made by sox.  All
# files are 8 kHz mono 16-bit WAV, each written under a temporary name and
# renamed.  Existing files are kept, so recorded prompts put there by hand
# stay.
#
#   scripts/make-prompts.sh [WORKING-DIRECTORY]
set -eu
dir=${1:-.}
command -v espeak-ng >/dev/null || { echo "espeak-ng is not installed" >&2; exit 1; }
command -v sox >/dev/null || { echo "sox is not installed" >&2; exit 1; }
mkdir -p "$dir/audio_en" "$dir/audio_moh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

say() {
    out="$dir/audio_en/$1.wav"
    [ -s "$out" ] && return 0
    espeak-ng -v en -s 150 -w "$tmp/say.wav" "$2"
    # Resampled with 3 dB of headroom (it may overshoot a loud peak), then
    # brought to a peak of -1 dB: the dither that sox adds when it writes 16
    # bits (random, so not every run) would clip a peak at full scale, and
    # warn.
    sox "$tmp/say.wav" -c 1 -b 16 "$tmp/out.wav" gain -3 rate 8000 gain -n -1
    mv "$tmp/out.wav" "$out"
}
# tone DIRECTORY NAME SYNTH-ARGUMENTS: sox's synth (and the effects after
# it) at half volume.
tone() {
    out="$dir/$1/$2.wav"
    [ -s "$out" ] && return 0
    sox -n -r 8000 -c 1 -b 16 "$tmp/out.wav" synth $3 vol 0.5
    mv "$tmp/out.wav" "$out"
}
# melody NAME SECONDS-PER-NOTE FREQUENCY...: soft notes one after the
# other, twice over, in audio_moh (music on hold that loops without a jump).
melody() {
    out="$dir/audio_moh/$1.wav"
    [ -s "$out" ] && return 0
    length=$2
    shift 2
    notes=""
    i=0
    for round in 1 2; do
        for f in "$@"; do
            sox -n -r 8000 -c 1 -b 16 "$tmp/note$i.wav" synth "$length" sine "$f" sine mix "$((f * 3 / 2))" \
                fade 0.03 "$length" 0.15 vol 0.3
            notes="$notes $tmp/note$i.wav"
            i=$((i + 1))
        done
    done
    sox $notes "$tmp/out.wav"
    rm -f $notes
    mv "$tmp/out.wav" "$out"
}

n=0
while [ $n -le 23 ]; do say "bi_$n" "$n"; n=$((n + 1)); done
for n in 30 40 50 60 70 80 90 100 1000 2000; do say "bi_$n" "$n"; done
say bi_1f "one"
say bi_minus "minus"; say bi_star "star"; say bi_pound "pound"; say bi_plus "plus"; say bi_dot "dot"
for k in 0 1 2 3 4 5 6 7 8 9; do say "bi_press_$k" "press $k"; done
say bi_press_star "press star"; say bi_press_pound "press pound"
say bi_oclock "o'clock"; say bi_am "A M"; say bi_pm "P M"
say bi_today "today"; say bi_yesterday "yesterday"
say bi_received "received"; say bi_from "from"; say bi_to "to"
for m in jan:January feb:February mar:March apr:April may:May jun:June jul:July aug:August \
         sep:September oct:October nov:November dec:December; do
    say "bi_${m%%:*}" "${m#*:}"
done
d=1
while [ $d -le 31 ]; do say "bi_${d}th" "the ${d}th"; d=$((d + 1)); done
say busy "The line is busy."
say mb_this_is_the_mailbox_of "This is the mailbox of"
say mb_you_have_reached "You have reached a mailbox."
say mb_leave_msg_after_tone "Please leave a message after the tone."
say mb_connect_operator "To reach the operator,"
say aa_offer_cellphone "To try the cell phone, press 3."
say mb_full "The mailbox is full."
say mb_thank_you_for_message "Thank you for your message."
say mb_message_deleted "The message was deleted."
say mb_after_recording "The maximum length of the message has been reached."
say mb_to_send "To send the message to"
say ex_enter_access_code "Please enter your access code."
say mb_wrong_pin "Wrong PIN."
say mb_you_have "You have"; say mb_new "new"; say mb_and "and"; say mb_saved "saved"
say mb_message "message"; say mb_messages "messages"; say mb_number "Message number"
say mb_marked_urgent "marked urgent"; say mb_marked_private "marked private"; say mb_marked_deleted "marked deleted"
say mb_main_menu "Main menu."; say mb_main_menu1 "To listen to your messages, press 1."
say mb_main_menu2 "To change your PIN, press 2."; say mb_main_menu3 "To record your name, press 3."
say mb_main_menu4 "To record a greeting, press 4."; say mb_main_menu9 "To choose your greeting, press 9."
say mb_enter_choice2 "To send a message,"; say ex_call_vpa "To make a call,"
say mb_end_of_message "End of message."; say mb_to_repeat "To repeat it,"; say mb_to_delete "To delete it,"
say mb_to_callback "To call back,"; say mb_to_envelope "To hear the envelope,"; say mb_to_help "For help,"
say mb_no_name_ask1 "Your mailbox has no name yet."; say mb_no_name_ask2 "To record it, press 1."
say mb_no_name_ask3 "To go on without, press 2."
say mb_record_name_start "Please say your name after the tone."
say mb_record_greet_start "Please record your greeting after the tone."
say mb_recordmessage "Please record your message after the tone."
say mb_record_name_verify "To hear it, press 1. To use it, press 2. To record again, press 3. To delete it, press 4."
say mb_pin_greet "Please enter your new PIN."
say mb_pin_verify1 "Your new PIN is"; say mb_pin_verify2 "To store it, press 1. To cancel, press star."
say mb_message_urgent "The message is marked urgent."; say mb_message_private "The message is marked private."
say mb_reverse "To rewind,"; say mb_stop_playback "To pause or resume,"; say mb_fastforward "To fast forward,"
say mb_to_move "To forward it,"; say mb_to_move2 "To forward it,"; say mb_to_save "To save it,"
say mb_move "To move it,"; say mb_copy "To copy it,"; say mb_to_comment "To add a comment,"
say mb_to_copy "To copy it, press 3."
say mb_to_mark_urgent "To mark it urgent,"; say mb_to_mark_private "To mark it private,"
say mb_move_mailbox "Please enter the mailbox number."; say code_speeda "Please enter the destination, then pound."
say mb_sendmessagerecipalm "Please enter a destination, then pound. When done, press pound."
say code_record_start "Please record after the tone."
say mb_moving "The message was moved."; say mb_copied "The message was copied."
say mb_move_noexist "That mailbox does not exist."; say aa_not_existing "That number does not exist."
say aa_extension "extension"; say aa_for "For"
say mb_callback_number "The number to call back is"; say mb_confirm "To call,"; say mb_cancel "To cancel,"
say aa_try_later "Please try again later."
say bi_for_language "For English,"; say mb_record_menu4b "."
say co_welcome_conference "Welcome to the conference."
say co_enter_pin "Please enter the conference PIN."; say co_wrong_pin "The PIN is not correct."
say co_right_pin "You are entering the conference."; say co_only_one "You are the only participant."
say co_there_is "There is one other participant."; say co_there_are "There are"
say co_more_participants "other participants."; say co_record "This conference is recorded."
say co_say_name "Please say your name after the tone."; say co_join "To join the conference, press 1."
say bi_1n "one"
say bi_thank_you "Thank you."
say bi_active "The service is active."; say bi_inactive "The service is inactive."
say bi_night_on "Night service is on."; say bi_night_off "Night service is off."
say bi_recording "This call is recorded."; say bi_recording2 "This call may be recorded."
say bi_recording3 "Recording has started."

# Auto attendant.
say aa_welcome_auto "Welcome."
say aa_enter_extension_number "Please enter the extension number."
say aa_enter_extension_number_pound "Please enter the extension number, then pound."
say aa_enter_first_name "Please enter the first letters of the name."
say aa_dial_name_prompt "To dial by name, press"
say aa_say_name "Please say the name."; say aa_say_extension "Please say the extension."
say aa_general_assistance "For general assistance, please stay on the line."
say aa_goto_attendant "To reach the attendant,"; say aa_goto_mailbox "To go to your mailbox,"
say aa_send_operator "Connecting you to the operator."
say aa_trying_to_reach "Trying to reach"; say aa_connect_call "Connecting your call."
say aa_no_answer "The party does not answer."
say aa_leave_message "To leave a message, press 2."
say aa_busy_callback "The party is busy."
say aa_receive_callback "To be called back when the party is free, press 1."
say aa_recv_cb "To be called back through your calling card,"
say aa_now_available "The party you wanted to reach is now available. To be connected, press 1. To cancel the callback, press 2."
say aa_try_valid "Please enter a valid number."
say aa_thanks "Thank you. Goodbye."
say aa_incoming_anonymous "You have a call from an anonymous caller."
say aa_no_anonymous "Anonymous calls are not accepted. Please call again with your number shown."
say aa_your_ip_is "Your IP address is"
say aa_outbound "To make a call,"
say aa_clickdial "To be connected to"
say aa_check_credit "Your credit is"
say aa_call_number "To call another number, press 1."; say aa_call_next "To call back the next number on your list, press 0:"
say aa_call_bridge "To connect the two calls, press 4."; say aa_call_conference "To start a conference, press 3."
say aa_call_transfer "To transfer the call, press 2."; say aa_park_call "To park the call,"
say aa_pickup_parked_call "To pick up a parked call, press 0."; say aa_resume_call "To resume the call, press 0."
say aa_reject_call "To reject the call,"; say aa_redirect_call "To redirect the call,"
say aa_redirect_dest "Please enter the destination."; say aa_voicemail_call "To send the call to the mailbox,"
say aa_bridge_success "The calls are connected."; say aa_bridge_failure "The calls could not be connected."
say aa_add_callback "To add a callback,"; say aa_callback_added "Your callback was added."
say aa_callback_fulfill "This is your callback."; say aa_start_callback_list "For the callback list, press"
say aa_delete_number "To delete it, press 3."; say aa_move_number "To move it to the end of the list, press 2."
say aa_callback_enter "Please enter the number to call back, then pound."
say aa_callback_confirm1 "You will be called back at"; say aa_callback_confirm2 "To confirm, press 1."
say aa_callback_cancel "The callback was cancelled."; say aa_callback_invalid "That number is not valid."
say aa_play_again "To play it again,"; say aa_play_next "For the next one,"; say aa_play_prev "For the previous one,"
say aa_play_next10 "To skip ten forward,"; say aa_play_prev10 "To skip ten back,"
say aa_play_fastforward "To fast forward,"; say aa_play_reverse "To rewind,"; say aa_play_stop "To stop,"
say aa_play_toggle "To pause or resume,"; say aa_play_mark "To mark it,"; say aa_play_unread "To hear the unread ones,"

# Mailbox, beyond the menus above.
say mb_your_mailbox "You have a new message. To hear it, press 1."
say mb_enter_callback_number "Please enter the number to call back, then pound."
say mb_leave_callback_number "To leave a number to call back,"
say mb_use_caller_id "To use the number you are calling from,"
say mb_use_other_caller_id "To enter another number,"

# Agent groups.
say pb_hold "Please hold. Your call will be answered shortly."
say pb_hold_wait "Thank you for waiting."; say pb_hold_redirect "Your call is being redirected."
say pb_call_next "You are next in line."; say pb_one_caller_ahead "There is one caller ahead of you."
say pb_there_are "There are"; say pb_callers_ahead "callers ahead of you."
say pb_wait_time1 "Your waiting time is less than a minute."; say pb_wait_time2 "Your waiting time is about"
say pb_wait_time3 "minutes."
say pb_busy_callback "All agents are busy. Please call again later."
say pb_survey "Please stay on the line for a short survey."
say pb_ob_empty "There are no calls to place."; say pb_ob_no_pending "There are no pending calls."
say pb_ob_all_completed "All calls are completed."

# Star codes.
say code_agent_login "You are logged in."; say code_agent_logout "You are logged out."
say code_cfae "Call forwarding is on."; say code_cfad "Call forwarding is off."
say code_cfbe "Call forwarding on busy is on."; say code_cfbd "Call forwarding on busy is off."
say code_cfne "Call forwarding on no answer is on."; say code_cfnd "Call forwarding on no answer is off."
say code_cf1 "Please enter the forwarding number, then pound."; say code_cf2 "Calls are forwarded to"
say code_cf3 "Please enter the number of seconds, then pound."; say code_cf4 "Call forwarding is set."
say code_bcide "Your number is hidden."; say code_bcidd "Your number is shown."
say code_banoe "Anonymous calls are blocked."; say code_banod "Anonymous calls are accepted."
say code_dnde "Do not disturb is on."; say code_dndd "Do not disturb is off."
say code_vme "Voicemail is on."; say code_vmd "Voicemail is off."
say code_clrvm "The message indicator is cleared."; say code_trace "The last call was traced."
say code_park "The call is parked."; say code_park_failed "The call could not be parked."
say code_pickup_failed "There is no call to pick up."; say code_transfered "The call is transferred."
say code_unavailable "This service is not available."; say code_pound_confirm "To confirm, press pound."
say code_speed1 "Please enter the speed dial number."; say code_speed2 "Please enter the destination, then pound."
say code_blacklist "The number is added to the black list."; say code_whitelist "The number is added to the white list."
say code_do_not_call "The number is added to the do not call list."
say code_roomcleaned "The room is cleaned."; say code_room_cleaning_in_progress "Room cleaning is in progress."
say code_room_cleaning_required "The room needs cleaning."; say code_room_cleaning_skipped "Room cleaning was skipped."
say code_room_inspection_required "The room needs inspection."; say code_room_passed_inspection "The room passed inspection."
say code_room_failed_inspection "The room failed inspection."; say code_room_maintenance_required "The room needs maintenance."
say code_room_out_of_order "The room is out of order."; say code_room_pick_up "The room is ready to be picked up."

# Calling cards, service flags, extension services.
say ex_enter_customer_id "Please enter your customer number."; say ex_wrong_id "The number is not correct."
say ex_wrong_pin_try_again "Wrong PIN. Please try again."; say ex_enter_number "Please enter the number, then pound."
say ex_enter_extension_number "Please enter the extension number."; say ex_your_credit "Your credit is"
say ex_empty "Your credit is used up."; say ex_hangup "Goodbye."; say ex_connection_error "The call could not be connected."
say ex_disconnected "The call was disconnected."; say ex_not_allowed "This call is not allowed."
say ex_permission "You have no permission for this call."
say ex_do_not_call1 "The number you dialled is on the do not call list."; say ex_do_not_call2 "To take it off your do not call list, press 1."
say ex_do_not_call3 "The number was taken off your do not call list."
say ex_holiday_is_on "The holiday service is on."; say ex_holiday_is_off "The holiday service is off."
say ex_holiday_turn_on "To turn the holiday service on,"; say ex_holiday_turn_off "To turn the holiday service off,"
say ex_set_start_of_day "To set the start of the day,"; say ex_set_end_of_day "To set the end of the day,"
say ex_enter_time "Please enter the time as four digits."
say ex_sod_set_to "The day starts at"; say ex_eod_set_to "The day ends at"

# Wake-up calls.
say wk_welcome "Wake-up call service."; say wk_enter_time "Please enter the wake-up time as four digits."
say wk_enter_cancel "To cancel the wake-up call,"; say wk_on "The wake-up call is set."
say wk_off "The wake-up call is cancelled."; say wk_call "This is your wake-up call."
say wk_curr_time "The time is"; say wk_snooze "To be called again in a few minutes,"

# Tones: the ring-back in the tone language's folder, the rest in audio_moh.
tone audio_en ringback "2 sine 440 sine mix 480 pad 0 4"
tone audio_moh mb_beep "0.3 sine 1000"
tone audio_moh dingdong "0.2 sine 660 : synth 0.2 sine 523"
tone audio_moh dongding "0.2 sine 523 : synth 0.2 sine 660"
tone audio_moh bi_ced "2.6 sine 2100"
tone audio_moh bi_cng "0.5 sine 1100 pad 0 3"
tone audio_moh noise "3 pinknoise vol 0.05"
tone audio_moh searchapp "1 sine 425 pad 0 4"
tone audio_moh bi_charge1 "0.1 sine 1400"
tone audio_moh bi_charge3 "0.1 sine 1400 pad 0 0.1 repeat 2"
tone audio_moh bi_gong1 "1.2 sine 523 fade 0 1.2 1.1"
tone audio_moh bi_gong2 "1.2 sine 392 fade 0 1.2 1.1"
tone audio_moh page_begin "0.3 sine 523 : synth 0.3 sine 659 : synth 0.5 sine 784"
tone audio_moh page_end "0.3 sine 784 : synth 0.3 sine 659 : synth 0.5 sine 523"
melody moh 0.6 262 330 392 330 349 440 523 440 392 330 294 247
melody moh2 0.5 392 440 494 523 494 440 392 349 330 349 392 294
melody moh3 0.8 220 277 330 277 247 294 370 294
