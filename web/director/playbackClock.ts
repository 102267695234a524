// The shared playback position: the renderers read it every frame without subscribing to the
// store, which follows it only at the screens' rate.
type Listener = (progress: number) => void;

let progress = 0;
const listeners = new Set<Listener>();

export const getPlaybackProgress = () => progress;

export function setPlaybackProgress(value: number): number {
  const next = Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : 0;
  if (next !== progress) {
    progress = next;
    for (const listener of [...listeners]) listener(next);
  }
  return progress;
}

export function subscribePlaybackProgress(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
