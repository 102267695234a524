// The toolbar's pure rules: the crowd grid's values and the model library's listing.
import type { DirectorAsset } from "../model/records";

export interface CrowdValues {
  rows: number;
  columns: number;
  spacing: number;
}

const num = (text: string) => (text.trim() === "" ? NaN : Number(text));

export function normaliseCrowd(rows: string, columns: string, spacing: string): CrowdValues {
  const count = (t: string) => {
    const v = num(t);
    return Number.isFinite(v) ? Math.min(12, Math.max(1, Math.round(v))) : 1;
  };
  const s = num(spacing);
  return {
    rows: count(rows),
    columns: count(columns),
    spacing: Number.isFinite(s) ? Math.round(Math.min(10, Math.max(0.1, s)) * 100) / 100 : 1.2,
  };
}

export const LIBRARY_CATEGORIES = [
  { id: "convenience", label: "便利生活" },
  { id: "home", label: "居家生活" },
  { id: "outdoor", label: "户外出行" },
  { id: "tools", label: "工具配件" },
  { id: "my-models", label: "我的模型" },
] as const;
export type LibraryCategory = (typeof LIBRARY_CATEGORIES)[number]["id"];

const CATEGORY_COLOURS: Record<string, [string, string]> = {
  convenience: ["#295b78", "#59b7da"],
  home: ["#6d4d3d", "#d49a6a"],
  outdoor: ["#315c49", "#72bd83"],
  tools: ["#62522f", "#d1aa50"],
};

const LIFE: [LibraryCategory, string, string][] = [
  ["convenience", "ATM_low.fbx", "自动取款机"],
  ["convenience", "trash_sorting_low.fbx", "分类垃圾桶"],
  ["home", "sofa_modern_low.fbx", "沙发"],
  ["home", "dining_table_low.fbx", "餐桌"],
  ["home", "refrigerator_modern_low.fbx", "冰箱"],
  ["home", "washing_machine_modern_low.fbx", "洗衣机"],
  ["outdoor", "sedan_low.fbx", "家用轿车"],
  ["outdoor", "suv_city_low.fbx", "城市SUV"],
  ["outdoor", "city_bus_low.fbx", "城市公交车"],
  ["outdoor", "bicycle_city_low.fbx", "自行车"],
  ["outdoor", "electric_scooter_low.fbx", "电动踏板车"],
  ["outdoor", "street_lamp_low.fbx", "路灯"],
  ["outdoor", "street_tree_low.fbx", "绿化树"],
  ["outdoor", "backpack_low.fbx", "背包"],
  ["outdoor", "thermus_low.fbx", "保温瓶"],
  ["outdoor", "deer_skull_low.fbx", "鹿头骨"],
  ["tools", "wrench_low.fbx", "扳手"],
  ["tools", "drill_press_low.fbx", "台钻"],
];

export interface LibraryItem {
  id: string;
  categoryId: LibraryCategory;
  fileName: string;
  name: string;
  url: string;
  thumbUrl?: string;
  kind: "prop" | "character";
  characterImportReadiness?: unknown;
  asset?: DirectorAsset;
}

const escapeXml = (s: string) => s.replace(/[<>&"']/g, (c) => `&#${c.charCodeAt(0)};`);

function libraryThumb(categoryId: string, name: string): string {
  const [dark, light] = CATEGORY_COLOURS[categoryId] ?? ["#333333", "#999999"];
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="192" height="128" viewBox="0 0 192 128">` +
    `<rect width="192" height="128" rx="8" fill="${dark}"/>` +
    `<path d="M24 91h144M38 76h116l-14-32H58z" fill="none" stroke="${light}" stroke-width="5" stroke-linecap="round" stroke-linejoin="round" opacity="0.72"/>` +
    `<circle cx="66" cy="91" r="10" fill="${dark}" stroke="${light}" stroke-width="5"/>` +
    `<circle cx="130" cy="91" r="10" fill="${dark}" stroke="${light}" stroke-width="5"/>` +
    `<text x="96" y="31" fill="#fff" font-weight="bold" font-size="17" font-family="system-ui, sans-serif" text-anchor="middle" dominant-baseline="middle">${escapeXml(Array.from(name).slice(0, 2).join(""))}</text>` +
    `</svg>`;
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}

const LIFE_MODELS: readonly LibraryItem[] = LIFE.map(([categoryId, fileName, name]) => ({
  id: `builtin:${fileName}`,
  categoryId,
  fileName,
  name,
  url: `builtin://life/${fileName}`,
  thumbUrl: libraryThumb(categoryId, name),
  kind: "prop",
}));

const order = (id: string) => LIBRARY_CATEGORIES.findIndex((c) => c.id === id);
const collator = new Intl.Collator("zh-CN");

/** The built-in items by category, then by Chinese name. */
export const sortedLifeModels = (): LibraryItem[] =>
  [...LIFE_MODELS].sort(
    (a, b) => order(a.categoryId) - order(b.categoryId) || collator.compare(a.name, b.name),
  );

/** What one tab of the library lists. */
export function libraryItems(
  tab: LibraryCategory,
  assets: readonly DirectorAsset[],
): LibraryItem[] {
  if (tab !== "my-models") return sortedLifeModels().filter((i) => i.categoryId === tab);
  return assets
    .filter((a) => a.sourceType === "model" && a.assetSource === "local")
    .map((a) => ({
      id: a.id,
      categoryId: "my-models" as const,
      fileName: a.fileName,
      name: a.name || a.fileName.replace(/\.(fbx|obj|glb)$/i, ""),
      url: a.url,
      kind: a.kind === "character" ? ("character" as const) : ("prop" as const),
      asset: a,
    }));
}

const READINESS_LINES: Record<string, string> = {
  ready: "可用动作",
  "native-only": "仅自带动作",
  "manual-mapping": "需骨架映射",
  "static-only": "仅静态",
};
export const readinessLine = (r: unknown) =>
  (typeof r === "string" && READINESS_LINES[r]) || "未体检";

/** A box on the page, as `getBoundingClientRect` gives it. */
export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** Where a popover goes, in px from the container's top left corner. */
export interface PopoverPlacement {
  left: number;
  top: number;
  maxHeight: number;
}

const POPOVER_GAP = 8;
const POPOVER_MARGIN = 8;
const POPOVER_MIN_HEIGHT = 80;

/** The widths a popover is placed with before it has been measured. */
export const POPOVER_FALLBACK_WIDTHS = {
  add: 132,
  geometry: 112,
  crowd: 260,
  library: 500,
  aspect: 340,
} as const;

const within = (v: number, lo: number, hi: number) =>
  hi < lo ? lo : Math.min(hi, Math.max(lo, v));

/**
 * A popover centred under `centreX` (page px), `gap` below the toolbar, its half width kept the
 * margin inside the container, as tall as the room under the toolbar allows.
 */
export function placeBelow(input: {
  container: Rect;
  toolbar: Rect;
  centreX: number;
  width: number;
  gap?: number;
}): PopoverPlacement {
  const { container, toolbar, width } = input;
  const gap = input.gap ?? POPOVER_GAP;
  const half = width / 2;
  const centre = within(
    input.centreX - container.left,
    POPOVER_MARGIN + half,
    container.right - container.left - POPOVER_MARGIN - half,
  );
  return {
    left: centre - half,
    top: toolbar.bottom - container.top + gap,
    maxHeight: Math.max(
      POPOVER_MIN_HEIGHT,
      container.bottom - toolbar.bottom - gap - POPOVER_MARGIN,
    ),
  };
}

/**
 * A submenu beside its menu entry: to the right of the menu when it fits inside the
 * container's right margin, else to its left; clamped into the container; its top level with
 * the entry.
 */
export function placeBeside(input: {
  container: Rect;
  menu: Rect;
  entry: Rect;
  width: number;
}): PopoverPlacement & { side: "right" | "left" } {
  const { container, menu, entry, width } = input;
  const innerRight = container.right - container.left - POPOVER_MARGIN;
  const right = menu.right - container.left + POPOVER_GAP;
  const fits = right + width <= innerRight;
  const left = fits ? right : menu.left - container.left - POPOVER_GAP - width;
  return {
    side: fits ? "right" : "left",
    left: within(left, POPOVER_MARGIN, innerRight - width),
    top: entry.top - container.top,
    maxHeight: Math.max(POPOVER_MIN_HEIGHT, container.bottom - entry.top - POPOVER_MARGIN),
  };
}
