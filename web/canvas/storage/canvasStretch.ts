// A canvas file the other side changed, read back as the records of the file last written here
// with only the nodes the changed stretch touches parsed anew: a one-node change of a large canvas
// then costs the parse of that node, not of the whole file, and every other node is the record
// the merge already holds, which it compares at once.
import type { TextStretch } from "./fileAccess";
import type { Stored } from "./recordMerge";

// The file is written two-space indented, one node a record at the third level: a node starts
// where a line holds four spaces and "{", and ends where one holds four spaces and "}". A raw
// line break stands only between tokens, never inside a string.
const NODE_START = "\n    {";
const NODE_END = "\n    }";
const NODES_OPEN = '\n  "nodes": [';
const LIST_CLOSE = "\n  ]";

/**
 * The other side's canvas record from `text` (the file now), which is `held` (the text of
 * `base`, as written here) with the stretch replaced; null when the change reaches past the node
 * list or the texts do not fit together, and the whole file is to be parsed.
 */
export function canvasFromStretch(
  held: string,
  base: Stored,
  text: string,
  stretch: TextStretch,
): Stored | null {
  const nodes = base.nodes;
  if (!Array.isArray(nodes) || held.length !== stretch.of) return null;
  const open = held.indexOf(NODES_OPEN);
  if (open < 0) return null;
  const close = held.indexOf(LIST_CLOSE, open + NODES_OPEN.length);
  if (close < 0) return null;
  const changedEnd = held.length - stretch.tail;
  // The nodes the stretch touches, whole: from the start of the one it begins in (or after) to
  // the end of the one it ends in (or before).
  const first = held.lastIndexOf(NODE_START, stretch.head);
  if (first < open || first > close) return null;
  const endLine = held.indexOf(NODE_END, Math.max(first, changedEnd - NODE_END.length));
  if (endLine < 0 || endLine > close) return null;
  // From the line break before the first node: the file is ours up to `head`, and `first` lies
  // at or before it.
  const from = first;
  const to = endLine + NODE_END.length;
  if (to < changedEnd) return null;
  // Which nodes of the base those are; the base must be the text's, node for node.
  let before = 0;
  let within = 0;
  let all = 0;
  for (let at = held.indexOf(NODE_START, open); at >= 0 && at < close;) {
    if (at < first) before++;
    else if (at < to) within++;
    all++;
    at = held.indexOf(NODE_START, at + NODE_START.length);
  }
  if (all !== nodes.length || within === 0) return null;
  const shift = text.length - held.length;
  let parsed: unknown;
  try {
    parsed = JSON.parse(`[${text.slice(from, to + shift)}]`);
  } catch {
    return null;
  }
  if (!Array.isArray(parsed) || parsed.some((r) => !r || typeof r !== "object" || Array.isArray(r)))
    return null;
  return {
    ...base,
    nodes: [...nodes.slice(0, before), ...parsed, ...nodes.slice(before + within)],
  };
}
