// A name tag in the scene: an HTML element over the canvas, centred on its point, ignoring the
// pointer, drawn smaller the farther it is from the viewer.
import { Vector3, type Camera, type PerspectiveCamera } from "three";
import { CSS2DObject } from "three/examples/jsm/renderers/CSS2DRenderer.js";
import { labelScale } from "./handles";

const at = new Vector3();
const eye = new Vector3();

export class StageLabel extends CSS2DObject {
  /** The visible tag; the outer element only carries the renderer's placement. */
  readonly body: HTMLDivElement;
  private shownScale = 0;

  constructor(text: string, className = "role-label") {
    const anchor = document.createElement("div");
    anchor.className = "stage-label-anchor";
    anchor.style.pointerEvents = "none";
    const body = document.createElement("div");
    body.className = className;
    body.textContent = text;
    body.style.pointerEvents = "none";
    anchor.appendChild(body);
    super(anchor);
    this.body = body;
    this.name = "stage-label";
    this.onBeforeRender = (_renderer, _scene, camera) => this.fit(camera);
  }

  setText(text: string) {
    if (this.body.textContent !== text) this.body.textContent = text;
  }

  setClassName(className: string) {
    if (this.body.className !== className) this.body.className = className;
  }

  /** The scale the tag is drawn at from this camera. */
  scaleFrom(camera: Camera): number {
    this.getWorldPosition(at);
    camera.getWorldPosition(eye);
    const fov = (camera as PerspectiveCamera).isPerspectiveCamera
      ? (camera as PerspectiveCamera).fov
      : 50;
    return labelScale(at.distanceTo(eye), fov);
  }

  private fit(camera: Camera) {
    const s = this.scaleFrom(camera);
    // style writes cost a layout each: only a visible change is written
    if (Math.abs(s - this.shownScale) < 0.005) return;
    this.shownScale = s;
    this.body.style.transform = `scale(${s.toFixed(3)})`;
  }
}
