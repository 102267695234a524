// Unit tests only: the main store loaded afresh in a disk mode (desktop on the fake shell, phone
// on the fake data service), holding one project bound to a folder.
import { pageOn, type StorageMode } from "./storageModes";
import type { MemoryDisk } from "./memoryDisk";
import type { Canvas, CanvasNode } from "../../canvas/model/records";

export interface DiskStoreOptions {
  nodes?: CanvasNode[];
  disk?: MemoryDisk;
}

export async function diskStore(mode: StorageMode, options: DiskStoreOptions = {}) {
  const page = pageOn(mode, options.disk);
  const app = await import("../../canvas/model/appStore");
  const records = await import("../../canvas/model/records");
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
    store,
    projectId: project.id,
    canvasId: canvas.id,
    otherCanvasId: other.id,
    canvasOf,
    nodeOf: (id: string, canvasId?: string) => canvasOf(canvasId).nodes.find((n) => n.id === id),
  };
}
