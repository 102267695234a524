import { Component, type ErrorInfo, type ReactNode } from "react";
import { logError } from "../logging/logStore";
import { SHELL_TEXTS } from "./shellTexts";
import { messageOf } from "../messageOf";

interface Props {
  title?: string;
  children?: ReactNode;
}

interface State {
  error: unknown;
}

export class ErrorBoundary extends Component<Props, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error ?? new Error(String(error)) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("[boundary] 渲染异常：", error, info.componentStack);
    logError("ui", error, { kind: "react.boundary", componentStack: info.componentStack ?? "" });
  }

  render(): ReactNode {
    const { error } = this.state;
    if (error === null) return this.props.children;
    const stack = error instanceof Error ? error.stack : undefined;
    return (
      <div className="ui-error-layer" role="alert">
        <div className="ui-error-card">
          <div className="ui-error-title">{this.props.title || SHELL_TEXTS.defaultErrorTitle}</div>
          <div className="ui-error-message">{messageOf(error, String(error ?? ""))}</div>
          {stack ? <pre className="ui-error-stack">{stack}</pre> : null}
          <div className="ui-error-actions">
            <button type="button" className="ui-btn" onClick={() => this.setState({ error: null })}>
              {SHELL_TEXTS.retry}
            </button>
            <button
              type="button"
              className="ui-btn ui-btn-primary"
              onClick={() => window.location.reload()}
            >
              {SHELL_TEXTS.reload}
            </button>
          </div>
        </div>
      </div>
    );
  }
}
