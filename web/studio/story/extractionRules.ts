// The extraction step's rules: the scenes, props and characters an AI reply found in a script,
// offered as rows to tick against the library, and taken in without overwriting what is there.
import { aiMember, parseAiJson } from "../model/parseAiJson";
import { isRecord } from "../model/recordValues";
import { newCharacter } from "../model/studioMakers";
import { normalizeAssetList } from "../model/characterRepair";
import type { AssetRecord, Character, StudioAssets } from "../model/studioTypes";
import { dict, joinPieces, list, str, type Dict } from "./replyValues";
import { needsProfile } from "./storyRules";
import { EXTRACT_TEXTS, PARSE_TEXTS } from "./storyTexts";

export interface AssetRow {
  key: string;
  name: string;
  sub: string;
  checked: boolean;
  desc: string;
}
export interface CharRow extends AssetRow {
  role: string;
  isNew: boolean;
}
export interface ConfirmData {
  scenes: AssetRow[];
  props: AssetRow[];
  chars: CharRow[];
}

function readExtraction(reply: string): Dict {
  const v = parseAiJson(reply);
  if (!isRecord(v) || !["scenes", "props", "characters"].some((k) => Array.isArray(v[k])))
    throw new Error(PARSE_TEXTS.extractionUnreadable);
  return v;
}

/** Entries of a reply list with a name the library does not hold, each name once. */
function newNamed(entries: unknown, taken: Set<string>): Dict[] {
  const seen = new Set(taken);
  return list(entries).flatMap((e) => {
    const d = dict(e);
    const name = str(d.name);
    if (!name || seen.has(name)) return [];
    seen.add(name);
    return [{ ...d, name }];
  });
}

const names = (items: { name: string }[]) => new Set(items.map((x) => (x.name ?? "").trim()));

/** The extraction reply as the confirm dialog's rows; null when nothing is to be taken in. */
export function extractionRows(reply: string, assets: StudioAssets): ConfirmData | null {
  const v = readExtraction(reply);
  const assetRow =
    (prefix: string) =>
    (d: Dict): AssetRow => {
      const desc = str(d.desc) || str(d.description);
      return { key: prefix + d.name, name: String(d.name), desc, sub: desc, checked: true };
    };
  const scenes = newNamed(v.scenes, names(assets.scenes)).map(assetRow("s-"));
  const props = newNamed(v.props, names(assets.props)).map(assetRow("p-"));
  const library: CharRow[] = assets.characters
    .filter((c) => c.name.trim() !== "")
    .map((c) => {
      const needs = needsProfile(c);
      return {
        key: c.id,
        name: c.name,
        role: c.role,
        desc: c.description,
        checked: needs,
        isNew: false,
        sub: needs
          ? c.role || c.description || EXTRACT_TEXTS.fillProfile
          : EXTRACT_TEXTS.profileDone,
      };
    });
  const fresh: CharRow[] = newNamed(v.characters, names(assets.characters)).map((d) => {
    const role = str(d.role);
    const desc = str(d.desc) || str(d.description);
    return {
      key: `c-${d.name}`,
      name: String(d.name),
      role,
      desc,
      checked: true,
      isNew: true,
      sub: joinPieces([role, desc], "；") || EXTRACT_TEXTS.newCharacter,
    };
  });
  const chars = [...library, ...fresh];
  if (!scenes.length && !props.length && !chars.length) return null;
  return { scenes, props, chars };
}

function addNamed(
  own: AssetRecord[],
  rows: { name: string; desc: string }[],
  kind: "scenes" | "props",
): { list: AssetRecord[]; added: number } {
  const out = [...own];
  let added = 0;
  for (const r of rows) {
    const i = out.findIndex((a) => a.name === r.name);
    if (i >= 0) {
      if (!out[i].description && r.desc) out[i] = { ...out[i], description: r.desc };
    } else {
      out.push(normalizeAssetList([{ name: r.name, description: r.desc }], kind)[0]);
      added++;
    }
  }
  return { list: out, added };
}

/** The ticked rows taken into copies of the library lists, with the counts of records added. */
export function addExtractedAssets(
  assets: StudioAssets,
  rows: { scenes: AssetRow[]; props: AssetRow[]; chars: CharRow[] },
): { assets: StudioAssets; counts: { scenes: number; props: number; chars: number } } {
  const scenes = addNamed(assets.scenes, rows.scenes, "scenes");
  const props = addNamed(assets.props, rows.props, "props");
  const characters = [...assets.characters];
  let chars = 0;
  for (const r of rows.chars) {
    const i = characters.findIndex((c) => c.name === r.name);
    if (i >= 0) {
      const c = characters[i];
      if ((!c.role && r.role) || (!c.description && r.desc))
        characters[i] = {
          ...c,
          role: c.role || r.role,
          description: c.description || r.desc,
        };
    } else {
      characters.push(newCharacter(r.name, joinPieces([r.role, r.desc], "；")));
      chars++;
    }
  }
  return {
    assets: {
      ...assets,
      scenes: scenes.list as StudioAssets["scenes"],
      props: props.list,
      characters,
    },
    counts: { scenes: scenes.added, props: props.added, chars },
  };
}

export interface IncrementCandidate {
  name: string;
  role: string;
  look: string;
  checked: boolean;
}

export function parseIncrement(reply: string, characters: Character[]): IncrementCandidate[] {
  const v = parseAiJson(reply);
  const entries = aiMember(v, "characters");
  if (!Array.isArray(entries)) throw new Error(PARSE_TEXTS.extractionUnreadable);
  return newNamed(entries, names(characters)).map((d) => ({
    name: String(d.name),
    role: str(d.role),
    look: str(d.look),
    checked: true,
  }));
}

/** A name taken as a new character beside a library one of that name. */
export function renameAsNew(name: string, libraryNames: Set<string>): string {
  const first = name + EXTRACT_TEXTS.newSuffix;
  if (!libraryNames.has(first)) return first;
  for (let k = 2; ; k++) {
    const next = name + EXTRACT_TEXTS.newSuffixN(k);
    if (!libraryNames.has(next)) return next;
  }
}
