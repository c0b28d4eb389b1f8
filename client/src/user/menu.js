// The screens of an extension (the user's own, or the one an administrator
// works on), by section of the extension's part of the menu: its start
// screen, calls and messages (voicemail, history, chat, call records,
// fax, recordings), contacts (address book, contacts, conferences) and
// settings (my settings, devices, service flags).  The browser phone is
// no screen: it is the panel beside them (phone/panel.js).  Entries are
// data (shell/menu.js names the fields); the registry (shell/registry.js)
// composes every area's list.
export default [
  { route: "home", section: "start", roles: ["user"], label: "shell.menu.home", module: "user/home.js", home: true },
  { route: "my-settings", section: "settings", roles: ["user"], label: "user.settings.menu", module: "user/settings.js" },
  { route: "voicemail", section: "messages", roles: ["user"], label: "user.voicemail.menu", module: "user/voicemail.js" },
  { route: "history", section: "messages", roles: ["user"], label: "user.history.menu", module: "user/history.js" },
  { route: "my-address-book", section: "contacts", roles: ["user"], label: "user.address_book.menu", module: "user/address_book.js" },
  { route: "contacts", section: "contacts", roles: ["user"], label: "user.contacts.menu", module: "user/contacts.js" },
  { route: "devices", section: "settings", roles: ["user"], label: "user.devices.menu", module: "user/devices.js" },
  { route: "chat", section: "messages", roles: ["user"], label: "user.chat.menu", module: "user/chat.js" },
  { route: "my-call-records", section: "messages", roles: ["user"], rule: "permission:viewcdr|mancdr", label: "user.call_records.menu", module: "user/call_records.js" },
  { route: "fax", section: "messages", roles: ["user"], label: "user.fax.menu", module: "user/fax.js" },
  { route: "conferences", section: "contacts", roles: ["user"], label: "user.conferences.menu", module: "user/conferences.js" },
  { route: "service-flags", section: "settings", roles: ["user"], label: "user.service_flags.menu", module: "user/service_flags.js" },
  { route: "recordings", section: "messages", roles: ["user"], label: "user.recordings.menu", module: "user/recordings.js" },
];
