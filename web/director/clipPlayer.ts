// Shows one animation clip on one model at an exact timeline time. The mixer is only ever set
// to a time, never advanced by elapsed time, so the same position always shows the same frame.
import type { AnimationAction, AnimationClip, AnimationMixer, Object3D } from "three";
import type { RestPose } from "./characterCheck";

export function restoreRestPose(rest: RestPose): void {
  for (const [node, r] of rest) {
    node.position.copy(r.position);
    node.quaternion.copy(r.quaternion);
    node.scale.copy(r.scale);
  }
}

/** The clip of an imported action: the one of its recorded name, else the file's first. */
export const pickImportedClip = (clips: readonly AnimationClip[], name: string) =>
  clips.find((c) => c.name === name) ?? clips[0] ?? null;

/** A GLB character's own clip for a native name, copied so the parse's clip stays untouched. */
export const pickNativeClip = (clips: readonly AnimationClip[], name: string) =>
  clips.find((c) => c.name.toLowerCase() === name.toLowerCase())?.clone() ?? null;

export class ClipPlayer {
  private mixer: AnimationMixer | null = null;
  private action: AnimationAction | null = null;
  private clip: AnimationClip | null = null;
  private shown: number | null = null;

  private constructor(
    private readonly three: typeof import("three"),
    private readonly scene: Object3D,
    private readonly rest: RestPose,
  ) {}

  /** three.js loads with the first character that plays a clip. */
  static async create(scene: Object3D, rest: RestPose): Promise<ClipPlayer> {
    return new ClipPlayer(await import("three"), scene, rest);
  }

  /** A new clip (or none): every earlier action goes, and the model returns to its rest. */
  setClip(clip: AnimationClip | null): void {
    if (clip === this.clip) return;
    this.clear();
    this.clip = clip;
    if (!clip) return;
    this.mixer = new this.three.AnimationMixer(this.scene);
    this.action = this.mixer.clipAction(clip);
    this.action.reset();
    this.action.setLoop(this.three.LoopRepeat, Infinity);
    this.action.play();
  }

  /** Shows the clip at the timeline time; a time already shown costs nothing. */
  show(seconds: number): void {
    const length = this.clip?.duration ?? 0;
    if (!this.mixer || !(length > 0) || !Number.isFinite(seconds)) return;
    const tau = ((seconds % length) + length) % length;
    if (this.shown !== null && Math.abs(tau - this.shown) <= 1e-7) return;
    this.shown = tau;
    restoreRestPose(this.rest);
    this.mixer.setTime(tau);
    this.scene.updateMatrixWorld(true);
  }

  dispose(): void {
    this.clear();
    this.clip = null;
  }

  private clear(): void {
    if (this.mixer) {
      this.mixer.stopAllAction();
      if (this.clip) this.mixer.uncacheClip(this.clip);
      this.mixer.uncacheRoot(this.scene);
    }
    this.mixer = null;
    this.action = null;
    this.shown = null;
    restoreRestPose(this.rest);
  }
}
