// Unit tests only: the main store loaded afresh in a disk mode (desktop on the fake shell, phone
// on the fake data service), holding one project bound to a folder, with asset writers that
// land files through the real file access layer. Until the asset module registers its own,
// these stand in for it: names follow the asset naming, the bytes go where the real ones go.
import { pageOn, type StorageMode } from "./storageModes";
import type { MemoryDisk } from "./memoryDisk";
import type { Canvas, CanvasNode } from "../../canvas/model/records";

export interface DiskStoreOptions {
  nodes?: CanvasNode[];
  disk?: MemoryDisk;
  /** Leave the default (unconnected) asset writers in place. */
  noWriters?: boolean;
}

export async function diskStore(mode: StorageMode, options: DiskStoreOptions = {}) {
  const page = pageOn(mode, options.disk);
  const app = await import("../../canvas/model/appStore");
  const records = await import("../../canvas/model/records");
  const seam = await import("../../canvas/model/assetSeam");
  const fsa = await import("../../canvas/storage/fileAccess");
  const paths = await import("../../canvas/storage/paths");
  const kindOf = (media: string) => (media === "video" || media === "audio" ? media : "images");
  const calls = { saved: [] as string[], deleted: [] as string[] };
  if (!options.noWriters) {
    seam.registerAssetFiles({
      saveFileBytes: async ({ projectDir, canvasId, nodeId, title, files, mediaType }) => {
        const rel = `assets/${canvasId}/${kindOf(mediaType)}`;
        await fsa.fsMkdir(paths.joinPath(projectDir, rel));
        const out: string[] = [];
        for (const [i, f] of files.entries()) {
          const ext = f.name.includes(".") ? f.name.slice(f.name.lastIndexOf(".") + 1) : "png";
          const name = `${seam.assetFiles().sanitizeFileTitle(title)}__${nodeId}__${String(i + 1).padStart(4, "0")}.${ext}`;
          try {
            await fsa.fsWriteFile(paths.joinPath(projectDir, rel, name), f.bytes);
            out.push(`${rel}/${name}`);
            calls.saved.push(`${rel}/${name}`);
          } catch (e) {
            console.warn("[assets] 本地素材落盘失败：", f.name, e);
          }
        }
        return out;
      },
      deleteAssetFiles: async (projectDir, list) => {
        const removed: string[] = [];
        for (const rel of list) {
          try {
            await fsa.fsRemove(paths.projectPath(projectDir, rel));
            removed.push(rel);
            calls.deleted.push(rel);
          } catch (e) {
            console.warn("[assets] 删除失败：", rel, e);
          }
        }
        return removed;
      },
    });
  }
  const project = records.makeProject("项目");
  const canvas: Canvas = { ...project.canvases[0], nodes: options.nodes ?? [] };
  const other = records.makeCanvas("画布 2");
  app.useAppStore.setState({
    ...app.createAppState(),
    projects: [{ ...project, canvases: [canvas, other], updatedAt: 1 }],
    activeProjectId: project.id,
    projectDirs: { [project.id]: page.folder },
  });
  const store = () => app.useAppStore.getState();
  const canvasOf = (id = canvas.id) => store().projects[0].canvases.find((c) => c.id === id)!;
  return {
    ...page,
    app,
    records,
    seam,
    calls,
    store,
    projectId: project.id,
    canvasId: canvas.id,
    otherCanvasId: other.id,
    canvasOf,
    nodeOf: (id: string, canvasId?: string) => canvasOf(canvasId).nodes.find((n) => n.id === id),
  };
}
