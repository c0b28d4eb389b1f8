// Where the trunk editor shows each column of a trunk: every column of
// the generated descriptors' "trunks" table is in one group, or marked
// not shown (with the reason beside it), and the unit test fails on a
// column in neither.  A field is [column] (the descriptor's own kind) or
// [column, kind] or [column, "choice", values]; a choice keeps a stored
// value its list lacks.  The labels are the items
// "fields.trunks.COLUMN", a choice's the items
// "fields.trunks.COLUMN_VALUE" ("COLUMN_" for the empty value,
// other characters than letters and digits as "_").
import { choicesOf, withKept } from "../kit/fields.js";

export const trunkGroups = [
  { id: "account", fields: [
    ["name"], ["type", "choice", ["register", "options", "gateway", "proxy", "wrtc"]], ["dir", "choice", ["", "i"]],
    ["dis"], ["global"], ["reg_display"], ["reg_account"], ["reg_user"], ["reg_pass"], ["expires"], ["fraction"],
    ["minimum"], ["reg_keep", "number"], ["require"], ["other_headers", "lines"], ["use_uuid"], ["reregister_dns"],
    ["send_email", "choice", ["", "true", "metrics", "all"]], ["wrtc_dest_name"], ["wrtc_dest_number"]] },
  { id: "addresses", fields: [
    ["reg_registrar"], ["outbound_proxy"], ["sip_port", "number"], ["aadr"], ["contact_hdr"], ["behind_nat"],
    ["dial_extension"], ["from_user"], ["dialplan", "plan"], ["interoffice"], ["codest"], ["cobusy"]] },
  { id: "numbers", fields: [
    ["remote_party"], ["country_code"], ["area_code"], ["glob"], ["bcp"], ["prefix"],
    ["from_source", "choice", ["", "pai", "ppi", "rpi"]], ["use_epid"], ["ani_regular", "lines"],
    ["ani_emergency", "lines"], ["cid_update"], ["identity", "choice", ["", "stir/shaken"]], ["stir"], ["spam"],
    ["pidflo"]] },
  { id: "media", fields: [
    ["codecs"], ["codec_lock"], ["codec_count", "number"], ["rtp_begin", "number"], ["rtp_end", "number"], ["rfcrtp"],
    ["rtcpxr"], ["use_sdes"], ["sdpreq"], ["ice"], ["dtmf"], ["dtmf_mode"], ["analog"], ["t38_enabled"],
    ["earlymedia"], ["ignore_18x_sdp", "choice", ["false", "true", "early"]], ["pcap"]] },
  { id: "headers", fields: [
    ["hru"], ["hf"], ["ht"], ["hpai"], ["hppi"], ["hrpi"], ["hpr"], ["hcv"], ["hd"], ["user_defined_hdr"], ["icid"],
    ["use_history"]] },
  { id: "behaviour", fields: [
    ["failover", "choice", ["never", "always", "only_5xx", "except_busy"]], ["request_timeout", "number"],
    ["trusted"], ["redirect"], ["prack"], ["ring180"], ["info_agent"], ["teams"], ["code"]] },
];

// The columns shown in no group, and why.
export const notShown = {
  domain: "bound to the domain", uuid: "given once when the trunk is made", status: "state, shown in the list",
  minor: "state, shown in the list", staadr: "state, shown in the list", tel: "no operation reads it",
};

export const choiceItem = (name, value) => name + "_" + value.replace(/[^a-z0-9]/g, "_");

// The group of a column ("" when it is not shown).
export function groupOf(name) {
  return trunkGroups.find((g) => g.fields.some(([column]) => column === name))?.id ?? "";
}

// The editor's groups: { id, fields } with each field's descriptor from
// `columns` (the descriptors of the trunks table), its label and kind.
// `label(item)` gives a text; `plans` are the dial plans for the field
// "dialplan" ({ name, value }); `stored` the trunk's values (its stored
// choices stay choosable); "global" only `withGlobal` (a system
// administrator).
export function trunkForm(columns, { label, plans = [], stored = {}, withGlobal = false }) {
  const byName = new Map(columns.map((c) => [c.name, c]));
  return trunkGroups.map((g) => ({
    id: g.id,
    fields: g.fields.filter(([name]) => byName.has(name) && (withGlobal || name !== "global")).map(([name, kind, values]) => {
      const field = { ...byName.get(name), label: label(name) };
      if (name === "name" || name === "type") field.required = true;
      if (kind === "plan")
        return { ...field, kind: "choice", choices: choicesOf(plans, stored[name], label("dialplan_")) };
      if (kind === "choice") {
        const kept = String(stored[name] ?? field.default ?? "");
        const choices = withKept(values.map((v) => ({ value: v, label: label(choiceItem(name, v)) })), kept);
        // Nothing chosen yet (a new trunk's type): the list starts with that.
        if (kept === "" && !values.includes("")) choices.unshift({ value: "", label: label(name + "_") });
        return { ...field, kind, choices };
      }
      return kind ? { ...field, kind } : field;
    }),
  })).filter((g) => g.fields.length);
}
