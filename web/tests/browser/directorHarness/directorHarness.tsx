// A test page for the director's viewport: the real store and viewport in a 640 × 360 frame,
// with hooks to seed a scene, read the playback clock and project stage points to pixels.
import { createRoot } from "react-dom/client";
import { Vector3 } from "three";
import { createDefaultProject } from "../../../director/model/project";
import { getPlaybackProgress, setPlaybackProgress } from "../../../director/playbackClock";
import { useDirectorStore } from "../../../director/store";
import { viewportHandle } from "../../../director/viewportServices";
import { LazyDirectorViewport } from "../../../director/viewport/LazyDirectorViewport";

declare global {
  interface Window {
    __director?: DirectorHandle;
  }
}

const handle = {
  store: useDirectorStore,
  defaultProject: createDefaultProject,
  progress: getPlaybackProgress,
  setProgress: setPlaybackProgress,
  /** A stage point's pixel in the canvas, from the live camera. */
  project(point: [number, number, number]) {
    const h = viewportHandle();
    const canvas = h?.renderer()?.domElement;
    if (!h || !canvas) return null;
    h.camera.updateMatrixWorld();
    const v = new Vector3(...point).project(h.camera);
    return [(v.x * 0.5 + 0.5) * canvas.clientWidth, (-v.y * 0.5 + 0.5) * canvas.clientHeight];
  },
  /** The colour drawn at a CSS pixel of the canvas, read after a fresh render. */
  pixel(x: number, y: number) {
    const h = viewportHandle();
    const renderer = h?.renderer();
    if (!h || !renderer) return null;
    renderer.render(h.scene, h.camera);
    const gl = renderer.getContext();
    const ratio = renderer.getPixelRatio();
    const out = new Uint8Array(4);
    gl.readPixels(
      Math.round(x * ratio),
      Math.round(gl.drawingBufferHeight - y * ratio - 1),
      1,
      1,
      gl.RGBA,
      gl.UNSIGNED_BYTE,
      out,
    );
    return [...out];
  },
  loseContext() {
    const gl = viewportHandle()?.renderer()?.getContext();
    const ext = gl?.getExtension("WEBGL_lose_context");
    ext?.loseContext();
    return ext ?? null;
  },
  handle: viewportHandle,
  ready: true,
};
window.__director = handle;

/** What the page hands its test on `window.__director`. */
export type DirectorHandle = typeof handle;

// The page keeps its scene as the desk does, so a test can see that a benchmark leaves the saved
// scene alone.
const persistence = await import("../../../director/scenePersistence");
// The seams the page's boot fills (app/seams.ts), as the page has them.
(await import("../../support/bootSeams")).fillPageSeams();
persistence.installScenePersistence();
await persistence.openDeskScene().catch(() => {});
createRoot(document.getElementById("root")!).render(<LazyDirectorViewport />);
