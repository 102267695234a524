// The storyboard page with 100 stored shots in one episode, against a plain list of the same
// texts on the same store. Both are drawn synchronously so that their times are the work of one
// render; the page's cards are counted behind their memo wrapper, the plain rows by themselves.
import { createElement, type ReactElement } from "../../web/node_modules/react";
import { flushSync } from "../../web/node_modules/react-dom";
import { createRoot } from "../../web/node_modules/react-dom/client";
import { useAppStore } from "../../web/canvas/model/appStore";
import { newEpisode } from "../../web/studio/model/studioMakers";
import { newShot } from "../../web/studio/model/shotRepair";
import type { Shot, Studio } from "../../web/studio/model/studioTypes";
import { shotNumber } from "../../web/studio/model/studioText";
import { ShotCard, type ShotCardProps } from "../../web/studio/storyboard/ShotCard";
import { StoryboardPage } from "../../web/studio/storyboard/StoryboardPage";
import { useStudioStore } from "../../web/studio/studioStore";

const SHOTS = 100;
const cardRenders = new Map<string, number>();
const memo = ShotCard as unknown as { type: (p: ShotCardProps) => unknown };
const realCard = memo.type;
memo.type = function CountedCard(p: ShotCardProps) {
  const id = p.row.shot?.id ?? "";
  cardRenders.set(id, (cardRenders.get(id) ?? 0) + 1);
  return realCard(p);
};

let plainRenders = 0;
const studioOf = (s: ReturnType<typeof useAppStore.getState>) =>
  s.projects.find((p) => p.id === s.activeProjectId)?.studio as Studio | undefined;

function PlainRow({ shot }: { shot: Shot }) {
  plainRenders += 1;
  return createElement(
    "div",
    { className: "plain-row" },
    createElement("b", null, shotNumber(shot.index)),
    createElement("span", null, `${shot.duration}s`),
    createElement("p", null, shot.description),
    createElement("div", null, shot.cast.join("、")),
    createElement("div", null, shot.utterances.map((u) => u.text).join("；")),
  );
}
function PlainList() {
  const shots = useAppStore((s) => studioOf(s)?.shots ?? []);
  return createElement(
    "div",
    null,
    shots.map((shot) => createElement(PlainRow, { key: shot.id, shot })),
  );
}

export async function seed(parent: string) {
  const s = useAppStore.getState();
  await s.bootstrapFromDisk();
  await s.createProject("分镜页基准", parent);
  const episode = { ...newEpisode(1, "雨夜"), script: "【场景1】雨夜，灯塔下。\n林夏：你来了。", status: "done" as const };
  const shots = Array.from({ length: SHOTS }, (_, i) =>
    newShot({
      episodeId: episode.id,
      index: i + 1,
      sceneName: "灯塔",
      description: `第 ${i + 1} 镜：林夏站在灯塔下，雨水顺着伞沿落下，远处的海面翻涌。`,
      cast: ["林夏", "阿青"],
      utterances: [{ kind: "line", speakerId: null, speaker: "林夏", text: "你来了。" }],
      fields: { camera: "缓推", mood: "压抑" },
      duration: 6,
    }),
  );
  useAppStore.getState().updateStudio(() => ({
    episodes: [episode],
    shots,
    assets: {
      characters: [],
      scenes: [{ id: "sc1", name: "灯塔", description: "", refMedia: null, chainGroupId: null, status: "draft", error: null, variants: [], angles: [] }],
      props: [],
      voices: [],
    } as Studio["assets"],
  }));
  useStudioStore.setState({ currentEpisodeId: episode.id });
  return episode.id;
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function time(fn: () => void) {
  const t0 = performance.now();
  fn();
  return performance.now() - t0;
}

/** First renders and one-card edits of a view, over fresh roots. */
function measureView(view: () => ReactElement, rounds: number, counted: () => number) {
  const first: number[] = [];
  const edit: number[] = [];
  const renders: number[] = [];
  for (let r = 0; r < rounds; r++) {
    const host = document.createElement("div");
    document.body.appendChild(host);
    const root = createRoot(host);
    first.push(time(() => flushSync(() => root.render(view()))));
    const at = (r * 37) % SHOTS;
    const before = counted();
    edit.push(
      time(() =>
        flushSync(() =>
          useAppStore.getState().updateStudio((st) => ({
            shots: st.shots.map((x, i) => (i === at ? { ...x, duration: x.duration === 6 ? 8 : 6 } : x)),
          })),
        ),
      ),
    );
    renders.push(counted() - before);
    root.unmount();
    host.remove();
  }
  return { firstMs: median(first), editMs: median(edit), rendersPerEdit: Math.max(...renders) };
}

export function measure(episodeId: string, rounds: number) {
  const total = () => [...cardRenders.values()].reduce((a, b) => a + b, 0);
  const page = measureView(() => createElement(StoryboardPage, { episodeId }), rounds, total);
  const plain = measureView(() => createElement(PlainList), rounds, () => plainRenders);
  const drawn = (() => {
    const host = document.createElement("div");
    const root = createRoot(host);
    flushSync(() => root.render(createElement(StoryboardPage, { episodeId })));
    const n = host.querySelectorAll("[data-shot]").length;
    root.unmount();
    return n;
  })();
  return { page, plain, drawn };
}
