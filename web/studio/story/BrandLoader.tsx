// The studio's branded loader: the wordmark is plain styled text.
import { WIZARD_TEXTS } from "./storyTexts";

export function BrandLoader({ steps, tip }: { steps: string[]; tip: string }) {
  return (
    <div className="kelbo-loading" role="status">
      <div className="kelbo-wordmark">{WIZARD_TEXTS.wordmark}</div>
      <div className="kelbo-bar">
        <span />
      </div>
      <ol className="kelbo-steps">
        {steps.map((s) => (
          <li key={s}>{s}</li>
        ))}
      </ol>
      <div className="kelbo-tip">{tip}</div>
    </div>
  );
}
