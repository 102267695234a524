// Groups and storyboard groups on the active canvas: selecting, creating, dissolving, naming,
// colouring, converting, numbering, moving, laying out and joining. Membership lives on the
// nodes (`groupId`); every change that can empty a group or break a storyboard ends in a prune.
import type { StoreGet, StoreSet } from "./storeTypes";
import { activeCanvas, changeCanvas, mapNodes, withSelected } from "./canvasChange";
import { FILE_TEXTS, GROUP_TEXTS } from "./actionTexts";
import { importFailureLine } from "./importFailures";
import {
  defaultGroupName,
  layoutPositions,
  SB_CELL,
  storyboardPositions,
  type Placed,
} from "./groupLayout";
import {
  mediaTypeOf,
  newId,
  type Canvas,
  type CanvasGroup,
  type CanvasNode,
  type GroupKind,
} from "./records";
import type { AssetPick } from "./canvasListSlice";

export interface GroupActions {
  selectGroup: (groupId?: string | null) => void;
  createGroup: (kind: string, nodeIds: string[], name?: string) => string | null;
  ungroup: (groupId: string) => void;
  renameGroup: (groupId: string, name: string) => void;
  setGroupColor: (groupId: string, color: string | null) => void;
  moveGroupNodesTo: (
    groupId: string,
    starts: Record<string, { x: number; y: number }>,
    dx: number,
    dy: number,
  ) => void;
  setGroupKind: (groupId: string, kind: string) => boolean;
  setGroupShowIndex: (groupId: string, on: boolean) => void;
  layoutNodes: (nodeIds: string[], mode: string, cols?: unknown) => void;
  layoutStoryboard: (groupId: string) => void;
  setGroupGrid: (groupId: string, cols: number, rows: number) => void;
  attachNodesToGroup: (groupId: string, nodeIds: string[]) => number;
  detachNodeFromGroup: (nodeId: string) => void;
  addNodeToGroup: (groupId: string, nodeId: string) => number;
  addFilesToGroup: (
    groupId: string,
    files: File[] | FileList | null | undefined,
  ) => Promise<number>;
  addAssetsToGroup: (groupId: string, assets: AssetPick[]) => number;
}

declare module "./storeTypes" {
  interface StoreSlices {
    groups: GroupActions;
  }
}

const isImage = (n: CanvasNode) => mediaTypeOf(n.type) === "image";

function withPositions(nodes: CanvasNode[], placed: readonly Placed[]): CanvasNode[] {
  if (placed.length === 0) return nodes;
  const to = new Map(placed.map((p) => [p.id, p.position]));
  return mapNodes(nodes, (n) => {
    const p = to.get(n.id);
    return p && (p.x !== n.position?.x || p.y !== n.position?.y) ? { ...n, position: p } : n;
  });
}

function withGroup(c: Canvas, groupId: string, fn: (g: CanvasGroup) => CanvasGroup): Canvas {
  const groups = Array.isArray(c.groups) ? c.groups : [];
  if (!groups.some((g) => g.id === groupId)) return c;
  return { ...c, groups: groups.map((g) => (g.id === groupId ? fn(g) : g)) };
}

/** The canvas with the storyboard's images on its grid. */
function storyboardLaidOut(c: Canvas, groupId: string): Canvas {
  const group = c.groups?.find((g) => g.id === groupId);
  if (!group) return c;
  const images = c.nodes.filter((n) => n.groupId === groupId && isImage(n));
  const nodes = withPositions(c.nodes, storyboardPositions(group, images));
  return nodes === c.nodes ? c : { ...c, nodes };
}

type OnActive = (fn: (c: Canvas) => Canvas, touch: boolean) => void;

type MembershipActions = Pick<
  GroupActions,
  | "attachNodesToGroup"
  | "detachNodeFromGroup"
  | "addNodeToGroup"
  | "addFilesToGroup"
  | "addAssetsToGroup"
>;

/** Putting nodes, files and assets into a group and taking a node out of one. */
function membershipActions(onActive: OnActive, get: StoreGet): MembershipActions {
  const groupOf = (groupId: string) => activeCanvas(get())?.groups?.find((g) => g.id === groupId);
  return {
    attachNodesToGroup: (groupId, nodeIds) => {
      const ids = (Array.isArray(nodeIds) ? nodeIds : []).filter(
        (x) => typeof x === "string" && x !== "",
      );
      const canvas = activeCanvas(get());
      if (ids.length === 0 || !canvas || !canvas.groups?.some((g) => g.id === groupId)) return 0;
      const listed = new Set(ids);
      const existing = canvas.nodes.filter((n) => n.groupId === groupId && isImage(n));
      const x0 = existing.length ? Math.min(...existing.map((n) => n.position.x)) : 0;
      const yMax = existing.length ? Math.max(...existing.map((n) => n.position.y)) : 0;
      const incoming = canvas.nodes.filter((n) => listed.has(n.id));
      const images = incoming.filter(isImage);
      const placeAt = new Map(
        images.map((n, i) => [n.id, { x: x0 + i * SB_CELL, y: yMax + SB_CELL }]),
      );
      onActive(
        (c) => ({
          ...c,
          nodes: mapNodes(c.nodes, (n) => {
            if (!listed.has(n.id)) return n;
            const position = placeAt.get(n.id);
            return position ? { ...n, groupId, position } : { ...n, groupId };
          }),
        }),
        true,
      );
      // A node taken from another group may have been that group's last member, and a storyboard
      // keeps images only.
      get().pruneGroups();
      get().layoutStoryboard(groupId);
      return images.length;
    },

    detachNodeFromGroup: (nodeId) => {
      const node = activeCanvas(get())?.nodes.find((n) => n.id === nodeId);
      if (!node || node.groupId == null) return;
      const groupId = node.groupId;
      const wasStoryboard = groupOf(groupId)?.kind === "storyboard";
      onActive(
        (c) => ({
          ...c,
          nodes: mapNodes(c.nodes, (n) => (n.id === nodeId ? { ...n, groupId: null } : n)),
        }),
        true,
      );
      if (wasStoryboard) get().layoutStoryboard(groupId);
      get().pruneGroups();
    },

    addNodeToGroup: (groupId, nodeId) => {
      const node = activeCanvas(get())?.nodes.find((n) => n.id === nodeId);
      if (!node) return 0;
      if (!isImage(node)) {
        get().showToast(GROUP_TEXTS.onlyImages);
        return 0;
      }
      if (node.groupId === groupId) return 0;
      return get().attachNodesToGroup(groupId, [nodeId]);
    },

    addFilesToGroup: async (groupId, files) => {
      const list = files ? Array.from(files) : [];
      if (list.length === 0) return 0;
      const before = new Set((activeCanvas(get())?.nodes ?? []).map((n) => n.id));
      const report = await get().importFilesReport(list, { x: 0, y: 0 });
      const added = (activeCanvas(get())?.nodes ?? []).filter((n) => !before.has(n.id));
      const images = added.filter(isImage);
      const attached = images.length
        ? get().attachNodesToGroup(
            groupId,
            images.map((n) => n.id),
          )
        : 0;
      const others = added.length - images.length;
      // The files not taken at all and the ones left out of the grid, told in one line.
      const lines = [
        ...(report.failures.length ? [importFailureLine(report.failures)] : []),
        ...(others > 0 ? [GROUP_TEXTS.filesSkipped(others)] : []),
      ];
      if (lines.length) get().showToast(lines.join(FILE_TEXTS.groupJoin));
      return attached;
    },

    addAssetsToGroup: (groupId, assets) => {
      const images = (Array.isArray(assets) ? assets : []).filter((a) => a?.kind === "images");
      if (images.length === 0) return 0;
      const before = new Set((activeCanvas(get())?.nodes ?? []).map((n) => n.id));
      get().addAssetsToCanvas(images);
      const added = (activeCanvas(get())?.nodes ?? []).filter((n) => !before.has(n.id));
      return get().attachNodesToGroup(
        groupId,
        added.map((n) => n.id),
      );
    },
  };
}

export function createGroupsSlice(set: StoreSet, get: StoreGet): GroupActions {
  const onActive: OnActive = (fn, touch) => set((s) => changeCanvas(s, fn, touch));

  const actions: GroupActions = {
    selectGroup: (groupId) =>
      set((s) => ({
        ...changeCanvas(
          s,
          (c) => {
            const nodes = mapNodes(c.nodes, (n) => withSelected(n, false));
            return nodes === c.nodes ? c : { ...c, nodes };
          },
          false,
        ),
        // Only a group of the open canvas can be selected.
        ...(groupId && activeCanvas(s)?.groups?.some((g) => g.id === groupId)
          ? { selectedGroupId: groupId, selectedNodeId: null }
          : { selectedGroupId: null }),
      })),

    createGroup: (kindArg, nodeIds, name) => {
      if (!Array.isArray(nodeIds) || nodeIds.length < 2) return null;
      const canvas = activeCanvas(get());
      if (!canvas) return null;
      const kind: GroupKind = kindArg === "storyboard" ? "storyboard" : "normal";
      const id = newId();
      let kept = nodeIds;
      if (kind === "storyboard") {
        const byId = new Map(canvas.nodes.map((n) => [n.id, n]));
        kept = nodeIds.filter((nid) => {
          const n = byId.get(nid);
          return !!n && isImage(n);
        });
        if (kept.length < 2) {
          get().showToast(GROUP_TEXTS.storyboardNeedsTwo);
          return null;
        }
        if (kept.length < nodeIds.length) {
          get().showToast(GROUP_TEXTS.storyboardSkipped(nodeIds.length - kept.length));
        }
      }
      const given = typeof name === "string" ? name.trim() : "";
      const groupName = given || defaultGroupName(kind, canvas.groups ?? []);
      const members = new Set(kept);
      get().batch(() => {
        onActive(
          (c) => ({
            ...c,
            nodes: mapNodes(c.nodes, (n) => (members.has(n.id) ? { ...n, groupId: id } : n)),
            groups: [...(c.groups ?? []), { id, name: groupName, kind, color: null }],
          }),
          true,
        );
        get().pruneGroups();
        if (kind === "storyboard") get().layoutStoryboard(id);
      });
      get().selectGroup(id);
      return id;
    },

    ungroup: (groupId) =>
      set((s) => ({
        ...changeCanvas(
          s,
          (c) => {
            if (!c.groups?.some((g) => g.id === groupId)) return c;
            return {
              ...c,
              nodes: mapNodes(c.nodes, (n) => {
                const m = withSelected(n, false);
                return m.groupId === groupId ? { ...m, groupId: null } : m;
              }),
              groups: c.groups.filter((g) => g.id !== groupId),
            };
          },
          true,
        ),
        selectedGroupId: s.selectedGroupId === groupId ? null : s.selectedGroupId,
      })),

    renameGroup: (groupId, name) => {
      const trimmed = typeof name === "string" ? name.trim() : "";
      if (!trimmed) return;
      onActive((c) => withGroup(c, groupId, (g) => ({ ...g, name: trimmed })), true);
    },

    setGroupColor: (groupId, color) =>
      onActive((c) => withGroup(c, groupId, (g) => ({ ...g, color: color ?? null })), true),

    moveGroupNodesTo: (groupId, starts, dx, dy) =>
      onActive((c) => {
        const nodes = mapNodes(c.nodes, (n) => {
          const start = n.groupId === groupId ? starts?.[n.id] : undefined;
          return start ? { ...n, position: { x: start.x + dx, y: start.y + dy } } : n;
        });
        return nodes === c.nodes ? c : { ...c, nodes };
      }, false),

    setGroupKind: (groupId, kindArg) => {
      const canvas = activeCanvas(get());
      const group = canvas?.groups?.find((g) => g.id === groupId);
      if (!canvas || !group) return false;
      const kind: GroupKind = kindArg === "storyboard" ? "storyboard" : "normal";
      let moveOut = new Set<string>();
      if (kind === "storyboard") {
        const members = canvas.nodes.filter((n) => n.groupId === groupId);
        if (!members.some(isImage)) {
          get().showToast(GROUP_TEXTS.noImageToConvert);
          return false;
        }
        moveOut = new Set(members.filter((n) => !isImage(n)).map((n) => n.id));
        if (moveOut.size > 0) get().showToast(GROUP_TEXTS.movedOut(moveOut.size));
      }
      onActive((c) => {
        const next = withGroup(c, groupId, (g) => ({ ...g, kind }));
        const nodes = mapNodes(next.nodes, (n) =>
          moveOut.has(n.id) ? { ...n, groupId: null } : n,
        );
        return { ...next, nodes };
      }, true);
      return true;
    },

    setGroupShowIndex: (groupId, on) =>
      onActive((c) => withGroup(c, groupId, (g) => ({ ...g, showIndex: !!on })), true),

    layoutNodes: (nodeIds, mode, cols) =>
      onActive((c) => {
        const wanted = new Set(Array.isArray(nodeIds) ? nodeIds : []);
        const members = c.nodes.filter((n) => wanted.has(n.id));
        const nodes = withPositions(c.nodes, layoutPositions(members, c.edges, mode, cols));
        return nodes === c.nodes ? c : { ...c, nodes };
      }, true),

    layoutStoryboard: (groupId) => onActive((c) => storyboardLaidOut(c, groupId), true),

    setGroupGrid: (groupId, cols, rows) =>
      onActive(
        (c) =>
          storyboardLaidOut(
            withGroup(c, groupId, (g) => ({ ...g, grid: { cols, rows } })),
            groupId,
          ),
        true,
      ),

    ...membershipActions(onActive, get),
  };
  return actions;
}
