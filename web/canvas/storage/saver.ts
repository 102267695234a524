// The one saver loop of every project file (the project file, each canvas file, the director's
// scene): write only over the version last read or written; when the other side wrote the file
// meanwhile, read its version with its tag, merge (the caller's `resolve`), and write again over
// that version, until a write lands. No saver looks at a file and then writes it in two steps,
// except where the other side sends no versions (an older desktop), and then only as before.
// A large file on the desktop is asked first whether it is still at our version, so that its
// body is not sent only to be refused; what the answer says is never trusted for the write,
// which stays conditional on the version.
import {
  fsChangedSince,
  fsReadTextTagged,
  fsWriteTextIf,
  type FileTag,
  type TextStretch,
} from "./fileAccess";
import { unreadableKept } from "./storageTexts";
import { messageOf } from "../../frame/messageOf";

/** The file as found when a write was refused: its text (null: gone or unreadable) and version. */
export interface FoundOnDisk {
  text: string | null;
  tag: FileTag | null;
  /** Where `text` differs from the job's `held` text, when the shell sent only that. */
  stretch?: TextStretch;
}

export interface SaveFile {
  path: string;
  text: string;
  /**
   * The version the write expects: a tag, null when no file may be there, undefined when it is
   * not known (then `look` says what is there first).
   */
  expected: FileTag | null | undefined;
  /** The text of the version `expected` names, when the caller holds it. */
  held?: string;
  /** Whether the write keeps the previous content as ".bak" (false over a damaged file). */
  backup?: boolean;
  /**
   * Only with `expected` undefined: what is there now (`found` null: nothing of theirs to
   * merge) and the version to write over (undefined: the other side sends none; unconditional).
   */
  look?: () => Promise<{ found: FoundOnDisk | null; expected: FileTag | null | undefined }>;
  /** The file after a refused write; by default a failed read counts as gone. */
  read?: (refusedTag: FileTag | null) => Promise<FoundOnDisk>;
  /**
   * The other side's version against ours: the text to write over it, or null when the file
   * already holds what we hold.
   */
  resolve: (found: FoundOnDisk) => Promise<string | null>;
  /** Refusals in a row after which the save fails (the other side writing as fast). */
  rounds: number;
  raced: () => Error;
}

async function readAfterRefusal(path: string, refusedTag: FileTag | null): Promise<FoundOnDisk> {
  try {
    return await fsReadTextTagged(path);
  } catch (error) {
    // Gone (the refusal found no file): there is nothing of the other side to keep.
    if (refusedTag === null) return { text: null, tag: null };
    // There but unreadable now (too large, no longer ours, not a file): what it holds is not
    // known, and writing over it would lose it unseen.
    const cause = messageOf(error, String(error));
    throw new Error(unreadableKept(path, cause), { cause: error });
  }
}

/** A text from this size on is not sent before its file is known to be at the version it expects. */
const LARGE_BODY = 64 * 1024;

/** Writes the file by the loop above; answers the text that is in the file and its version. */
export async function saveFile(job: SaveFile): Promise<{ text: string; tag: FileTag | null }> {
  let { text, expected } = job;
  if (expected === undefined) {
    const looked = job.look ? await job.look() : { found: null, expected: undefined };
    if (looked.found) {
      const next = await job.resolve(looked.found);
      if (next === null && looked.found.text !== null)
        return { text: looked.found.text, tag: looked.found.tag };
      if (next !== null) text = next;
    }
    expected = looked.expected;
    if (expected === undefined) {
      const out = await fsWriteTextIf(job.path, text, undefined, { backup: job.backup });
      return { text, tag: out.tag };
    }
  }
  const known = job.expected;
  if (typeof known === "string" && text.length >= LARGE_BODY) {
    // A refused write would have carried the whole body across for nothing; the file is asked
    // first whether it is still at our version, and merged now when it is not. The write that
    // follows is still conditional: a change between the two is refused as ever.
    const found = await fsChangedSince(job.path, known, job.held);
    if (found) {
      const next = await job.resolve(found);
      if (next === null) return { text: found.text, tag: found.tag };
      text = next;
      expected = found.tag;
    }
  }
  for (let refused = 0; ; refused++) {
    const out = await fsWriteTextIf(job.path, text, expected, {
      backup: refused === 0 ? job.backup : undefined,
    });
    if (out.written) return { text, tag: out.tag };
    if (refused >= job.rounds) throw job.raced();
    const found = await (job.read ?? ((tag) => readAfterRefusal(job.path, tag)))(out.tag);
    const next = await job.resolve(found);
    if (next === null && found.text !== null) return { text: found.text, tag: found.tag };
    if (next !== null) text = next;
    expected = found.tag;
  }
}
