// The stage's live view handed over as what captures and the video export need: the frame
// insets as the viewport lays them out, label points where the characters are drawn, and an
// off-screen copy of the finished shot.
import { PerspectiveCamera, Scene, Vector3, WebGLRenderer, type Light, type Object3D } from "three";
import type { ExportStage, ViewportHandle, ViewportHandles } from "./viewportServices";
import { useDirectorStore } from "./store";
import { createSmoothingState, smoothedCameraView } from "./model/tracking";
import { StageContent } from "./viewport/stage";
import { StageBackground, backgroundInput } from "./viewport/background";
import { activeCamera, stageFrameInsets } from "./viewport/runtime";
import { FRAME_BOTTOM_PADDING } from "./viewport/aspectFrame";
import type { Vec3 } from "./model/vec";

// The frame the overlay draws, from the same rule: a still is cropped to what the user framed.
function frameInsets() {
  return {
    insets: stageFrameInsets(useDirectorStore.getState()),
    bottomPadding: FRAME_BOTTOM_PADDING,
  };
}

/** Each visible character's label point, from the figure the stage draws. */
function labelAnchors(scene: Scene): { name: string; position: Vec3 }[] {
  const s = useDirectorStore.getState();
  const out: { name: string; position: Vec3 }[] = [];
  const seen = new Set<string>();
  scene.traverse((node: Object3D) => {
    const id = node.userData?.directorObjectId as string | undefined;
    if (!id || seen.has(id)) return;
    const o = s.project.objects.find((x) => x.id === id);
    if (!o || o.kind !== "character" || !o.visible) return;
    seen.add(id);
    // the stage writes the height its figure is drawn to on the object's group
    const h = node.userData?.labelHeight;
    if (typeof h !== "number" || !Number.isFinite(h)) return;
    node.updateWorldMatrix(true, false);
    const p = node.localToWorld(new Vector3(0, h, 0));
    out.push({ name: o.name, position: [p.x, p.y, p.z] });
  });
  return out;
}

async function createExportStage(
  main: Scene,
  size: { width: number; height: number },
): Promise<ExportStage> {
  const holder = document.createElement("div");
  holder.className = "reference-video-renderer";
  holder.style.cssText = `position:fixed;left:-100000px;top:0;pointer-events:none;width:${size.width}px;height:${size.height}px;min-width:${size.width}px;min-height:${size.height}px`;
  document.body.appendChild(holder);
  const renderer = new WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
  renderer.setPixelRatio(1);
  renderer.setSize(size.width, size.height, false);
  holder.appendChild(renderer.domElement);
  const scene = new Scene();
  for (const node of main.children) {
    if ((node as Light).isLight) scene.add(node.clone());
  }
  // Its own background, drawn as the stage draws it: a panorama turned and lit as there, and a
  // "backdrop" panorama's dome, which is a node of the main scene the copy would not have.
  let settle: () => void = () => {};
  const backgroundSettled = new Promise<void>((resolve) => (settle = resolve));
  const background = new StageBackground(scene, (status) => {
    if (status !== "loading") settle();
  });
  background.sync(backgroundInput(useDirectorStore.getState().project), renderer);
  if (background.status !== "loading") settle();
  const stage = new StageContent("clean-camera");
  scene.add(stage.root);
  const camera = new PerspectiveCamera(50, size.width / size.height, 0.05, 2000);
  const smoothing = createSmoothingState();
  // Models come in asynchronously even when their files are already parsed: frame 0 waits for
  // them, or the video would open on an empty stage.
  stage.sync(useDirectorStore.getState(), 0);
  await Promise.all([stage.ready(), backgroundSettled]);
  // The encoder is handed a 2D copy of each frame: some web views give the WebGL canvas's
  // pixels to a video frame bottom row first, so the video came out upside down.
  const frame = document.createElement("canvas");
  frame.width = size.width;
  frame.height = size.height;
  const g = frame.getContext("2d");
  return {
    canvas: g ? frame : renderer.domElement,
    async renderAt(progress) {
      const s = useDirectorStore.getState();
      stage.sync(s, progress);
      stage.tick(progress);
      // A clip a figure starts playing at this moment comes in asynchronously: the frame waits.
      await stage.settled();
      stage.tick(progress);
      const cam = activeCamera(s);
      if (cam) {
        const view = smoothedCameraView({
          camera: cam,
          objects: s.project.objects,
          progress,
          sceneSettings: s.project.scene,
          smoothingState: smoothing,
        });
        camera.fov = s.finishedShotFov ?? view.fov;
        camera.position.set(...view.position);
        camera.lookAt(new Vector3(...view.target));
        camera.updateProjectionMatrix();
      }
      renderer.render(scene, camera);
      if (g) {
        g.clearRect(0, 0, size.width, size.height);
        g.drawImage(renderer.domElement, 0, 0, size.width, size.height);
      }
    },
    dispose() {
      background.dispose();
      stage.dispose();
      renderer.dispose();
      holder.remove();
    },
  };
}

export function adaptViewportHandle(h: ViewportHandle): ViewportHandles {
  const renderer = () => {
    const r = h.renderer();
    if (!r) throw new Error("Viewport capture handler is not registered");
    return r;
  };
  return {
    get canvas() {
      return renderer().domElement;
    },
    render: (scene, camera) => renderer().render(scene, camera),
    scene: h.scene,
    camera: h.camera,
    orbitTarget: () => h.orbitTarget(),
    frameInsets,
    labelAnchors: () => labelAnchors(h.scene),
    createExportStage: (size) => createExportStage(h.scene, size),
    pause: (paused) => h.pause(paused),
  };
}
