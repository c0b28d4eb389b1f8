// Where the trunk editor shows each column of a trunk: every column of
// the generated descriptors' "trunks" table is in one group, or marked
// not shown (with the reason beside it), and the unit test fails on a
// column in neither.  A field is [column], shown as its descriptor says
// (kit/descriptors.js describedField: the kind, the label
// "fields.trunks.COLUMN" and its help, a choice's value labels), or
// [column, kind] where the editor shows it otherwise (text of several
// lines; the capture switch with its time limit).
import { describedField } from "../kit/descriptors.js";

export const trunkGroups = [
  { id: "account", fields: [
    ["name"], ["type"], ["dir"], ["dis"], ["global"], ["reg_display"], ["reg_account"], ["reg_user"], ["reg_pass"], ["expires"],
    ["fraction"], ["minimum"], ["reg_keep"], ["require"], ["other_headers", "lines"], ["use_uuid"], ["reregister_dns"],
    ["send_email"], ["wrtc_dest_name"], ["wrtc_dest_number"]] },
  { id: "addresses", fields: [
    ["reg_registrar"], ["outbound_proxy"], ["sip_port"], ["aadr"], ["contact_hdr"], ["behind_nat"],
    ["dial_extension"], ["from_user"], ["dialplan"], ["interoffice"], ["codest"], ["cobusy"]] },
  { id: "numbers", fields: [
    ["remote_party"], ["country_code"], ["area_code"], ["glob"], ["bcp"], ["prefix"], ["from_source"], ["use_epid"],
    ["ani_regular", "lines"], ["ani_emergency", "lines"], ["cid_update"], ["identity"], ["stir"], ["spam"], ["pidflo"]] },
  { id: "media", fields: [
    ["codecs"], ["codec_lock"], ["codec_count"], ["rtp_begin"], ["rtp_end"], ["rfcrtp"], ["rtcpxr"], ["use_sdes"], ["sdpreq"], ["ice"],
    ["dtmf"], ["dtmf_mode"], ["analog"], ["t38_enabled"], ["earlymedia"], ["ignore_18x_sdp"], ["pcap", "capture"]] },
  { id: "headers", fields: [
    ["hru"], ["hf"], ["ht"], ["hpai"], ["hppi"], ["hrpi"], ["hpr"], ["hcv"], ["hd"], ["user_defined_hdr"], ["icid"], ["use_history"]] },
  { id: "behaviour", fields: [
    ["failover"], ["request_timeout"], ["trusted"], ["redirect"], ["prack"], ["ring180"], ["info_agent"], ["teams"], ["code"]] },
];

// The columns shown in no group, and why.
export const notShown = {
  domain: "bound to the domain", uuid: "given once when the trunk is made", status: "state, shown in the list",
  minor: "state, shown in the list", staadr: "state, shown in the list", tel: "no operation reads it",
};

// The group of a column ("" when it is not shown).
export function groupOf(name) {
  return trunkGroups.find((g) => g.fields.some(([column]) => column === name))?.id ?? "";
}

// The editor's groups: { id, fields } with each field described from
// `columns` (the descriptors of the trunks table); "global" only
// `withGlobal` (a system administrator).  The trunk keeps a capture's
// time limit (a number of seconds is stored with its expiry).
export function trunkForm(columns, { withGlobal = false } = {}) {
  const byName = new Map(columns.map((c) => [c.name, c]));
  return trunkGroups.map((g) => ({
    id: g.id,
    fields: g.fields.filter(([name]) => byName.has(name) && (withGlobal || name !== "global")).map(([name, kind]) => {
      const field = describedField(byName.get(name), "trunks");
      if (name === "name" || name === "type") field.required = true;
      if (kind === "capture") return { ...field, kind, timed: true };
      return kind ? { ...field, kind } : field;
    }),
  })).filter((g) => g.fields.length);
}
