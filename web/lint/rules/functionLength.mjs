// Function length: a function of the page (tests aside) is at most `max` lines from its first line
// to its last, nested functions included, as ESLint's own max-lines-per-function counts. The
// functions that were longer when the rule came in are named in long-functions.json with the
// length they had then; they may shrink, never grow, and the list only gets shorter.
import { readFileSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const web = join(here, "..", "..");
const allowed = JSON.parse(readFileSync(join(here, "long-functions.json"), "utf8"));

/** The name a reader finds the function by: its own, its variable's, its property's or key's. */
export function functionName(node) {
  if (node.id?.name) return node.id.name;
  const p = node.parent;
  if (!p) return null;
  if (p.type === "VariableDeclarator" && p.id.type === "Identifier") return p.id.name;
  if ((p.type === "Property" || p.type === "MethodDefinition") && p.key) {
    const key = p.key.name ?? p.key.value;
    const owner = p.parent?.parent;
    const ownerName =
      owner?.type === "VariableDeclarator" && owner.id.type === "Identifier" ? owner.id.name : null;
    return ownerName ? `${ownerName}.${key}` : String(key);
  }
  // A function handed to a call (a store's creator, a hook's body): named after the call's target.
  if (p.type === "CallExpression") {
    const outer = p.parent;
    if (outer?.type === "VariableDeclarator" && outer.id.type === "Identifier")
      return `${outer.id.name}(…)`;
  }
  return null;
}

export default {
  meta: {
    type: "suggestion",
    schema: [{ type: "object", properties: { max: { type: "integer" } } }],
    messages: {
      long: "{{name}} is {{lines}} lines, over {{max}}: split it into parts of one job each",
      grown: "{{name}} grew to {{lines}} lines (it was {{was}}): split it instead of growing it",
    },
  },
  create(context) {
    const max = context.options[0]?.max ?? 150;
    const file = relative(web, context.filename);
    const check = (node) => {
      const lines = node.loc.end.line - node.loc.start.line + 1;
      if (lines <= max) return;
      const name = functionName(node) ?? `(function at line ${node.loc.start.line})`;
      const was = allowed[`${file}:${name}`];
      if (was === undefined)
        context.report({ node, messageId: "long", data: { name, lines, max } });
      else if (lines > was)
        context.report({ node, messageId: "grown", data: { name, lines, was } });
    };
    return {
      FunctionDeclaration: check,
      FunctionExpression: check,
      ArrowFunctionExpression: check,
    };
  },
};
