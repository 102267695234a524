import { PerspectiveCamera, Raycaster, Vector2, Vector3 } from "three";
import { beforeEach, describe, expect, it } from "vitest";
import { freshStorageEachTest } from "../../tests/support/storageModes";
import { DEFAULT_VIEWPOINT, createDefaultProject } from "../model/project";
import type { CameraSnapshot, Vec3 } from "../model/records";
import { useDirectorStore } from "../store";
import { stageHits } from "./pick";
import { StageContent } from "./stage";

freshStorageEachTest();
const store = () => useDirectorStore.getState();
const SIZE = { width: 1280, height: 720 };

beforeEach(() => store().replaceProject(createDefaultProject()));

async function stageOf() {
  const stage = new StageContent("interactive");
  stage.sync(store());
  await stage.ready();
  stage.sync(store());
  stage.root.updateMatrixWorld(true);
  return stage;
}

function viewOf(v: CameraSnapshot) {
  const view = new PerspectiveCamera(v.fov, SIZE.width / SIZE.height, 0.05, 2000);
  view.position.set(...v.position);
  view.lookAt(new Vector3(...v.target));
  view.updateMatrixWorld();
  return view;
}

/** Where a world point is drawn, in CSS pixels. */
function onScreen(view: PerspectiveCamera, p: Vec3) {
  const ndc = new Vector3(...p).project(view);
  return { x: ((ndc.x + 1) / 2) * SIZE.width, y: ((1 - ndc.y) / 2) * SIZE.height };
}

/** What a click at (x, y) selects, as the viewport reads its hits: an object id, or null. */
function clickAt(stage: StageContent, view: PerspectiveCamera, x: number, y: number) {
  const ray = new Raycaster();
  ray.setFromCamera(new Vector2((x / SIZE.width) * 2 - 1, -(y / SIZE.height) * 2 + 1), view);
  for (const hit of stageHits(ray, view, stage.pickables(), { x, y, ...SIZE })) {
    if (!hit.object.visible && !/hit-area$/.test(hit.object.name)) continue;
    const picked = stage.pick(hit.object);
    if (picked) return picked.objectId;
  }
  return null;
}

const cameraObject = () => store().project.objects.find((o) => o.kind === "camera")!.id;

describe("a click on the stage", () => {
  it("picks what it is over at the opening view, whose camera body surrounds the eye", async () => {
    const prop = store().addGeometryPrimitive("box");
    store().updateObjectTransform(prop, { position: [1.6, 0, 0] });
    const stage = await stageOf();
    const view = viewOf(DEFAULT_VIEWPOINT);
    const figure = onScreen(view, [0, 1.05, 0]);
    const box = onScreen(view, [1.6, 0.55, 0]);
    expect(clickAt(stage, view, figure.x, figure.y)).toBe("char_default_a");
    expect(clickAt(stage, view, box.x, box.y)).toBe(prop);
    expect(clickAt(stage, view, SIZE.width / 2, 20)).toBeNull();
  });

  it("meets a camera from outside on its drawn lines and on its body, never inside its frame", async () => {
    const stage = await stageOf();
    const camera = store().project.cameras[0];
    const eye = camera.transform.position;
    // from the side, the camera and the figure it looks at are both in sight
    const view = viewOf({ fov: 50, position: [6, 1.4, eye[2] / 2], target: [0, 1.2, eye[2] / 2] });
    const body = onScreen(view, eye);
    expect(clickAt(stage, view, body.x, body.y)).toBe(cameraObject());
    // a point on the frame's far edge (its corners stand 1.82 ahead, 0.56 to each side) …
    const lens = new Vector3(...eye);
    const ahead = new Vector3(...camera.target).sub(lens).normalize();
    const side = new Vector3(0, 1, 0).cross(ahead).normalize();
    const corner = lens.clone().addScaledVector(ahead, 1.82).addScaledVector(side, 0.56);
    const top = corner.clone().addScaledVector(new Vector3(0, 1, 0), 0.315);
    const bottom = corner.clone().addScaledVector(new Vector3(0, 1, 0), -0.315);
    const edge = onScreen(view, [corner.x, corner.y, corner.z]);
    expect(clickAt(stage, view, edge.x, edge.y)).toBe(cameraObject());
    // … and a click well inside the frame, between its lines, is not on the camera
    const inside = lens
      .clone()
      .addScaledVector(ahead, 1.2)
      .lerp(top.clone().lerp(bottom, 0.5), 0.5);
    const within = onScreen(view, [inside.x, inside.y, inside.z]);
    expect(clickAt(stage, view, within.x + 25, within.y)).not.toBe(cameraObject());
  });

  it("takes no part from a camera added from the current view, looked through from there", async () => {
    store().addCameraShot({ fov: 40, position: [3, 1.6, 4], target: [0, 1.1, 0] });
    const stage = await stageOf();
    const view = viewOf({ fov: 40, position: [3, 1.6, 4], target: [0, 1.1, 0] });
    const figure = onScreen(view, [0, 1.05, 0]);
    expect(clickAt(stage, view, figure.x, figure.y)).toBe("char_default_a");
    for (const [x, y] of [
      [SIZE.width / 2, 10],
      [10, SIZE.height / 2],
      [SIZE.width - 10, 10],
    ])
      expect(clickAt(stage, view, x, y)).toBeNull();
  });
});
