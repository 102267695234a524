// A test page for the prompt editor in a real web view: the real store on the fake desktop shell
// holding one image node, the editor drawn for that node with the references, skill cards and
// marker format the test gives (a new `key` draws it afresh), and a button to move the focus to.
import { useSyncExternalStore } from "react";
import { createRoot } from "react-dom/client";
import { installFakeShell } from "../../support/fakeShell";
import { MemoryDisk } from "../../support/memoryDisk";
import type { Dialect } from "../../../ai/catalogue/dialects";
import type { SkillCard } from "../../../ai/catalogue/plugins/matching";
import type { PanelRef } from "../../../ai/run/promptEditor";

declare global {
  interface Window {
    __pe?: Record<string, unknown>;
  }
}

interface Slots {
  key: number;
  editor: boolean;
  refs: PanelRef[];
  skills: SkillCard[];
  dialect: Dialect | null;
}
let slots: Slots = { key: 0, editor: false, refs: [], skills: [], dialect: null };
const listeners = new Set<() => void>();
const setSlots = (next: Partial<Slots>) => {
  slots = { ...slots, ...next };
  for (const l of listeners) l();
};
const subscribe = (l: () => void) => (listeners.add(l), () => listeners.delete(l));

async function boot() {
  const disk = new MemoryDisk();
  const shell = installFakeShell({ disk });
  // The run mode is fixed when the page's modules load: after the fake bridge is in place.
  const { useAppStore } = await import("../../../canvas/model/appStore");
  const fixture = await import("../../support/canvasFixture");
  const { PromptEditor } = await import("../../../ai/run/promptEditor");

  const NODE = "n1";
  const nodeOf = (id: string) => fixture.nodeOf(id);

  /** A fresh canvas whose image node holds `prompt`; the editor is drawn anew for it. */
  const reset = (editor: Partial<Omit<Slots, "key" | "editor">> & { prompt?: string } = {}) => {
    const { prompt = "", ...rest } = editor;
    fixture.loadCanvas({ nodes: [fixture.node("image", NODE, { prompt })] });
    setSlots({ refs: [], skills: [], dialect: null, ...rest, editor: true, key: slots.key + 1 });
  };

  function Page() {
    const s = useSyncExternalStore(subscribe, () => slots);
    // The editor takes the stored prompt only when it is drawn; later it writes it.
    const prompt = useAppStore((st) => (st.activeProjectId ? nodeOf(NODE)?.prompt : "") ?? "");
    return (
      <>
        <div style={{ height: 120 }} />
        {s.editor ? (
          <div id="box" style={{ width: 420, margin: "0 40px", background: "#222" }}>
            <PromptEditor
              key={s.key}
              nodeId={NODE}
              prompt={prompt}
              refs={s.refs}
              skills={s.skills}
              skillNames={s.skills.map((c) => c.name)}
              dialect={s.dialect}
            />
          </div>
        ) : null}
        <button id="elsewhere" type="button" style={{ margin: 40 }}>
          别处
        </button>
      </>
    );
  }

  createRoot(document.getElementById("root")!).render(<Page />);
  window.__pe = {
    store: useAppStore,
    disk,
    shell,
    reset,
    setSlots,
    prompt: () => nodeOf(NODE)?.prompt ?? null,
    ready: true,
  };
}

void boot();
