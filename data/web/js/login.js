// The sign-in of welcome.htm: the REST session login with the password's
// MD5 proof (js/md5.js), then the start page of the session's kind.
"use strict";

(function () {
  const $ = (id) => document.getElementById(id);
  const start_pages = { admin: "reg_index.htm", domain: "dom_index.htm", user: "usr_index.htm" };

  async function signIn(event) {
    event.preventDefault();
    const reply = await fetch("/rest/system/session", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ name: "auth", value: $("name").value.trim() + " " + md5hex($("password").value) }),
    });
    const session = reply.ok ? await reply.json().catch(() => "") : "";
    if (typeof session !== "string" || session.length !== 20) {
      $("status").textContent = $("status").dataset.failed;
      return;
    }
    const about = await fetch("/rest/system/session").then((r) => r.json()).catch(() => ({}));
    location.href = start_pages[about.type] || "usr_index.htm";
  }

  $("login").addEventListener("submit", signIn);
})();
