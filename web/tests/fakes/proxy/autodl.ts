// AutoDL's hosted ComfyUI workflows behind the proxy. The token travels raw in Authorization;
// a submission answers a task id, the result poll walks a status sequence the test scripts.
import { scriptedModule, type Reply, type ScriptedModule } from "./scripted";

export const autoDlStatus = (status: string, results?: unknown[]): Reply => ({
  body: { code: "Success", data: { status, ...(results ? { results } : {}) } },
});

/** The answer the service gives when a workflow input is not filled. */
export const autoDlMissing = (field: string): Reply => ({
  status: 400,
  body: { code: "ParamError", msg: `缺少必填参数：${field}` },
});

export const autoDlWrongParams: Reply = {
  status: 400,
  body: { code: "RequestParameterIsWrong", msg: "存在未定义的参数" },
};

export function autoDlFake(): ScriptedModule & {
  submitWith: (...r: Reply[]) => void;
  statuses: (...r: Reply[]) => void;
} {
  let n = 0;
  const m = scriptedModule([
    {
      method: "GET",
      path: /^\/comfyui\/comfyui_workflow\/result\/([^/]+)$/,
      replies: [autoDlStatus("SUCCESS", ["https://autodl.example/out.mp4"])],
    },
    {
      method: "POST",
      path: /^\/comfyui\/comfyui_workflow\/([^/]+)$/,
      replies: [() => ({ body: { code: "Success", data: { task_id: `adl-${++n}` } } })],
    },
  ]);
  return Object.assign(m, {
    submitWith: (...r: Reply[]) => void (m.routes[1].replies = r),
    statuses: (...r: Reply[]) => void (m.routes[0].replies = r),
  });
}
