import { useEffect, useState } from "react";
import { createPortal } from "react-dom";
import "./phoneHint.css";
import { subscribeHint } from "./mobileHints";

const HINT_SHOW_MS = 2000;

/**
 * The phone's tap hint: the last tapped element's hint text, for 2000 ms at the lower left.
 * It sits in the document body beside the dialogs, so that it stays above them (the turned
 * root element is a stacking context of its own).
 */
export function PhoneHintBubble() {
  const [text, setText] = useState<string | null>(null);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const unsubscribe = subscribeHint((hint) => {
      if (!hint) return;
      setText(hint);
      clearTimeout(timer);
      timer = setTimeout(() => setText(null), HINT_SHOW_MS);
    });
    return () => {
      unsubscribe();
      clearTimeout(timer);
    };
  }, []);
  if (!text) return null;
  return createPortal(
    <div className="phone-hint-layer mw-turned-layer">
      <div className="phone-hint-bubble" role="status">
        {text}
      </div>
    </div>,
    document.body,
  );
}
