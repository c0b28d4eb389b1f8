// The screens of a domain, for its administrators (and a system
// administrator working in it), by section of the domain's part of the
// menu: accounts (accounts, permission groups, emergency locations, my
// account), call handling (address book, call objects), routing (trunks,
// dial plans, numbers, SMS numbers), phones (desk phones, their
// parameters, file copies, key templates, registrations now and their
// summary), media (music on hold, audio files, images), monitoring
// (dashboard, live calls), records (billing, call records, recordings,
// log) and settings (domain settings); and the domain's credit, which only
// a system administrator sets (among the system's domains).  Entries are
// data (shell/menu.js names the fields); the registry (shell/registry.js)
// composes every area's list.
export default [
  { route: "accounts", section: "accounts", roles: ["domain"], label: "domain.accounts.menu", module: "domain/accounts.js" },
  { route: "groups", section: "accounts", roles: ["domain"], label: "domain.groups.menu", module: "domain/groups.js" },
  { route: "phones", section: "phones", roles: ["domain"], label: "domain.phones.menu", module: "domain/phones.js" },
  { route: "pnp-parameters", section: "phones", roles: ["domain"], label: "shared.pnp_parameters.menu", module: "domain/pnp_parameters.js" },
  { route: "file-copies", section: "phones", roles: ["domain"], label: "shared.file_copies.menu", module: "domain/file_copies.js" },
  { route: "address-book", section: "calls", roles: ["domain"], label: "domain.address_book.menu", module: "domain/address_book.js" },
  { route: "music-on-hold", section: "media", roles: ["domain"], label: "shared.music_on_hold.menu", module: "domain/music_on_hold.js" },
  { route: "key-templates", section: "phones", roles: ["domain"], label: "domain.key_templates.menu", module: "domain/key_templates.js" },
  { route: "registrations", section: "phones", roles: ["domain"], label: "domain.registration_summary.menu", module: "domain/registration_summary.js" },
  { route: "audio-files", section: "media", roles: ["domain"], label: "shared.audio_files.menu", module: "domain/audio_files.js" },
  { route: "images", section: "media", roles: ["domain"], label: "shared.images.menu", module: "domain/images.js" },
  { route: "domain-settings", section: "settings", roles: ["domain"], label: "domain.domain_settings.menu", module: "domain/domain_settings.js" },
  { route: "domain-billing", section: "records", roles: ["domain"], label: "domain.domain_billing.menu", module: "domain/domain_billing.js" },
  { route: "credit", section: "domains", roles: ["system"], label: "domain.credit.menu", module: "domain/credit.js" },
  { route: "trunks", section: "routing", roles: ["domain"], label: "domain.trunks.menu", module: "domain/trunks.js" },
  { route: "dial-plans", section: "routing", roles: ["domain"], label: "domain.dial_plans.menu", module: "domain/dial_plans.js" },
  { route: "numbers", section: "routing", roles: ["domain"], label: "domain.numbers.menu", module: "domain/numbers.js" },
  { route: "locations", section: "accounts", roles: ["domain"], label: "domain.locations.menu", module: "domain/locations.js" },
  { route: "sms-numbers", section: "routing", roles: ["domain"], rule: "css:pbx-sms", label: "domain.sms_numbers.menu", module: "domain/sms_numbers.js" },
  { route: "call-objects", section: "calls", roles: ["domain"], label: "domain.call_objects.menu", module: "domain/call_objects.js" },
  { route: "domain-dashboard", section: "monitoring", roles: ["domain"], label: "domain.dashboard.menu", module: "domain/dashboard.js" },
  { route: "live-calls", section: "monitoring", roles: ["domain"], label: "domain.live_calls.menu", module: "domain/live_calls.js" },
  { route: "my-account", section: "accounts", roles: ["domain"], rule: "page:domain", label: "domain.my_account.menu", module: "domain/my_account.js" },
  { route: "call-records", section: "records", roles: ["domain"], label: "domain.call_records.menu", module: "domain/call_records.js" },
  { route: "call-recordings", section: "records", roles: ["domain"], label: "domain.recordings.menu", module: "domain/recordings.js" },
  { route: "registrations-now", section: "phones", roles: ["domain"], label: "domain.registrations.menu", module: "domain/registrations.js" },
  { route: "domain-log", section: "records", roles: ["domain"], label: "domain.logs.menu", module: "domain/logs.js" },
];
