const HINT_ATTR = "data-kelbo-hint";

type HintListener = (text: string) => void;
const listeners = new Set<HintListener>();
let installed = false;

export function subscribeHint(listener: HintListener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function moveTitle(el: Element): void {
  const title = el.getAttribute("title");
  if (title === null) return;
  el.setAttribute(HINT_ATTR, title);
  el.removeAttribute("title");
}

function moveTitlesUnder(root: Element): void {
  moveTitle(root);
  root.querySelectorAll("[title]").forEach(moveTitle);
}

/** Phones have no hover: titles become tap hints. */
export function installMobileHints(): () => void {
  if (installed) return () => {};
  installed = true;
  moveTitlesUnder(document.documentElement);
  const observer = new MutationObserver((records) => {
    for (const r of records) {
      if (r.type === "attributes" && r.target instanceof Element) moveTitle(r.target);
      r.addedNodes.forEach((n) => {
        if (n instanceof Element) moveTitlesUnder(n);
      });
    }
  });
  observer.observe(document.documentElement, {
    subtree: true,
    childList: true,
    attributes: true,
    attributeFilter: ["title"],
  });
  const onDown = (e: Event) => {
    const el = e.target instanceof Element ? e.target.closest(`[${HINT_ATTR}]`) : null;
    if (!el || el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) return;
    const text = el.getAttribute(HINT_ATTR) ?? "";
    for (const listener of [...listeners]) {
      try {
        listener(text);
      } catch {
        // a throwing subscriber is skipped
      }
    }
  };
  document.addEventListener("pointerdown", onDown, true);
  return () => {
    observer.disconnect();
    document.removeEventListener("pointerdown", onDown, true);
    installed = false;
  };
}
