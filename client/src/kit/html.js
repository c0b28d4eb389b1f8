// The one way the client writes markup: htm's tagged templates over
// Preact's h().  Values inside the templates are rendered as text, never
// parsed as markup, so server text cannot inject elements.
import { h } from "preact";
import htm from "htm";

export const html = htm.bind(h);
