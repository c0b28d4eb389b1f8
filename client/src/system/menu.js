// The menu entries of the system administrators' screens (domains, settings, maintenance), as data (see
// shell/menu.js for the fields): one line per screen, added by the screen's
// issue.  The shell's registry (shell/registry.js) composes every area's
// list.
export default [
  { route: "domains", roles: ["system"], label: "system.domains.menu", module: "system/domains.js" },
  { route: "administrators", roles: ["system"], label: "system.administrators.menu", module: "system/administrators.js" },
  { route: "settings", roles: ["system"], label: "system.settings.menu", module: "system/settings.js" },
  { route: "indexes", roles: ["system"], label: "system.indexes.menu", module: "system/indexes.js" },
  { route: "certificates", roles: ["system"], label: "system.certificates.menu", module: "system/certificates.js" },
  { route: "access-list", roles: ["system"], label: "system.access_list.menu", module: "system/access_list.js" },
  { route: "files", roles: ["super"], label: "system.file_editor.menu", module: "system/file_editor.js" },
  { route: "maintenance", roles: ["system"], label: "system.maintenance.menu", module: "system/maintenance.js" },
  { route: "email-test", roles: ["system"], label: "system.test_email.menu", module: "system/test_email.js" },
  { route: "testers", roles: ["system"], label: "system.testers.menu", module: "system/testers.js" },
  { route: "script", roles: ["super"], label: "system.script_console.menu", module: "system/script_console.js" },
  { route: "system-dashboard", roles: ["system"], label: "system.dashboard.menu", module: "system/dashboard.js" },
  { route: "system-calls", roles: ["system"], label: "system.live_calls.menu", module: "system/live_calls.js" },
  { route: "system-parameters", roles: ["system"], label: "domain.pnp_parameters.menu_system", module: "system/pnp_parameters.js" },
  { route: "system-file-copies", roles: ["system"], label: "domain.file_copies.menu_system", module: "system/file_copies.js" },
  { route: "system-music-on-hold", roles: ["system"], label: "domain.music_on_hold.menu_system", module: "system/music_on_hold.js" },
  { route: "system-audio-files", roles: ["system"], label: "domain.audio_files.menu_system", module: "system/audio_files.js" },
  { route: "system-images", roles: ["system"], label: "domain.images.menu_system", module: "system/images.js" },
  { route: "system-records", roles: ["system"], label: "system.call_records.menu", module: "system/call_records.js" },
  { route: "system-trunks", roles: ["system"], label: "system.trunks.menu", module: "system/trunks.js" },
  { route: "system-numbers", roles: ["system"], label: "system.numbers.menu", module: "system/numbers.js" },
  { route: "system-sms-numbers", roles: ["system"], label: "domain.sms_numbers.menu_system", module: "domain/sms_numbers.js" },
  { route: "billing", roles: ["system"], rule: "css:billing", label: "system.billing.menu", module: "system/billing.js" },
  { route: "failover", roles: ["system"], label: "system.failover.menu", module: "system/failover.js" },
  { route: "software-update", roles: ["system"], label: "system.software_update.menu", module: "system/software_update.js" },
  { route: "caches", roles: ["system"], label: "system.caches.menu", module: "system/caches.js" },
  { route: "mongodb", roles: ["system"], label: "system.mongodb.menu", module: "system/mongodb.js" },
  { route: "system-texts", roles: ["system"], label: "system.system_texts.menu", module: "system/system_texts.js" },
];
