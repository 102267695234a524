// One node card's failure stays on that card: a node whose stored values the card cannot draw
// shows as broken, and the canvas and the other cards go on.
import { Component, type ErrorInfo, type ReactNode } from "react";
import { logError } from "../../frame/logging/logStore";
import { NODE_TEXTS } from "./nodeTexts";

interface Props {
  nodeId: string;
  /** The node record drawn; a new record (an edit, a reload) gets another try. */
  record: unknown;
  title: unknown;
  children?: ReactNode;
}

interface State {
  record: unknown;
  failed: boolean;
}

export class CardBoundary extends Component<Props, State> {
  state: State = { record: this.props.record, failed: false };

  static getDerivedStateFromProps(props: Props, state: State): Partial<State> | null {
    return props.record === state.record ? null : { record: props.record, failed: false };
  }

  static getDerivedStateFromError(): Partial<State> {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("[canvas] 节点卡片渲染失败", this.props.nodeId, error);
    logError("canvas.card", error, {
      nodeId: this.props.nodeId,
      componentStack: info.componentStack ?? "",
    });
  }

  render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    const title = typeof this.props.title === "string" ? this.props.title : "";
    return (
      <div className="node-card-broken" role="alert" title={NODE_TEXTS.cardBrokenHint}>
        <div className="node-card-broken-title">{NODE_TEXTS.cardBroken}</div>
        {title ? <div className="node-card-broken-name">{title}</div> : null}
      </div>
    );
  }
}
