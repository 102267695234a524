// What the toolbar's seam holds: the dialog and three.js arrive with the first opening, so the
// editor starts without them. Until they are there the dialog's frame shows that it is loading.
import { Component, lazy, Suspense, type ReactNode } from "react";
import type { MultiAngleDialogProps } from "../../canvas/nodes/MultiAngleSeam";
import { Modal } from "../../frame/shells/Modal";
import { MULTI_ANGLE_TEXTS as T } from "./texts";
import { LAYERS } from "../../frame/shells/layers";
import { messageOf } from "../../frame/messageOf";

const load = () =>
  lazy(() => import("./MultiAngleDialog").then((m) => ({ default: m.MultiAngleDialog })));
let Dialog = load();

function Frame({ onClose, children }: { onClose: () => void; children: ReactNode }) {
  return (
    <Modal onClose={onClose} width={900} zIndex={LAYERS.toolDialog} title={T.title}>
      <div className="ma-loading" role="status">
        {children}
      </div>
    </Modal>
  );
}

class LoadBoundary extends Component<
  { onClose: () => void; children: ReactNode },
  { error: string | null }
> {
  state = { error: null as string | null };

  static getDerivedStateFromError(error: unknown) {
    return { error: messageOf(error, String(error)) };
  }

  componentDidCatch() {
    // A failed download stays failed in its lazy wrapper: the next opening tries again.
    Dialog = load();
  }

  render() {
    if (this.state.error === null) return this.props.children;
    return <Frame onClose={this.props.onClose}>{T.loadFailed(this.state.error)}</Frame>;
  }
}

export function LazyMultiAngleDialog(props: MultiAngleDialogProps) {
  return (
    <LoadBoundary onClose={props.onClose}>
      <Suspense fallback={<Frame onClose={props.onClose}>{T.loading}</Frame>}>
        <Dialog {...props} />
      </Suspense>
    </LoadBoundary>
  );
}
