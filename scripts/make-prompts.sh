#!/bin/sh
# Writes a minimal English prompt set for the mailbox, the conference
# rooms and the spoken numbers into a working directory: audio_en/*.wav
# spoken by espeak-ng, and the beep, the conference entry and departure
# tones and the fax answer tone in audio_moh/ made by sox.  All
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
    sox "$tmp/say.wav" -r 8000 -c 1 -b 16 "$tmp/out.wav"
    mv "$tmp/out.wav" "$out"
}
tone() {
    out="$dir/audio_moh/$1.wav"
    [ -s "$out" ] && return 0
    sox -n -r 8000 -c 1 -b 16 "$tmp/out.wav" synth $2 vol 0.5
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
say aa_offer_cellphone "To try the cell phone, press 1."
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
tone mb_beep "0.3 sine 1000"
tone dingdong "0.2 sine 660 : synth 0.2 sine 523"
tone dongding "0.2 sine 523 : synth 0.2 sine 660"
tone bi_ced "2.6 sine 2100"
