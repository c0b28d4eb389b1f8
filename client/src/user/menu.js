// The menu entries of the user portal's screens (voicemail, history, settings, contacts), as data (see
// shell/menu.js for the fields): one line per screen, added by the screen's
// issue.  The shell's registry (shell/registry.js) composes every area's
// list.
export default [
  { route: "home", roles: ["user"], label: "shell.menu.home", module: "user/home.js", home: true },
  { route: "my-settings", roles: ["user"], label: "user.settings.menu", module: "user/settings.js" },
  { route: "voicemail", roles: ["user"], label: "user.voicemail.menu", module: "user/voicemail.js" },
  { route: "history", roles: ["user"], label: "user.history.menu", module: "user/history.js" },
  { route: "my-address-book", roles: ["user"], label: "user.address_book.menu", module: "user/address_book.js" },
  { route: "contacts", roles: ["user"], label: "user.contacts.menu", module: "user/contacts.js" },
  { route: "devices", roles: ["user"], label: "user.devices.menu", module: "user/devices.js" },
  { route: "chat", roles: ["user"], label: "user.chat.menu", module: "user/chat.js" },
  { route: "my-call-records", roles: ["user"], rule: "permission:viewcdr|mancdr", label: "user.call_records.menu", module: "user/call_records.js" },
  { route: "fax", roles: ["user"], label: "user.fax.menu", module: "user/fax.js" },
  { route: "conferences", roles: ["user"], label: "user.conferences.menu", module: "user/conferences.js" },
  { route: "service-flags", roles: ["user"], label: "user.service_flags.menu", module: "user/service_flags.js" },
  { route: "recordings", roles: ["user"], label: "user.recordings.menu", module: "user/recordings.js" },
];
