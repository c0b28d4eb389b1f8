// The system administrators' screens, by section of the system's part of
// the menu: domains (domains, administrators, accounts and numbers, and
// the trunks, numbers and SMS numbers of all domains), monitoring
// (dashboard, live calls of all domains, failover), records (call records,
// recordings and log of all domains, billing), media (the system's
// plug-and-play parameters, file copies, music on hold, audio files,
// images, seen phones), settings (system settings, certificates, access
// list, system texts) and maintenance (maintenance, e-mail test, testers,
// software update, caches, MongoDB, and the super administrator's file
// editor and script console).  Entries are data (shell/menu.js names the
// fields); the registry (shell/registry.js) composes every area's list.
export default [
  { route: "domains", section: "domains", roles: ["system"], label: "system.domains.menu", module: "system/domains.js" },
  { route: "administrators", section: "domains", roles: ["system"], label: "system.administrators.menu", module: "system/administrators.js" },
  { route: "settings", section: "settings", roles: ["system"], label: "system.settings.menu", module: "system/settings.js" },
  { route: "indexes", section: "domains", roles: ["system"], label: "system.indexes.menu", module: "system/indexes.js" },
  { route: "certificates", section: "settings", roles: ["system"], label: "system.certificates.menu", module: "system/certificates.js" },
  { route: "access-list", section: "settings", roles: ["system"], label: "system.access_list.menu", module: "system/access_list.js" },
  { route: "files", section: "maintenance", roles: ["super"], label: "system.file_editor.menu", module: "system/file_editor.js" },
  { route: "maintenance", section: "maintenance", roles: ["system"], label: "system.maintenance.menu", module: "system/maintenance.js" },
  { route: "email-test", section: "maintenance", roles: ["system"], label: "system.test_email.menu", module: "system/test_email.js" },
  { route: "testers", section: "maintenance", roles: ["system"], label: "system.testers.menu", module: "system/testers.js" },
  { route: "script", section: "maintenance", roles: ["super"], label: "system.script_console.menu", module: "system/script_console.js" },
  { route: "system-dashboard", section: "monitoring", roles: ["system"], label: "system.dashboard.menu", module: "system/dashboard.js" },
  { route: "system-calls", section: "monitoring", roles: ["system"], label: "system.live_calls.menu", module: "system/live_calls.js" },
  { route: "system-parameters", section: "media", roles: ["system"], label: "shared.pnp_parameters.menu_system", module: "system/pnp_parameters.js" },
  { route: "system-file-copies", section: "media", roles: ["system"], label: "shared.file_copies.menu_system", module: "system/file_copies.js" },
  { route: "system-music-on-hold", section: "media", roles: ["system"], label: "shared.music_on_hold.menu_system", module: "system/music_on_hold.js" },
  { route: "system-audio-files", section: "media", roles: ["system"], label: "shared.audio_files.menu_system", module: "system/audio_files.js" },
  { route: "system-images", section: "media", roles: ["system"], label: "shared.images.menu_system", module: "system/images.js" },
  { route: "system-records", section: "records", roles: ["system"], label: "system.call_records.menu", module: "system/call_records.js" },
  { route: "system-recordings", section: "records", roles: ["system"], label: "system.recordings.menu", module: "system/recordings.js" },
  { route: "system-log", section: "records", roles: ["system"], label: "system.logs.menu", module: "system/logs.js" },
  { route: "system-trunks", section: "domains", roles: ["system"], label: "system.trunks.menu", module: "system/trunks.js" },
  { route: "system-numbers", section: "domains", roles: ["system"], label: "system.numbers.menu", module: "system/numbers.js" },
  { route: "system-sms-numbers", section: "domains", roles: ["system"], label: "system.sms_numbers.menu", module: "system/sms_numbers.js" },
  { route: "seen-phones", section: "media", roles: ["system"], label: "system.seen_phones.menu", module: "system/seen_phones.js" },
  { route: "billing", section: "records", roles: ["system"], rule: "css:pbx-billing", label: "system.billing.menu", module: "system/billing.js" },
  { route: "failover", section: "monitoring", roles: ["system"], label: "system.failover.menu", module: "system/failover.js" },
  { route: "software-update", section: "maintenance", roles: ["system"], label: "system.software_update.menu", module: "system/software_update.js" },
  { route: "caches", section: "maintenance", roles: ["system"], label: "system.caches.menu", module: "system/caches.js" },
  { route: "mongodb", section: "maintenance", roles: ["system"], label: "system.mongodb.menu", module: "system/mongodb.js" },
  { route: "system-texts", section: "settings", roles: ["system"], label: "system.system_texts.menu", module: "system/system_texts.js" },
];
