// A file made in the browser, handed to the person as a download (a Blob
// behind a link that is clicked once and let go afterwards).
//
//   saveFile("pbx.test-calls.csv", text, "text/csv")
export function saveFile(name, content, type = "application/octet-stream", doc = globalThis.document) {
  const blob = content instanceof Blob ? content : new Blob([content], { type });
  const a = doc.createElement("a");
  a.href = URL.createObjectURL(blob);
  a.download = name;
  a.click();
  setTimeout(() => URL.revokeObjectURL(a.href), 1000);
}
