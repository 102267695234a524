import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { placeTooltip } from "./tooltipPlacement";

const SHOW_DELAY_MS = 120;

interface Bubble {
  text: string;
  visible: boolean;
  measured: boolean;
  top: number;
  left: number;
}

const HIDDEN: Bubble = { text: "", visible: false, measured: false, top: 0, left: 0 };

// Native tooltips are replaced by one bubble; the titled element's text is held aside while
// it is current so that the native tooltip stays away.
export function TooltipLayer() {
  const [bubble, setBubble] = useState<Bubble>(HIDDEN);
  const current = useRef<{ el: Element; text: string } | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const bubbleRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    // A titled element that leaves the page (a button that closes its dialog or switches the
    // screen) sends no pointerout: its bubble goes with it.
    const gone = new MutationObserver(() => {
      if (current.current && !current.current.el.isConnected) restore();
    });
    const restore = () => {
      gone.disconnect();
      if (timer.current) clearTimeout(timer.current);
      timer.current = null;
      const c = current.current;
      if (c && !c.el.hasAttribute("title")) c.el.setAttribute("title", c.text);
      current.current = null;
      setBubble(HIDDEN);
    };
    const onOver = (e: Event) => {
      let node = e.target instanceof Element ? e.target : null;
      // The nearest element with a title attribute (an empty one counts) or the current one.
      while (node && node !== current.current?.el && !node.hasAttribute("title")) {
        node = node.parentElement;
      }
      if (!node || node === current.current?.el) return;
      restore();
      const text = node.getAttribute("title") ?? "";
      if (!text) return;
      node.removeAttribute("title");
      current.current = { el: node, text };
      gone.observe(document.body, { childList: true, subtree: true });
      timer.current = setTimeout(() => {
        timer.current = null;
        setBubble({ text, visible: false, measured: false, top: 0, left: 0 });
      }, SHOW_DELAY_MS);
    };
    const onOut = (e: Event) => {
      const c = current.current;
      if (!c) return;
      const to = (e as PointerEvent).relatedTarget;
      if (to instanceof Node && c.el.contains(to)) return;
      restore();
    };
    // A press acts on the element: its hint has done its work.
    const onDown = () => {
      if (current.current) restore();
    };
    document.addEventListener("pointerover", onOver, true);
    document.addEventListener("pointerout", onOut, true);
    document.addEventListener("pointerdown", onDown, true);
    document.addEventListener("scroll", restore, true);
    window.addEventListener("resize", restore);
    return () => {
      document.removeEventListener("pointerover", onOver, true);
      document.removeEventListener("pointerout", onOut, true);
      document.removeEventListener("pointerdown", onDown, true);
      document.removeEventListener("scroll", restore, true);
      window.removeEventListener("resize", restore);
      restore();
    };
  }, []);

  useLayoutEffect(() => {
    if (!bubble.text || bubble.measured || !bubbleRef.current || !current.current) return;
    const r = bubbleRef.current.getBoundingClientRect();
    const el = current.current.el.getBoundingClientRect();
    const pos = placeTooltip(el, r.width, r.height, {
      width: window.innerWidth,
      height: window.innerHeight,
    });
    setBubble((b) => ({ ...b, ...pos, measured: true, visible: true }));
  }, [bubble]);

  if (!bubble.text) return null;
  return (
    <div
      ref={bubbleRef}
      className={`ui-tooltip${bubble.visible ? " visible" : ""}`}
      style={{ top: bubble.top, left: bubble.left }}
    >
      {bubble.text}
    </div>
  );
}
