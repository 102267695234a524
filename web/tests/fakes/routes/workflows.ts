import type { FakeRouteModule } from "../routeTypes";

export interface WorkflowFakeState {
  /** By model id: the answer's `data`, or an HTTP status to fail with. */
  workflows: Record<string, { hash?: string; api: unknown } | number>;
  /** By "<tool workflow id>/<provider id>". */
  toolWorkflows: Record<string, Record<string, unknown> | number>;
}

export const initialWorkflowState = (): WorkflowFakeState => ({ workflows: {}, toolWorkflows: {} });

/** GET /api/v1/config/workflow/<model id> and /api/v1/config/tool-workflow/<id>/<provider id>. */
export const workflowRoutes: FakeRouteModule = {
  name: "workflows",
  initialState: () => initialWorkflowState() as unknown as Record<string, unknown>,
  routes: [
    {
      method: "GET",
      path: /^\/api\/v1\/config\/workflow\/([^/]+)$/,
      handle: ({ state, ok, fail }, m) => {
        const answer = (state as unknown as WorkflowFakeState).workflows[decodeURIComponent(m![1])];
        if (answer === undefined) return fail(404, "工作流不存在", 404);
        if (typeof answer === "number") return fail(answer, "工作流服务异常", answer);
        return ok(answer);
      },
    },
    {
      method: "GET",
      path: /^\/api\/v1\/config\/tool-workflow\/([^/]+)\/([^/]+)$/,
      handle: ({ state, ok, fail }, m) => {
        const key = `${decodeURIComponent(m![1])}/${decodeURIComponent(m![2])}`;
        const answer = (state as unknown as WorkflowFakeState).toolWorkflows[key];
        if (answer === undefined) return fail(404, "工具工作流不存在", 404);
        if (typeof answer === "number") return fail(answer, "工作流服务异常", answer);
        return ok(answer);
      },
    },
  ],
};
