// The golden dump of the schema for tests/db/schema_test.cpp: every table
// with its storage and row form, and under it every column in declaration
// order with its flags.  Made from the column lists; a change of the schema
// changes the lines of the columns it touches.
#pragma once

// Holds the expected text that the schema test compares byte for byte with what its dump() builds
// from schema_declarations(), so spacing, order and line ends all count. A table line starts at
// the margin and a column line is indented by two spaces; "indexed" is written before "encrypted",
// as in "token indexed encrypted" under "apptokens". The raw string opens directly before
// "domains" and closes after a line break, because dump() puts no line break first and ends every
// line with one. Anything typed between the delimiters, even a comment, becomes expected text.
// Adding or removing a column also shifts the counts in the totals test.
const char* const golden_dump = R"(domains files xml
  name indexed
  display
  cfn_timeout
  mb_timeout
  mb_size
  mb_pinsize
  mb_enter_pin
  mb_min_dur
  mb_offer_cell
  mb_policy
  trust_callerid
  disa_cid
  mb_prefix
  max_mb_duration
  mb_compress
  code_park
  code_retrieve
  code_pickup
  code_connect
  code_return
  code_redial
  code_cfr
  code_cfaa
  code_cfae
  code_cfad
  code_cfat
  code_cfbe
  code_cfbd
  code_cfne
  code_cfnd
  code_bcide
  code_bcidd
  code_banoe
  code_banod
  code_dnde
  code_dndd
  code_dndt
  code_roomcleaned
  code_agent_login
  code_agent_logout
  code_agent_toggle
  code_play_recs
  code_clrvm
  code_intercom
  code_govm
  code_rec
  code_transfer
  code_conf
  code_trace
  code_vme
  code_vmd
  code_barge
  code_listen
  code_teach
  code_mixin
  code_white
  code_black
  code_dnc
  code_page
  code_seize
  code_unseize
  code_readvm
  code_callcell
  code_wakeup
  code_credit
  code_cleanup
  code_c1
  code_c2
  code_c3
  code_cm
  code_sa
  email_from
  email_user
  email_pass encrypted
  email_smtp
  email_starttls
  email_cdr
  cdr_time
  default_dialplan
  max_extensions
  max_attendants
  max_callingcards
  max_hunts
  max_hoots
  max_srvflags
  max_ivrnodes
  max_alerts
  max_acds
  max_conferences
  max_colines
  max_calls
  max_trunk_calls
  max_trunk_notify
  max_call_duration
  voice2text
  spamreject
  anonymous
  sms_enabled
  sms_ani
  sms_provider
  sms_username
  sms_password encrypted
  sms_recv_prefix
  rec_enabled
  lastdigits
  show_cell
  visible
  prov_proxy
  mailbox_escape
  record_annoucement
  lang_audio
  lang_patterns
  lang_tones
  flag
  night
  moh
  tz
  siptrans
  dp
  country_code
  area_code
  outbound_chars
  lang_web
  voicemail
  canon
  park_reminder
  pickups
  orbits
  e911
  edest
  e911_emails
  e911_ani
  epage
  efile
  rec_hunt
  rec_acd
  rec_extension
  rec_internal
  rec_external
  rec_911
  rec_custid
  rec_siteid
  reset_dnd indexed
  reset_hot indexed
  reset_block_cid indexed
  reboot_phones indexed
  camp_enabled
  last_cmc
  mailbox_call
  record_start
  record_end
  park_call
  end_call
  prov_user
  prov_pass encrypted
  prov_pin encrypted
  prov_lineup
  charge_beep
  cdr_adr
  cdr_user
  cdr_pass encrypted
  cdr_keep
  rec_keep
  login_keep
  ani
  didr
  fani
  faxname
  anipolicy
  max_regs
  parm1
  parm2
  parm3
  credit
  recharge
  defaa
  seven_digits
  trback
  email_dom_black_call
  rb
  rbb
  cmcmode
  play_envelope
  midnight_logout indexed
  welcome_email
  delete_alias
  rec_message
  t38_switch
  urc
  display_format
  mb_fail_count
  lync_address
  code_ob
  code_echo
  cdr_as_att
  cdr_trunks
  default_location
  extn_pai
  extn_ppi
  max_idle
  log_level
  sms_adr
  sms_method
  sms_header
  sms_body_voicemail
  sms_body_other
  notification_url
  acturl_call encrypted
  acturl_wakeupcall encrypted
  acturl_clearwakeup encrypted
  acturl_missedwakeup encrypted
  wakeup_fail_email
  acturl_dnd encrypted
  acturl_cleardnd encrypted
  acturl_roomcleaned encrypted
  acturl_emergency encrypted
  acturl_newcall encrypted
  acturl_connect encrypted
  acturl_mailbox encrypted
  uhll_adr
  uhll_dmm
  uhll_type
  uhll_call_charge
  uhll_maid_code
  uhll_dnd
  room2room
  roomrec
  roomdp0
  roomdp1
  billing_start
  bill_customer
  bill_admin
  bill_data
  bill_plan
  msggrp
  msgpre
  callclassroom
  dndflag
  dnd_duration
  anonymous_spam_score
  score_found
  score_not_found
  adrbook_pref
  include_local
  appexts
  appcalls
  spam_threshold
  hubspot_api_key encrypted
  hubspot_settings
  csta_username
  csta_password encrypted
  csta_address
  acme_id encrypted
  google_signin_id
  ignore_star_cdr
  google_client_id
  google_client_secret encrypted
  google_voice2text_key indexed encrypted
  cp_group
  assign_to_acd
  line_private_format
  blf_private_format
  crm_system
  crm_public
  crm_secret encrypted
  cell_night
  hours_mon
  hours_tue
  hours_wed
  hours_thu
  hours_fri
  hours_sat
  hours_sun
  hours_holiday
domain_alias files xml
  domain indexed
  name indexed
users files xml
  alias
  domain indexed
  type indexed
  id indexed
  disabled
  ename
  dialog_state
  dialog_version
  dial_plan
  param1
  param2
  param3
  epid indexed
  ani
  acdani
  sani
  fani
  email_cdr
  credit
  rf
  rb
  cdr_time
  cdr_as_att
  max_cdrs
  max_call_duration
  location indexed
  visible
  view_settings
  anonymous_spam_score
  spam_threshold
  acturl_call encrypted
  acturl_wakeupcall encrypted
  acturl_clearwakeup encrypted
  acturl_missedwakeup encrypted
  acturl_dnd encrypted
  acturl_cleardnd encrypted
  acturl_roomcleaned encrypted
  acturl_emergency encrypted
  acturl_newcall encrypted
  acturl_connect encrypted
  acturl_mailbox encrypted
  oauth_list
  google_calendar
  department indexed
  building indexed
user_alias files xml
  user indexed
  domain indexed
  name indexed
  display
  text
  wav
  comment
  type indexed
  trunk indexed
groups files xml
  name
  domain indexed
  owner indexed
  data
  scope
group_members files xml
  ref indexed
  user indexed
  sort
group_access files xml
  ref indexed
  user indexed
group_permissions files xml
  ref indexed
  name indexed
admins files xml
  name indexed
  domain indexed
  password encrypted
  email
  phone
  adr
extensions files xml
  password encrypted
  web_pass encrypted
  sip_hist
  web_hist
  web_recover encrypted
  ldap_pass encrypted
  app_pass encrypted
  dial_plan
  first_name
  display_name
  auth_adr
  mb_enable
  mb_timeout
  mb_pin encrypted
  mb_size
  mb_offer_cell
  mb_policy
  fax
  faxname
  t38_switch
  mb_play_env
  email_address
  email_recadr
  email_vmail
  vmail_option
  email_missed
  email_mb_full
  email_all
  email_status
  email_black_call
  block_cid
  anonymous
  cfr indexed
  cfa
  cfa_times
  cfa_numbers
  cfb
  cfb_times
  cfb_numbers
  bob
  cfn
  cfn_timeout
  cfn_times
  cfn_numbers
  cfd
  hunt
  hunt_condition
  loggedout
  dnd
  dnd_reason
  dnd_duration
  dnd_expiry
  dndflag
  vm_indicator
  ua_type
  name_use
  name_aa
  personal
  personal_greetings
  record_annoucement
  call_return
  call_redial
  callback
  mailbox_access
  delcopies
  log_register
  rec_extension
  rec_internal
  rec_external
  rec_911
  avail
  tz
  siptrans
  lang_web
  lang_audio
  lines
  cw
  cell_dis
  cell_in
  sms_enabled
  cell_mwi
  cell_retries
  cell_pause
  super_mwi
  super_number
  super_number2
  super_number3
  super_number4
  super_number5
  super_retries
  super_retries2
  super_retries3
  super_retries4
  super_retries5
  super_pause
  super_pause2
  super_pause3
  super_pause4
  super_pause5
  cell_time
  cell_night
  cell_hunt
  cell_acd
  cell_conn
  cell_c2d
  cell_never
  cell_always
  pound2
  hours_mon
  hours_tue
  hours_wed
  hours_thu
  hours_fri
  hours_sat
  hours_sun
  hours_holiday
  picture
  tagline
  codecs
  pcap indexed
  syslog
  mailbox_escape
  mailbox_escape9
  profile
  pnp_open
  orbits
  pickups
  active_calls
  edest
  eani
  wakeup
  checked_in
  access_level
  showacd
  max_regs
  adrbook_pref
  include_local
  position
  no_vpa
  from_header
  cell_callback
  cell_callback_dest
  door_url
  use_acd_dp
  num_acds
  wakeup_fail_email
  mailbox_group
  moh
  melody
  lastcall
  total_reg
  lync_username
  lync_authname
  lync_password encrypted
  lync_uuid
  extcall
  extts
  euse indexed
  actsync_username
  actsync_password encrypted
  actsync_address
  actsync_cert
  actsync_calendar
  actsync_room
  actsync_timer
  carddav_email
  xmpp_adr
  wrtc_register
  crm_username
  crm_password encrypted
  crm_address
  crm_type
  ui_data
  counterpath
  cp_group
  cp_servicelevel
  zoiper
  score_found
  score_not_found
  disable_cell
  disable_app
  disable_voip
  voice2text
  appexts
  appcalls
apptokens files xml
  token indexed encrypted
  user indexed
  expires
emails disk tlvb
  adr indexed
  body
  retry
  domain
  to
  addresses
  header
extlog disk tlvb
  u indexed
  t
  a
  w
  m
login disk tlvb
  e indexed
  g indexed
  t
  a
  r
weblogin disk tlvb
  account indexed
  domain indexed
  url
  address
  stamp
  failures
  success
  ua
macs files xml
  adr indexed
  macpin encrypted
  domain indexed
  user indexed
  pass encrypted
  buttons
  templ indexed
  vendor
  model
  version
  check-sync
  rps
btmpl files tlvb
  name
  domain indexed
  buttons
  models
  defaults
cells memory_only xml
  number indexed
  user indexed
  out
attendants files xml
  wavfile
  wf1
  wf2
  wf3
  wf4
  wf5
  wc1
  wc2
  wc3
  wc4
  wc5
  flag
  night
  timeout
  operator
  name_trigger
  min_digits
  first_lang
  second_lang
  code_0
  code_1
  code_2
  code_3
  code_4
  code_5
  code_6
  code_7
  code_8
  code_9
  input_0
  input_1
  input_2
  input_3
  input_4
  input_5
  input_6
  input_7
  input_8
  input_9
  prompt_0
  prompt_1
  prompt_2
  prompt_3
  prompt_4
  prompt_5
  prompt_6
  prompt_7
  prompt_8
  prompt_9
  def_gap
  gap_0
  gap_1
  gap_2
  gap_3
  gap_4
  gap_5
  gap_6
  gap_7
  gap_8
  gap_9
  completion
  action
  parameter
  record_code
  record_ext
  verify
  hangup
  display
  se
  sd
  sl
  answer_wait
  welcome_loop
  special_key
  play_def
  def_file
  name_confirm
  moh
  muting
  from_header
  att_vpa
  anonymous_dest
  announce
  digit_timeout
autocallback memory_only xml
  fuser
  tuser
  number
  ts
  active
callingcards files xml
  display
  block_cid
  num_id
  intern
  callback
  balthres
  autodial
hunts files xml
  st1_ext
  st1_dur
  st1_miss
  st2_ext
  st2_dur
  st2_miss
  st3_ext
  st3_dur
  st3_miss
  st4_ext
  melody
  from_header
  display
  flag
  night
  rec
  moh
  conn_sym
  ncf
  hunt_anonymous_dest
  email
  connect
  crm_account
  ext_blink
  algo
  state
  fra
  allow_redirect
  announce
  shared
hoots files xml
  ext
  display
  mode
  ip
  codec
  record
  playback
  wavfile
  announce
  p2p
  email
  attach
  emailstart
  transfer
  start_page_audio
  end_page_audio
  acturl_settings
  call_mode
  call_first
srvflags files xml
  state
  last
  display
  allow_ext
  pin
  mode indexed
  invert
  mon
  tue
  wed
  thu
  fri
  sat
  sun
  holiday
  hol
  sound
  today
  tz
  page
  audio1
  audio2
ivrnodes files xml
  wavfile
  match
  match_from
  match_to
  soap_uri
  display
  timeout
  mute
  language
  acturl_settings
  acturl_regex
  csta
  rec
alerts files xml
  name
acds files xml
  wavfile0
  wavfile1
  wavfile2
  wavfile3
  wavfile4
  wavfile5
  wavfile6
  wavfile7
  wavfile8
  wavfile9
  flag0
  flag1
  flag2
  flag3
  flag4
  flag5
  flag6
  flag7
  flag8
  flag9
  cond1
  cond2
  cond3
  cond4
  cond5
  parm1
  parm2
  parm3
  parm4
  parm5
  color1
  color2
  color3
  color4
  color5
  all_agents
  pool1
  pool2
  pool3
  pool4
  pool5
  gap_time
  ignore_login
  distribution
  recover_time
  melody
  ecf
  ecc
  im
  timeout
  redirect
  act0
  act1
  act2
  act3
  act4
  act5
  act6
  act7
  act8
  act9
  key0
  key1
  key2
  key3
  key4
  key5
  key6
  key7
  key8
  key9
  keyf
  flag
  night
  speed_limit
  last_state
  from_header
  display
  algorithm
  ipos
  delay
  usage
  jump
  contyp
  wait_time
  wait_dest
  acd_anonymous_dest
  moh
  ringback
  add_cmc
  add_adr
  last_adr
  offer_callback
  announce_callback
  callback_dialplan
  minstaff
  rec
  policy
  readpos
  posthres
  readrec
  readwait
  lastwait
  autologout
  prio
  maxcall
  multicall
  parallel_ring
  soap_welcome
  muting
  ncf
  max_call_action
  max_call_dest
  connect
  hangup_policy
  wuc
  callup
  cudis
  cuma
  cumw
  cumt
  cuto
  cuco
  cugap
  crm_account
  ext_blink
  missed_duration
  add_missed
  missed_delay
  change_callerid
  midnight_logout
  rate_method
  rate_trigger
  rate_redirect
  allow_redirect
  announce
conferences files xml
  name
  type
  pin indexed encrypted
  upin indexed encrypted
  length
  intro
  language
  moh
  numbers
  limit
  conflangs
  mod_enter
  mod_exit
  record
  compress
orbits files xml
  name
  moh
  reminder
  destination
  msg
schedules files xml
  id indexed
  name
  upin indexed
  mpin indexed
  start
  end
  moderator indexed
  emails
  numbers
  record
  mod_enter
  mod_exit
  initiate_call indexed
  status
wipers files xml
  context indexed
  name indexed
  info
  domain
registrations files xml
  domain indexed
  from
  to
  fuser indexed
  tuser indexed
  start
  accounted
  date
  ad
  contact
  instance indexed
  callid indexed
  event indexed
  parameter indexed
  www
  user_agent
  adr
  socket
  body
  ct
  un
regidx memory_only xml
  user indexed
  reg indexed
  event indexed
fcmregs files xml
  token indexed
  ref
  device indexed
  ts
  domain indexed
  user indexed
  ua
dial_plan files xml
  name
  domain indexed
  global indexed
  dnc
  glob
  starcodes
  internal
dial_plan_entry files xml
  id indexed
  preference
  trunk
  pattern
  replacement
  cmc
  sf
  dis
cobjs by_setting xml
  id indexed
  leg
  ofrom
  oto
  from
  to
  t0
  t1
  sc
  ss
  st
  ds
  dw
  dr
  dt
  hs
  dh
  tr
  state
  type indexed
  is indexed
  if
  i1
  i2
  i3
  i4 indexed
  i5
  i6
  i7
  i8
  iu indexed
  il indexed
  ia indexed
  domain indexed
  clip
  flag
  lang
  diversion
  loop
  cmc
  priority
  tp
  cdrid
  dialplan
  history
  wuc
  score
  pcap
  dtmf
  missed
  rating
  referred_by
  melody
  nolog indexed
legs by_setting xml
  ref indexed
  id indexed
  domain indexed
  cid indexed
  ext indexed
  trunk indexed
  reg
  inbound
  from
  to
  ppi
  pai
  rpi
  state indexed
  prevstate
  code
  start
  ring
  connect
  stamp
  last
  dtmfhist
  party
  cu
  cr
  cl
  cp
  cd
  cn
  cc
  rate
  sec
  codec
  ua
  tap
  listener indexed
  source
  rm
  reci
  prio
  stat
  number
  reason
  redirect
  cell_leg
  history
  moh
  teamshold
  refnot
  cdrinfo
syncedcontacts files tlvb
  domain indexed
  user indexed
  display_number
  number indexed
  number2 indexed
  mobile indexed
  first
  name
  type
  agent
adrbook files tlvb
  domain indexed
  user indexed
  number indexed
  mobile indexed
  fax indexed
  first
  name
  company
  email
  position
  speed indexed
  display_number
  display_mobile
  display_fax
  type
  tag
  cmc indexed
  comment
  expires indexed
  agent
  dnc
  melody
  category indexed
chat disk tlvb
  r indexed
  i
  c
  t
  p
  m
chist disk tlvb
  n indexed
  e indexed
  u indexed
  l indexed
  d indexed
  r indexed
  s
messages files xml
  user indexed
  from
  to
  dest
  did
  start indexed
  duration
  new
  urgent
  type indexed
  filename indexed
  comment indexed
  callid indexed
  avail
  when
  delcopy
  text
  mp3
trunks files xml
  name
  type
  domain indexed
  code
  uuid
  dir
  dis
  global indexed
  reg_display
  reg_account
  reg_registrar
  wrtc_dest_name
  wrtc_dest_number
  reg_keep
  reg_user
  reg_pass encrypted
  require
  other_headers
  icid
  bcp
  outbound_proxy
  remote_party
  dial_extension
  status
  minor
  staadr
  trusted
  redirect
  rfcrtp
  behind_nat
  rtcpxr
  use_sdes
  use_uuid
  pidflo
  info_agent
  reregister_dns
  use_history
  ring180
  t38_enabled
  earlymedia
  failover
  glob
  country_code
  area_code
  request_timeout
  codecs
  codec_lock
  codec_count
  pcap indexed
  spam
  stir
  expires
  fraction
  minimum
  send_email
  from_user
  from_source
  tel
  analog
  rtp_begin
  rtp_end
  sip_port
  prack
  sdpreq
  ice
  identity
  use_epid
  dtmf
  aadr
  interoffice
  dialplan
  dtmf_mode
  hru
  hf
  ht
  hpai
  hppi
  hrpi
  hpr
  hcv
  ignore_18x_sdp
  cid_update
  contact_hdr
  user_defined_hdr
  hd
  cobusy
  codest
  teams indexed
  prefix
  ani_regular
  ani_emergency
colines files xml
  trunk indexed
  type
  leg indexed
  user indexed
  ts
  on
  ov
  oh
  in
  iv
  ih
mohs files xml
  name
  type
  seek
  file
  volume
  domain indexed
  act0
  act1
  act2
  act3
  act4
  act5
  act6
  act7
  act8
  act9
  acts
  actp
  key0
  key1
  key2
  key3
  key4
  key5
  key6
  key7
  key8
  key9
  keys
  keyp
audiofiles files xml
  name
  atype
  desc
  domain indexed
pnp_parms files xml
  domain indexed
  user indexed
  name indexed
  value
accesslist files xml
  adr
  mask
  type
  comment
webpages files tlvb
  name indexed
  domain indexed
  user indexed
  content
  original
  comment
  timestamp
  tier
certificates files xml
  private encrypted
  public
  subject indexed
  url
  type
locations files xml
  domain indexed
  name
  comment
  street
  apartment
  city
  state
  zip
  country
  latitude
  longitude
  timestamp
  url
images files tlvb
  domain indexed
  user indexed
  category
  content
  mime
  resolution
  modified
  version
  tier
billcfg files tlvb
  name
  data
  rates
billdata files xml
  domain
  month
  year
  day
  read
  ext
  extm
  extt
  exth
  extr
  exta
  extc
  extl
  acd
  conf
billcdr disk tlvb
  d indexed
  s
  y indexed
  m
  r
  c
  t
  l
cdrt disk tlvb
  cid indexed
  f
  t
  o
  r
  l indexed
  i indexed
  u
  d indexed
  s
  c
  e
  k
  p
  vq
  cmc
  dtmf
  rec
  ruser
  y
  x
  tc
  mos
cdr disk tlvb
  i indexed
  d indexed
  f indexed
  t indexed
  w
  r
  p
  t0
  t1
  t2
  y indexed
  n indexed
  calledback
  rb
cdre disk tlvb
  cid indexed
  i indexed
  f indexed
  t indexed
  o
  u indexed
  r
  d indexed
  idle
  s
  sd indexed
  c
  e
  p
  vq
  ct indexed
  cmc
  dtmf
  y
  xc
  rd indexed
  dl indexed
  ua
  rb
cdri disk tlvb
  cid indexed
  y
  u indexed
  e indexed
  f
  t
  d indexed
  l
  c
  s
  ds indexed
  di
  dr
  dt
  dh
  dl
  r
  ic
  im
gstatm disk tlvb
  month indexed
  group indexed
  content
astatm disk tlvb
  month indexed
  agent indexed
  group indexed
  content
gstatw disk tlvb
  week indexed
  group indexed
  content
astatw disk tlvb
  week indexed
  agent indexed
  group indexed
  content
gstatd disk tlvb
  day indexed
  group indexed
  content
astatd disk tlvb
  day indexed
  agent indexed
  group indexed
  content
gstath disk tlvb
  hour indexed
  group indexed
  content
astath disk tlvb
  hour indexed
  agent indexed
  group indexed
  content
recs disk tlvb
  c indexed
  t indexed
  r indexed
  f indexed
  a indexed
  e indexed
  d indexed
  s indexed
  F indexed
  T indexed
  D
  C
  n
  l
outbounds disk tlvb
  number indexed
  name
  status indexed
  time
  user indexed
  atts
  pos
)";
