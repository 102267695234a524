// A video provider behind the proxy, described through a model's official API configuration:
// submit answers a task id, each poll answers "running" until the task's turn, then the clip's
// address. The clip's bytes are served by whoever the test hands the address to (the fake
// shell's download table on a desktop page).
import type { ModelDef, ParamDef } from "../../../ai/catalogue/types";
import { scriptedModule, type ScriptedModule } from "./scripted";

export const CLIP_BASE = "https://clips.example";

/** The model entry that reaches this fake through the provider id. */
export function shotVideoModel(
  id: string,
  provider: string,
  params: ParamDef[] = [],
): Partial<ModelDef> & { id: string } {
  return {
    id,
    provider,
    mediaType: "video",
    params,
    apiConfig: {
      submitPath: "/videos",
      mode: "async",
      async: {
        taskIdPath: "data.task_id",
        pollPath: "/videos/{id}",
        statusPath: "data.status",
        successValues: ["succeeded"],
        failValues: ["failed"],
        intervalMs: 0,
      },
      resultPath: "data.video_url",
    },
  };
}

export function videoProviderFake(
  options: { pollsBeforeDone?: number } = {},
): ScriptedModule & { clipUrl: (task: string) => string } {
  let n = 0;
  const polls = new Map<string, number>();
  const clipUrl = (task: string) => `${CLIP_BASE}/${task}.mp4`;
  const m = scriptedModule([
    {
      method: "POST",
      path: /^\/videos$/,
      replies: [() => ({ body: { data: { task_id: `vt${++n}` } } })],
    },
    {
      method: "GET",
      path: /^\/videos\/([\w-]+)$/,
      replies: [
        (_, match) => {
          const task = match[1];
          const seen = (polls.get(task) ?? 0) + 1;
          polls.set(task, seen);
          return seen <= (options.pollsBeforeDone ?? 0)
            ? { body: { data: { status: "running" } } }
            : { body: { data: { status: "succeeded", video_url: clipUrl(task) } } };
        },
      ],
    },
  ]);
  return Object.assign(m, { clipUrl });
}
