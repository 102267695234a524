// One store under load, in a process of its own: a scene of 200 objects and a camera with 300
// captures, edited 80 times to fill the undo history, then timed over more edits. Prints one
// JSON line: the heap the history holds above the scene alone, and the time of one edit.
// Usage (built by run.mjs): node --expose-gc probe.mjs immutable|json
import { useDirectorStore } from "../../web/director/store";
import { createDefaultProject } from "../../web/director/model/project";
import type {
  DirectorProject,
  SceneObject,
} from "../../web/director/model/records";

const OBJECTS = 200;
const CAPTURES = 300;
const UNDO_STEPS = 80;
const TIMED_EDITS = 400;

const gc = (globalThis as { gc?: () => void }).gc;
if (!gc) throw new Error("run with --expose-gc");
const heap = () => {
  gc();
  gc();
  return process.memoryUsage().heapUsed;
};

function scene(): DirectorProject {
  const p = createDefaultProject();
  const objects: SceneObject[] = [...p.objects];
  for (let i = 0; i < OBJECTS - p.objects.length; i++)
    objects.push({
      id: `geo_box_${i + 1}`,
      name: `立方体${i + 1}`,
      kind: "prop",
      visible: true,
      locked: false,
      transform: {
        position: [i * 0.5, 0, (i % 7) * 0.5],
        rotation: [0, i * 0.01, 0],
        scale: [1, 1, 1],
      },
      color: "#d7e7ff",
      geometryType: "box",
    });
  const captures = Array.from({ length: CAPTURES }, (_, i) => {
    const n = String(i + 1).padStart(2, "0");
    const key = `capture-${"0".repeat(24)}${i}`;
    return {
      id: `cam_1-capture-${n}`,
      index: i + 1,
      name: `机位01-截图${n}`,
      url: `director-asset://local/${key}`,
      storageKey: key,
    };
  });
  return { ...p, objects, cameras: [{ ...p.cameras[0], captures }] };
}

/** The store this one replaced: every edit compares whole JSON texts and keeps whole deep copies. */
class JsonStore {
  undo: unknown[] = [];
  constructor(public state: { project: DirectorProject }) {}
  edit(change: (draft: { project: DirectorProject }) => void) {
    const before = JSON.stringify(this.state);
    const draft = JSON.parse(before);
    change(draft);
    const after = JSON.stringify(draft);
    if (after === before) return;
    this.undo.push(JSON.parse(before));
    if (this.undo.length > UNDO_STEPS) this.undo.shift();
    this.state = draft;
  }
}

const mode = process.argv[2];
let edit: (i: number) => void;
let held: unknown;
const base0 = heap();
if (mode === "json") {
  const store = new JsonStore({ project: scene() });
  held = store;
  edit = (i) =>
    store.edit((d) => {
      const o = d.project.objects[100 + (i % 50)];
      o.transform.position = [i * 0.01, 0, 0];
    });
} else if (mode === "immutable") {
  useDirectorStore.getState().replaceProject(scene());
  // the scene loads like any project: it counts with the base, not the history
  useDirectorStore.setState({ undoStack: [], redoStack: [] });
  held = useDirectorStore;
  const ids = useDirectorStore.getState().project.objects.map((o) => o.id);
  edit = (i) =>
    useDirectorStore
      .getState()
      .updateObjectTransform(ids[100 + (i % 50)], {
        position: [i * 0.01, 0, 0],
      });
} else throw new Error(`unknown mode ${mode}`);

const base = heap();
for (let i = 1; i <= UNDO_STEPS; i++) edit(i);
const afterHistory = heap();
const start = process.hrtime.bigint();
for (let i = 1; i <= TIMED_EDITS; i++) edit(UNDO_STEPS + i);
const ms = Number(process.hrtime.bigint() - start) / 1e6;
void held;
console.log(
  JSON.stringify({
    sceneKiB: (base - base0) / 1024,
    historyKiB: (afterHistory - base) / 1024,
    editMs: ms / TIMED_EDITS,
  }),
);
