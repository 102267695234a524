// The canvas's context menus: the pane menu with the add-node panel (also what a connection
// dropped on empty canvas opens), the node menu and the edge menu, over a backdrop that closes them.
import { useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { Backdrop } from "./Backdrop";
import { useAppStore } from "../../model/appStore";
import { activeCanvas } from "../../model/canvasChange";
import { canvasAction, useCanvasActionOn, type CanvasAction } from "../canvasActions";
import { panelEntries, panelPos, smallMenuPos, type Compat, type FixedPos } from "./menuGeometry";
import { MENU_TEXTS } from "./menuTexts";
import { NODE_TYPE_ICONS } from "./nodeTypeIcons";
import { openLocalUpload } from "./openLocalUpload";
import { NodeActionItems } from "../../nodes/nodeComponents";
import "./menus.css";

interface MenuFrom {
  nodeId: string;
  handleId: string;
  direction: "source" | "target";
  mediaType: string;
}

export interface MenuRecord {
  x: number;
  y: number;
  kind: "pane" | "node" | "edge";
  flowPos?: { x: number; y: number };
  nodeId?: string;
  edgeId?: string;
  compat?: Compat;
  from?: MenuFrom;
}

export interface CanvasContextMenuProps {
  menu: MenuRecord | null;
  onClose: () => void;
}

const win = () => ({ width: window.innerWidth, height: window.innerHeight });
const place = (p: FixedPos): React.CSSProperties => ({
  left: p.left,
  top: p.top,
  bottom: p.bottom,
});
const stop = (e: React.SyntheticEvent) => e.stopPropagation();

export function CanvasContextMenu({ menu, onClose }: CanvasContextMenuProps) {
  if (!menu) return null;
  // On the page's body: above the whole window, whatever stacking the canvas's containers make.
  return createPortal(
    <>
      <Backdrop className="ctx-backdrop" onClose={onClose} />
      {/* Keyed by the record: each new one starts with the panel open exactly when it has compat. */}
      <MenuBody key={recordKey(menu)} menu={menu} onClose={onClose} />
    </>,
    document.body,
  );
}

const keys = new WeakMap<MenuRecord, number>();
let nextKey = 1;
function recordKey(m: MenuRecord): number {
  let k = keys.get(m);
  if (k === undefined) keys.set(m, (k = nextKey++));
  return k;
}

function MenuBody({ menu, onClose }: { menu: MenuRecord; onClose: () => void }) {
  if (menu.kind === "node") return <NodeMenu menu={menu} onClose={onClose} />;
  if (menu.kind === "edge") return <EdgeMenu menu={menu} onClose={onClose} />;
  return <PaneMenu menu={menu} onClose={onClose} />;
}

function SmallMenu({ menu, children }: { menu: MenuRecord; children: ReactNode }) {
  return (
    <div
      className="ctx-menu nodrag nopan nowheel"
      role="menu"
      style={place(smallMenuPos(menu.x, menu.y, win()))}
      onClick={stop}
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
      }}
    >
      {children}
    </div>
  );
}

function NodeMenu({ menu, onClose }: { menu: MenuRecord; onClose: () => void }) {
  const node = useAppStore((s) => s.getActiveCanvas()?.nodes.find((n) => n.id === menu.nodeId));
  if (!node) return null;
  return (
    <SmallMenu menu={menu}>
      <NodeActionItems node={node} onDone={onClose} itemClass="ctx-item" />
    </SmallMenu>
  );
}

function EdgeMenu({ menu, onClose }: { menu: MenuRecord; onClose: () => void }) {
  const deleteEdge = useAppStore((s) => s.deleteEdge);
  return (
    <SmallMenu menu={menu}>
      <button
        type="button"
        role="menuitem"
        className="ctx-item danger"
        onClick={() => {
          if (menu.edgeId) deleteEdge(menu.edgeId);
          onClose();
        }}
      >
        {MENU_TEXTS.deleteEdge}
      </button>
    </SmallMenu>
  );
}

function Item(props: {
  label: string;
  hint?: string;
  mark?: string;
  disabled?: boolean;
  active?: boolean;
  tip?: string;
  onClick?: () => void;
  onHover?: () => void;
}) {
  const cls = ["ctx-item", props.active ? "active" : "", props.disabled ? "disabled" : ""];
  return (
    <button
      type="button"
      role="menuitem"
      className={cls.filter(Boolean).join(" ")}
      // Not the disabled attribute: a greyed entry still shows its tooltip and takes the hover.
      aria-disabled={props.disabled || undefined}
      title={props.tip}
      onClick={props.disabled ? undefined : props.onClick}
      onMouseEnter={props.onHover}
    >
      <span className="ctx-label">{props.label}</span>
      {props.hint ? <span className="ctx-hint">{props.hint}</span> : null}
      {props.mark ? <span className="ctx-mark">{props.mark}</span> : null}
    </button>
  );
}

// Why a greyed entry is grey, where the menu says so.
const OFF_TIPS: Readonly<Record<string, string>> = { paste: MENU_TEXTS.pasteEmpty };

function CommandItem(props: {
  action: CanvasAction;
  at: { x: number; y: number };
  onHover: () => void;
  onClose: () => void;
}) {
  const { action, at, onHover, onClose } = props;
  const on = useCanvasActionOn(action);
  return (
    <Item
      label={action.label}
      hint={action.key}
      disabled={!on}
      tip={on ? undefined : OFF_TIPS[action.id]}
      onHover={onHover}
      onClick={() => {
        const s = useAppStore.getState();
        const canvas = activeCanvas(s);
        if (canvas) action.run(s, canvas, { at });
        onClose();
      }}
    />
  );
}

// The pane menu's commands, in their order: their names, keys and rules are the canvas's rows.
const PANE_COMMANDS = ["paste", "redo", "undo"].map((id) => canvasAction(id)!);

function PaneMenu({ menu, onClose }: { menu: MenuRecord; onClose: () => void }) {
  const [panel, setPanel] = useState(!!menu.compat);
  const at = menu.flowPos ?? { x: 0, y: 0 };
  const closePanel = () => setPanel(false);
  return (
    <>
      {menu.compat ? null : (
        <SmallMenu menu={menu}>
          <Item
            label={MENU_TEXTS.newNode}
            mark={MENU_TEXTS.newNodeMark}
            active={panel}
            onClick={() => setPanel(true)}
            onHover={() => setPanel(true)}
          />
          {PANE_COMMANDS.map((action) => (
            <CommandItem
              key={action.id}
              action={action}
              at={at}
              onHover={closePanel}
              onClose={onClose}
            />
          ))}
        </SmallMenu>
      )}
      {panel ? <AddNodePanel menu={menu} onClose={onClose} /> : null}
    </>
  );
}

function AddNodePanel({ menu, onClose }: { menu: MenuRecord; onClose: () => void }) {
  const fromType = useAppStore((s) =>
    menu.from
      ? s.getActiveCanvas()?.nodes.find((n) => n.id === menu.from!.nodeId)?.type
      : undefined,
  );
  const entries = panelEntries(menu.compat, fromType);
  const at = menu.flowPos ?? { x: 0, y: 0 };
  const add = (type: string) => {
    const s = useAppStore.getState();
    // The edge made with the node is the dragged one: no model check, the panel already chose the
    // type. A node removed meanwhile gets no edge: it would point at nothing.
    const from = menu.from;
    if (from && s.getActiveCanvas()?.nodes.some((n) => n.id === from.nodeId)) {
      s.addNodeConnect(type, at, from);
    } else s.addNode(type, at);
    onClose();
  };
  return (
    <div
      className="ctx-menu ctx-panel nodrag nopan nowheel"
      role="menu"
      style={place(panelPos(menu.x, menu.y, win(), !!menu.compat))}
      onClick={stop}
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
      }}
    >
      <div className="ctx-title">{MENU_TEXTS.panelTitle}</div>
      {entries.map((e) => {
        const Icon = NODE_TYPE_ICONS[e.type];
        return (
          <button
            key={e.type}
            type="button"
            role="menuitem"
            data-type={e.type}
            className={e.enabled ? "ctx-item" : "ctx-item disabled"}
            aria-disabled={!e.enabled}
            title={e.tip}
            onClick={() => {
              if (e.enabled) add(e.type);
            }}
          >
            <Icon size={15} color={e.color} className="ctx-icon" />
            <span className="ctx-label">{e.label}</span>
          </button>
        );
      })}
      {menu.compat ? null : (
        <>
          <div className="ctx-divider" />
          <Item
            label={MENU_TEXTS.fromAssets}
            onClick={() => {
              useAppStore.getState().setAssetPanelOpen(true);
              onClose();
            }}
          />
          <Item label={MENU_TEXTS.localUpload} onClick={() => openLocalUpload(at, onClose)} />
        </>
      )}
    </div>
  );
}
