// The first-person camera pilot and the keyboard flight of the free director view.
import {
  Euler,
  Raycaster,
  Spherical,
  Vector2,
  Vector3,
  type Object3D,
  type PerspectiveCamera,
} from "three";
import type { CameraSnapshot, Vec3 } from "../model/records";

const round = (v: number, d: number) => Number(v.toFixed(d));
const triple = (v: Vector3, d = 6): Vec3 => [round(v.x, d), round(v.y, d), round(v.z, d)];

/** Keys typed into a field never steer a camera. */
function isTypingTarget(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.closest !== "function") return false;
  if (el.closest("input, textarea, select, button")) return true;
  const editable = el.closest("[contenteditable]");
  return !!editable && editable.getAttribute("contenteditable") !== "false";
}

// Inputs that take typed text; a range, a checkbox or a button keeps no letter a key could type.
const TEXT_INPUTS = new Set(["", "text", "search", "url", "tel", "email", "password", "number"]);

/**
 * Keys typed into a text field never fly the pilot. Any other focus does not stop it: a click on
 * 开始掌镜 leaves the focus on that button, and the pilot is then what the keys are meant for.
 */
function isTextEntryTarget(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.closest !== "function") return false;
  if (el.closest("textarea, select")) return true;
  const input = el.closest("input");
  if (input && TEXT_INPUTS.has((input.getAttribute("type") ?? "").toLowerCase())) return true;
  const editable = el.closest("[contenteditable]");
  return !!editable && editable.getAttribute("contenteditable") !== "false";
}

const PILOT = {
  speed: 4,
  orbitTurn: 1.15,
  lookRate: 0.0022,
  maxStep: 0.05,
  pitchLimit: Math.PI / 2 - 0.025,
  pickEveryMs: 80,
} as const;

export interface PilotHooks {
  onExit(): void;
  onRecord(): void;
  onTogglePlayback(): void;
  hovered(id: string | null): void;
  locked(): { objectId: string | null; point: Vec3 | null; follow: boolean };
  lockObject(id: string | null): void;
  lockPoint(point: Vec3 | null): void;
  sensitivity(): { rotate: number; zoom: number };
}

/** Drives the viewport camera while the pilot runs; keys on the window, look by pointer lock. */
export class CameraPilot {
  private keys = new Set<string>();
  private yaw = 0;
  private pitch = 0;
  private focus = 1;
  private mouse = new Vector2();
  private anchor: Vector3 | null = null;
  private lastPick = -Infinity;
  private hoveredId: string | null = null;
  private heldLock = false;
  private readonly ray = new Raycaster();
  private stops: (() => void)[] = [];
  snapshot: CameraSnapshot;

  constructor(
    private readonly camera: PerspectiveCamera,
    private readonly canvas: HTMLCanvasElement,
    private readonly pickables: () => Object3D[],
    private readonly hooks: PilotHooks,
    start: CameraSnapshot,
  ) {
    camera.fov = start.fov;
    camera.position.set(...start.position);
    camera.lookAt(new Vector3(...start.target));
    camera.updateProjectionMatrix();
    this.takeAngles();
    this.focus = Math.max(0.5, camera.position.distanceTo(new Vector3(...start.target)));
    this.snapshot = start;
    const on = <K extends keyof WindowEventMap>(
      t: EventTarget,
      type: K | string,
      fn: (e: never) => void,
      opts?: AddEventListenerOptions,
    ) => {
      t.addEventListener(type, fn as EventListener, opts);
      this.stops.push(() => t.removeEventListener(type, fn as EventListener, opts));
    };
    on(window, "keydown", (e: KeyboardEvent) => this.keyDown(e), { capture: true });
    on(window, "keyup", (e: KeyboardEvent) => this.keys.delete(e.code), { capture: true });
    on(window, "blur", () => this.keys.clear());
    on(canvas, "click", () => this.requestLock());
    on(document, "mousemove", (e: MouseEvent) => this.mouseMove(e));
    on(document, "pointerlockchange", () => {
      if (document.pointerLockElement === canvas) this.heldLock = true;
      else if (this.heldLock) {
        this.heldLock = false;
        this.hooks.onExit();
      }
    });
    on(canvas, "wheel", (e: WheelEvent) => this.wheel(e), { passive: false });
    // the keys go to the stage from now on, not to the button that started the pilot
    if (canvas.tabIndex < 0 && !canvas.hasAttribute("tabindex")) canvas.tabIndex = -1;
    canvas.focus({ preventScroll: true });
    this.requestLock();
  }

  requestLock() {
    try {
      const r = (
        this.canvas.requestPointerLock as unknown as (() => Promise<void> | void) | undefined
      )?.call(this.canvas);
      if (r && typeof (r as Promise<void>).catch === "function")
        (r as Promise<void>).catch(() => {});
    } catch {
      // refused: the keyboard still flies the camera
    }
  }

  private takeAngles() {
    const e = new Euler().setFromQuaternion(this.camera.quaternion, "YXZ");
    this.yaw = e.y;
    this.pitch = e.x;
  }

  private keyDown(e: KeyboardEvent) {
    if (e.defaultPrevented || isTextEntryTarget(e.target)) return;
    const move = ["KeyW", "KeyS", "KeyA", "KeyD", "KeyE", "KeyQ"];
    if (move.includes(e.code)) this.keys.add(e.code);
    else if (e.code === "Space") {
      if (!e.repeat) this.hooks.onTogglePlayback();
    } else if (e.code === "KeyF") {
      if (!e.repeat) this.toggleLock();
    } else if (e.code === "Enter") {
      if (!e.repeat) this.hooks.onRecord();
    } else if (e.code === "Escape") {
      if (!e.repeat) this.hooks.onExit();
    } else return;
    e.preventDefault();
    e.stopPropagation();
  }

  private toggleLock() {
    const lock = this.hooks.locked();
    if (lock.objectId || lock.point) {
      this.hooks.lockObject(null);
      this.hooks.lockPoint(null);
      this.anchor = null;
      this.takeAngles();
      return;
    }
    if (this.hoveredId) return this.hooks.lockObject(this.hoveredId);
    const ahead = new Vector3();
    this.camera.getWorldDirection(ahead);
    this.hooks.lockPoint(triple(this.camera.position.clone().addScaledVector(ahead, this.focus)));
  }

  private mouseMove(e: MouseEvent) {
    if (document.pointerLockElement !== this.canvas) return;
    const rate = PILOT.lookRate * (this.hooks.sensitivity().rotate / 0.35);
    const lock = this.hooks.locked();
    if (lock.objectId || lock.point) {
      this.mouse.x += e.movementX;
      this.mouse.y += e.movementY;
      return;
    }
    this.yaw -= e.movementX * rate;
    this.pitch = Math.max(
      -PILOT.pitchLimit,
      Math.min(PILOT.pitchLimit, this.pitch - e.movementY * rate),
    );
  }

  private wheel(e: WheelEvent) {
    e.preventDefault();
    const k = this.hooks.sensitivity().zoom / 0.4;
    const delta = Math.max(-0.6 * k, Math.min(0.6 * k, e.deltaY * 0.006 * k));
    this.camera.fov = Math.max(10, Math.min(120, this.camera.fov + delta));
    this.camera.updateProjectionMatrix();
  }

  private axis(plus: string, minus: string) {
    return (this.keys.has(plus) ? 1 : 0) - (this.keys.has(minus) ? 1 : 0);
  }

  update(dtSeconds: number, now: number, scene: Object3D) {
    const step = Math.min(PILOT.maxStep, Math.max(0, dtSeconds));
    const forward = this.axis("KeyW", "KeyS");
    const strafe = this.axis("KeyD", "KeyA");
    const vertical = this.axis("KeyE", "KeyQ");
    const cam = this.camera;
    const lock = this.hooks.locked();
    let anchor: Vector3 | null = null;
    if (lock.objectId) {
      const node = scene.getObjectByName(`director-object-${lock.objectId}`);
      if (!node) this.hooks.lockObject(null);
      else {
        const offset = node.userData.directorFocusOffset as Vec3 | undefined;
        anchor = offset
          ? node.localToWorld(new Vector3(...offset))
          : node.getWorldPosition(new Vector3());
        if (lock.follow && this.anchor) cam.position.add(anchor.clone().sub(this.anchor));
      }
    } else if (lock.point) anchor = new Vector3(...lock.point);
    if (anchor) {
      const rate = PILOT.lookRate * (this.hooks.sensitivity().rotate / 0.35);
      const offset = cam.position.clone().sub(anchor);
      if (offset.length() < 0.1) offset.set(0, 0, 1);
      const s = new Spherical().setFromVector3(offset);
      s.theta -= strafe * PILOT.orbitTurn * step + this.mouse.x * rate;
      s.phi = Math.max(0.08, Math.min(Math.PI - 0.08, s.phi + this.mouse.y * rate));
      s.radius = Math.max(0.35, s.radius - forward * PILOT.speed * step);
      this.mouse.set(0, 0);
      cam.position.copy(anchor).add(new Vector3().setFromSpherical(s));
      cam.position.y += vertical * PILOT.speed * step;
      cam.lookAt(anchor);
      this.anchor = anchor.clone();
    } else {
      this.anchor = null;
      cam.quaternion.setFromEuler(new Euler(this.pitch, this.yaw, 0, "YXZ"));
      const dir = new Vector3();
      cam.getWorldDirection(dir);
      const right = new Vector3().crossVectors(dir, cam.up).normalize();
      cam.position.addScaledVector(dir, forward * PILOT.speed * step);
      cam.position.addScaledVector(right, strafe * PILOT.speed * step);
      cam.position.y += vertical * PILOT.speed * step;
      anchor = cam.position.clone().addScaledVector(dir, this.focus);
    }
    cam.updateMatrixWorld();
    if (now - this.lastPick >= PILOT.pickEveryMs) {
      this.lastPick = now;
      this.ray.setFromCamera(new Vector2(0, 0), cam);
      let id: string | null = null;
      for (const hit of this.ray.intersectObjects(this.pickables(), true)) {
        for (let n: Object3D | null = hit.object; n && !id; n = n.parent)
          id = (n.userData?.directorObjectId as string) ?? null;
        if (id) break;
      }
      if (id !== this.hoveredId) {
        this.hoveredId = id;
        this.hooks.hovered(id);
      }
    }
    this.snapshot = {
      fov: round(cam.fov, 3),
      position: triple(cam.position),
      target: triple(anchor),
    };
  }

  dispose() {
    for (const stop of this.stops.splice(0)) stop();
    this.keys.clear();
    if (document.pointerLockElement === this.canvas) {
      this.heldLock = false;
      document.exitPointerLock?.();
    }
  }
}

/** WASD, Space and Shift move the free director view and its orbit target together. */
export class DirectorFlight {
  private keys = new Set<string>();
  private forward = new Vector3(0, 0, -1);
  private stops: (() => void)[] = [];
  active = false;

  constructor() {
    const down = (e: KeyboardEvent) => {
      if (
        !this.active ||
        e.defaultPrevented ||
        e.ctrlKey ||
        e.metaKey ||
        e.altKey ||
        isTypingTarget(e.target)
      )
        return;
      if (["KeyW", "KeyA", "KeyS", "KeyD", "Space", "ShiftLeft", "ShiftRight"].includes(e.code))
        this.keys.add(e.code);
    };
    const up = (e: KeyboardEvent) => this.keys.delete(e.code);
    const blur = () => this.keys.clear();
    window.addEventListener("keydown", down);
    window.addEventListener("keyup", up);
    window.addEventListener("blur", blur);
    this.stops.push(() => {
      window.removeEventListener("keydown", down);
      window.removeEventListener("keyup", up);
      window.removeEventListener("blur", blur);
    });
  }

  setActive(active: boolean) {
    if (!active) this.keys.clear();
    this.active = active;
  }

  /** Moves camera and target; true when it moved. */
  update(dtSeconds: number, camera: PerspectiveCamera, target: Vector3): boolean {
    if (!this.active || this.keys.size === 0) return false;
    const f = (this.keys.has("KeyW") ? 1 : 0) - (this.keys.has("KeyS") ? 1 : 0);
    const s = (this.keys.has("KeyD") ? 1 : 0) - (this.keys.has("KeyA") ? 1 : 0);
    const v =
      (this.keys.has("Space") ? 1 : 0) -
      (this.keys.has("ShiftLeft") || this.keys.has("ShiftRight") ? 1 : 0);
    const dir = new Vector3();
    camera.getWorldDirection(dir);
    dir.y = 0;
    if (dir.length() >= 0.0001) this.forward.copy(dir.normalize());
    const up = new Vector3(0, 1, 0);
    const right = new Vector3().crossVectors(this.forward, up);
    const move = this.forward
      .clone()
      .multiplyScalar(f)
      .addScaledVector(right, s)
      .addScaledVector(up, v);
    if (move.length() > 1) move.normalize();
    move.multiplyScalar(6 * Math.min(dtSeconds, 0.05));
    camera.position.add(move);
    target.add(move);
    return true;
  }

  dispose() {
    for (const stop of this.stops.splice(0)) stop();
  }
}
