// A test page for the prompt editor in a real web view: the real store on the fake desktop shell
// holding one image node, the editor drawn for that node with the references, skill cards and
// marker format the test gives (a new `key` draws it afresh), and a button to move the focus to.
// In panel mode the node's whole generation panel is drawn instead, for a Seedream model whose
// runs go through the maker's proxy that the test serves, with two image nodes upstream.
import { useSyncExternalStore } from "react";
import { createRoot } from "react-dom/client";
import { installFakeShell } from "../../support/fakeShell";
import { MemoryDisk } from "../../support/memoryDisk";
import type { Dialect } from "../../../ai/catalogue/dialects";
import type { SkillCard } from "../../../ai/catalogue/plugins/matching";
import type { PanelRef } from "../../../ai/run/promptEditor";

declare global {
  interface Window {
    __pe?: PromptEditorHandle;
  }
}

/** What the page hands its test on `window.__pe`. */
export type PromptEditorHandle = Awaited<ReturnType<typeof boot>>;

interface Slots {
  key: number;
  editor: boolean;
  panel: boolean;
  /** How far down the page the editor sits. */
  top: number;
  refs: PanelRef[];
  skills: SkillCard[];
  dialect: Dialect | null;
}
let slots: Slots = {
  key: 0,
  editor: false,
  panel: false,
  top: 120,
  refs: [],
  skills: [],
  dialect: null,
};
const listeners = new Set<() => void>();
const setSlots = (next: Partial<Slots>) => {
  slots = { ...slots, ...next };
  for (const l of listeners) l();
};
const subscribe = (l: () => void) => (listeners.add(l), () => listeners.delete(l));

async function boot() {
  const disk = new MemoryDisk();
  const shell = installFakeShell({ disk });
  // The picture the image fake answers with, as the shell's download would bring it: the run
  // stores it in the project like any result.
  const picture = await fetch("/out.png")
    .then((r) => (r.ok ? r.arrayBuffer() : null))
    .catch(() => null);
  if (picture)
    shell.downloads.set(new URL("/out.png", location.href).href, new Uint8Array(picture));
  // The run mode is fixed when the page's modules load: after the fake bridge is in place.
  const { useAppStore } = await import("../../../canvas/model/appStore");
  // The seams the page's boot fills (app/seams.ts), as the page has them.
  (await import("../../support/bootSeams")).fillPageSeams();
  const fixture = await import("../../support/canvasFixture");
  const { PromptEditor } = await import("../../../ai/run/promptEditor");
  const { GenerationPanel } = await import("../../../ai/run/panel");
  const { installGeneration } = await import("../../support/generationSeams");
  const { applyBundle, DEFAULT_BUNDLE } = await import("../../../ai/catalogue/configLoader");
  const { writeProviderRecord } = await import("../../../ai/catalogue/providerKeys");
  const { usePluginStore } = await import("../../../ai/pluginStore");
  installGeneration();
  const previews: unknown[] = [];

  const NODE = "n1";
  const nodeOf = (id: string) => fixture.nodeOf(id);

  /** A fresh canvas whose image node holds `prompt`; the editor is drawn anew for it. */
  const reset = (editor: Partial<Omit<Slots, "key" | "editor">> & { prompt?: string } = {}) => {
    const { prompt = "", ...rest } = editor;
    fixture.loadCanvas({ nodes: [fixture.node("image", NODE, { prompt })] });
    setSlots({
      refs: [],
      skills: [],
      dialect: null,
      top: 120,
      ...rest,
      editor: true,
      panel: false,
      key: slots.key + 1,
    });
  };

  const PROJECT_DIR = "/home/user/Kelbo/面板";
  /**
   * The panel of an image node on a Seedream model that takes three reference images, fed by
   * the image nodes "甲" and "乙" (in that edge order) whose outputs are the given pictures; its
   * prompt names both by "@", which the model writes as "图{n}". `skills` are the skill cards
   * installed on this device.
   */
  const resetPanel = (arg: {
    model: string;
    key: string;
    first: string;
    second: string;
    skills?: string[];
  }) => {
    const installed = Object.fromEntries(
      (arg.skills ?? []).map((name, i) => [
        `k${i}`,
        { pluginId: `k${i}`, name, capabilities: ["knowledge"], appliesTo: [] },
      ]),
    );
    usePluginStore.setState({ installed } as never);
    applyBundle({
      ...DEFAULT_BUNDLE,
      registry: {
        ...DEFAULT_BUNDLE.registry,
        models: [
          {
            id: arg.model,
            name: arg.model,
            provider: "volc",
            mediaType: "image",
            params: [{ key: "ref_image", type: "image", maxCount: 3 }],
            refMark: { image: "图{n}" },
          } as never,
        ],
      },
    });
    writeProviderRecord("volc", { apiKey: arg.key });
    const ids = fixture.loadCanvas({
      nodes: [
        fixture.node("image", "甲", { output: [arg.first] }),
        fixture.node("image", "乙", { output: [arg.second] }),
        fixture.node("image", NODE, { prompt: "把@1放在@2旁边", params: { model: arg.model } }),
      ],
      edges: [fixture.link("甲", NODE), fixture.link("乙", NODE)],
    });
    disk.mkdirp(PROJECT_DIR);
    useAppStore.setState({ projectDirs: { [ids.projectId]: PROJECT_DIR } });
    previews.length = 0;
    setSlots({ editor: false, panel: true, top: 120, key: slots.key + 1 });
  };

  function Panel() {
    const node = useAppStore((st) => (st.activeProjectId ? nodeOf(NODE) : undefined));
    if (!node) return null;
    return (
      <div id="panel" style={{ width: 560, margin: "0 40px" }}>
        <GenerationPanel
          node={node}
          expanded={false}
          onToggleExpand={() => undefined}
          onPreview={(t) => void previews.push(t)}
        />
      </div>
    );
  }

  function Page() {
    const s = useSyncExternalStore(subscribe, () => slots);
    // The editor takes the stored prompt only when it is drawn; later it writes it.
    const prompt = useAppStore((st) => (st.activeProjectId ? nodeOf(NODE)?.prompt : "") ?? "");
    return (
      <>
        <div style={{ height: s.top }} />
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
        {s.panel ? <Panel key={s.key} /> : null}
        <button id="elsewhere" type="button" style={{ margin: 40 }}>
          别处
        </button>
      </>
    );
  }

  createRoot(document.getElementById("root")!).render(<Page />);
  const handle = {
    store: useAppStore,
    disk,
    shell,
    reset,
    resetPanel,
    previews,
    setSlots,
    prompt: () => nodeOf(NODE)?.prompt ?? null,
    ready: true,
  };
  window.__pe = handle;
  return handle;
}

void boot();
