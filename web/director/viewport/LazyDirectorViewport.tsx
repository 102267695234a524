// The desk's stage: the viewport and three.js arrive when the desk first opens, so the editor
// and its start-up stay free of them. Until then, and if the download fails, the place says so.
import { Component, lazy, Suspense, type ReactNode } from "react";
import { STAGE_TEXTS as T } from "./texts";
import { messageOf } from "../../frame/messageOf";

const load = () =>
  lazy(() => import("./DirectorViewport").then((m) => ({ default: m.DirectorViewport })));
let Viewport = load();

function Notice({ children }: { children: ReactNode }) {
  return (
    <div className="director-viewport-notice" role="status">
      {children}
    </div>
  );
}

class LoadBoundary extends Component<{ children: ReactNode }, { error: string | null }> {
  state = { error: null as string | null };

  static getDerivedStateFromError(error: unknown) {
    return { error: messageOf(error, String(error)) };
  }

  componentDidCatch() {
    // a failed download stays failed in its lazy wrapper: the next opening tries again
    Viewport = load();
  }

  render() {
    if (this.state.error === null) return this.props.children;
    return <Notice>{T.loadFailed(this.state.error)}</Notice>;
  }
}

export function LazyDirectorViewport() {
  return (
    <LoadBoundary>
      <Suspense fallback={<Notice>{T.loading}</Notice>}>
        <Viewport />
      </Suspense>
    </LoadBoundary>
  );
}
