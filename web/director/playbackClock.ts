// The shared playback position: the renderers read it every frame without subscribing to the
// store, which follows it only at the screens' rate.
let progress = 0;

export const getPlaybackProgress = () => progress;

export function setPlaybackProgress(value: number): number {
  const next = Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : 0;
  progress = next;
  return progress;
}
