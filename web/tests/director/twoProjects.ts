// A desktop page over a memory disk with two project folders and the director's scene
// persistence installed: the ground of the tests of results that end after another project
// was opened. The director's modules are loaded afresh, after the test file's own mocks.
import type { EditorSnapshot } from "../../director/model/records";
import { MemoryDisk } from "../support/memoryDisk";
import { desktopPage } from "../support/storageModes";

export const A = "/home/user/Kelbo/甲";
export const B = "/home/user/Kelbo/乙";

/** The page; what must end with the test (the persistence and its last write) goes on `stops`. */
export async function twoProjectDesk(stops: (() => void | Promise<void>)[]) {
  const disk = new MemoryDisk();
  disk.mkdirp(A);
  disk.mkdirp(B);
  desktopPage({ disk });
  const persistence = await import("../../director/scenePersistence");
  const { useDirectorStore } = await import("../../director/store");
  const stop = persistence.installScenePersistence();
  stops.push(() => {
    stop();
    return persistence.flushScene();
  });
  const store = () => useDirectorStore.getState();
  const scene = (dir: string) =>
    disk.exists(`${dir}/director/scene.json`)
      ? (JSON.parse(disk.readText(`${dir}/director/scene.json`)) as EditorSnapshot)
      : null;
  const files = (dir: string) =>
    disk.exists(`${dir}/director/files`)
      ? disk.list(`${dir}/director/files`).map((e) => e.name)
      : [];
  return { disk, persistence, store, scene, files };
}
