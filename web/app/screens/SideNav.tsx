import { useRef, useState, type ReactNode } from "react";
import {
  Boxes,
  Clapperboard,
  Cloud,
  Hand,
  Magnet,
  MousePointer2,
  Plus,
  Puzzle,
  Upload,
} from "lucide-react";
import { useAppStore } from "../../canvas/model/appStore";
import { activeCanvas } from "../../canvas/model/canvasChange";
import { NODE_W, NODE_H, nodeSize } from "../../canvas/view/flowMapping";
import {
  NODE_TYPES,
  NODE_TYPE_IDS,
  type CanvasNode,
  type NodeType,
} from "../../canvas/model/records";
import { usePluginStore } from "../../ai/pluginStore";
import { providerKey } from "../../ai/catalogue/providerKeys";
import { requireLogin } from "../../frame/account/useAccountStore";
import { SIDE_NAV_TEXTS as T } from "./editorTexts";

/** The cloud platforms whose key makes the cloud entries show the instance pool's state. */
const CLOUD_KEY_PROVIDERS = ["xinggongyun", "autodl-cloud"] as const;

const UPLOAD_ACCEPT = "image/*,video/*,audio/*,.mkv,.flac";
const SPREAD = 30;

export function hasCloudKey(): boolean {
  return CLOUD_KEY_PROVIDERS.some((id) => providerKey(id) !== "");
}

/** The viewport's pan and zoom as React Flow draws them on its viewport layer. */
function viewportOf(pane: Element): { x: number; y: number; zoom: number } {
  const layer = pane.querySelector(".react-flow__viewport");
  const transform = layer ? getComputedStyle(layer).transform : "";
  const m = /^matrix\(([^)]+)\)$/.exec(transform);
  if (!m) return { x: 0, y: 0, zoom: 1 };
  const [a, , , , e, f] = m[1].split(",").map(Number);
  return { x: e || 0, y: f || 0, zoom: a > 0 ? a : 1 };
}

/** The canvas point under the centre of the canvas on screen; (0, 0) without a canvas. */
function canvasCentre(): { x: number; y: number } {
  const pane =
    document.querySelector(".canvas-zone .react-flow") ?? document.querySelector(".react-flow");
  if (!pane) return { x: 0, y: 0 };
  const rect = pane.getBoundingClientRect();
  const vp = viewportOf(pane);
  return { x: (rect.width / 2 - vp.x) / vp.zoom, y: (rect.height / 2 - vp.y) / vp.zoom };
}

/** The centre with a random offset of up to 30 units each way, so new nodes do not stack. */
function spreadFromCentre(random: () => number = Math.random): { x: number; y: number } {
  const c = canvasCentre();
  return { x: c.x + (random() * 2 - 1) * SPREAD, y: c.y + (random() * 2 - 1) * SPREAD };
}

/** The gap left between a new node and the one it would have covered. */
export const PLACE_GAP = 40;

type Placed = Pick<CanvasNode, "position" | "measured">;

/** How far from the asked point a free spot is looked for, in node-sized steps. */
const PLACE_RINGS = 12;

/**
 * The free spot nearest the point, on a grid of node-sized steps around it: a few nodes added at
 * the same centre would otherwise lie on top of each other, and pushing each one past the last
 * would soon leave the new node off screen. Far out of free room, the point moved right past
 * each node it would overlap.
 */
export function clearOf(point: { x: number; y: number }, nodes: readonly Placed[]) {
  const boxes = nodes
    .filter((n) => Number.isFinite(n.position?.x) && Number.isFinite(n.position?.y))
    .map((n) => ({ ...n.position, ...nodeSize(n) }));
  const hitAt = (x: number, y: number) =>
    boxes.find((b) => x < b.x + b.w && b.x < x + NODE_W && y < b.y + b.h && b.y < y + NODE_H);
  const dx = NODE_W + PLACE_GAP;
  const dy = NODE_H + PLACE_GAP;
  const steps: Array<[number, number]> = [];
  for (let i = -PLACE_RINGS; i <= PLACE_RINGS; i++)
    for (let j = -PLACE_RINGS; j <= PLACE_RINGS; j++) steps.push([i, j]);
  // nearest first; among equals, right before left and below before above
  const dist = ([i, j]: [number, number]) => (i * dx) ** 2 + (j * dy) ** 2;
  steps.sort((a, b) => dist(a) - dist(b) || b[0] - a[0] || b[1] - a[1]);
  for (const [i, j] of steps) {
    const x = point.x + i * dx;
    const y = point.y + j * dy;
    if (!hitAt(x, y)) return { x, y };
  }
  const at = { ...point };
  // every move ends past one node's right edge, so there are at most as many moves as nodes
  for (let moves = 0; moves <= boxes.length; moves++) {
    const hit = hitAt(at.x, at.y);
    if (!hit) break;
    at.x = hit.x + hit.w + PLACE_GAP;
  }
  return at;
}

export function addNodeAtCentre(type: NodeType, random: () => number = Math.random): void {
  const s = useAppStore.getState();
  s.addNode(type, clearOf(spreadFromCentre(random), activeCanvas(s)?.nodes ?? []));
}

export function openCloudPanel(): void {
  if (requireLogin(T.cloudLogin)) useAppStore.getState().setCloudPanelOpen(true);
}

/** A hidden chooser for several local files, imported at the canvas centre once chosen. */
export function useUploadChooser(after?: () => void) {
  const input = useRef<HTMLInputElement>(null);
  const element = (
    <input
      ref={input}
      type="file"
      multiple
      accept={UPLOAD_ACCEPT}
      hidden
      className="nav-upload-input"
      onChange={(e) => {
        const files = Array.from(e.currentTarget.files ?? []);
        // Reset, so that choosing the same file again is a change too.
        e.currentTarget.value = "";
        if (files.length) void useAppStore.getState().importFilesTold(files, canvasCentre());
        after?.();
      }}
    />
  );
  return { element, open: () => input.current?.click() };
}

function NavButton({
  label,
  tip,
  active,
  className,
  icon,
  onClick,
  children,
}: {
  label: string;
  tip?: string;
  active?: boolean;
  className?: string;
  icon: ReactNode;
  onClick: () => void;
  children?: ReactNode;
}) {
  const classes = [className ?? "nav-btn", active ? "on" : ""].filter(Boolean).join(" ");
  return (
    <button type="button" className={classes} title={tip} data-label={label} onClick={onClick}>
      <span className="nav-icon">{icon}</span>
      <span className="nav-label">{label}</span>
      {children}
    </button>
  );
}

function CloudBadge() {
  const pool = useAppStore((s) => s.instancePool);
  if (!hasCloudKey()) return null;
  return pool.length > 0 ? (
    <span className="nav-badge" title={T.poolSize(pool.length)}>
      {pool.length}
    </span>
  ) : (
    <span className="nav-dot" title={T.poolEmpty} />
  );
}

/** The canvas's left-hand bar: tools, new nodes, uploads, the director and the side panels. */
export function SideNav() {
  const mode = useAppStore((s) => s.interactionMode);
  const snap = useAppStore((s) => s.snapEnabled);
  const director = useAppStore((s) => s.directorView);
  const marketOpen = usePluginStore((s) => s.marketOpen);
  const [listOpen, setListOpen] = useState(false);
  const upload = useUploadChooser();
  const store = useAppStore.getState;
  return (
    <div className="side-nav nodrag">
      <NavButton
        label={T.select}
        active={mode === "select"}
        icon={<MousePointer2 size={17} />}
        onClick={() => store().setInteractionMode("select")}
      />
      <NavButton
        label={T.pan}
        active={mode === "pan"}
        icon={<Hand size={17} />}
        onClick={() => store().setInteractionMode("pan")}
      />
      <NavButton
        label={T.snap}
        tip={T.snapTip}
        active={snap}
        icon={<Magnet size={17} />}
        onClick={() => store().setSnapEnabled(!snap)}
      />
      <div className="nav-divider" />
      <div className="nav-new">
        <NavButton
          label={T.newNode}
          active={listOpen}
          icon={<Plus size={17} />}
          onClick={() => setListOpen(!listOpen)}
        />
        {listOpen ? (
          <>
            <div className="nav-backdrop" onClick={() => setListOpen(false)} />
            <div className="nav-pop">
              <div className="nav-pop-head">{T.newNode}</div>
              {NODE_TYPE_IDS.map((type) => (
                <button
                  type="button"
                  key={type}
                  className="nav-pop-item"
                  data-type={type}
                  onClick={() => {
                    addNodeAtCentre(type);
                    setListOpen(false);
                  }}
                >
                  <span className="nav-type-dot" style={{ background: NODE_TYPES[type].color }} />
                  {NODE_TYPES[type].label}
                </button>
              ))}
            </div>
          </>
        ) : null}
      </div>
      <NavButton
        label={T.upload}
        tip={T.uploadTip}
        icon={<Upload size={17} />}
        onClick={upload.open}
      />
      {upload.element}
      <NavButton
        label={T.director}
        tip={T.directorTip}
        active={director}
        icon={<Clapperboard size={17} />}
        onClick={() => store().setDirectorView(!director)}
      />
      <div className="nav-divider" />
      <NavButton
        label={T.assets}
        tip={T.assetsTip}
        icon={<Boxes size={17} />}
        onClick={() => store().setAssetPanelOpen(true)}
      />
      <NavButton
        label={T.market}
        tip={T.marketTip}
        active={marketOpen}
        icon={<Puzzle size={17} />}
        onClick={() => usePluginStore.getState().setMarketOpen(true)}
      />
      <div className="nav-divider" />
      <NavButton
        label={T.cloud}
        tip={T.cloudTip}
        className="nav-btn nav-cloud"
        icon={<Cloud size={17} />}
        onClick={openCloudPanel}
      >
        <CloudBadge />
      </NavButton>
      <NavButton
        label={T.runninghub}
        tip={T.runninghubTip}
        icon={<b className="nav-rh">R</b>}
        onClick={() => store().setRunninghubPanelOpen(true)}
      />
    </div>
  );
}
