// What the fake maker server hands its route modules, and what a route module is: the server
// and the modules under routes/ both speak these.
import type { IncomingMessage, ServerResponse } from "node:http";

export interface RecordedRequest {
  method: string;
  path: string;
  query: URLSearchParams;
  headers: IncomingMessage["headers"];
  body: string;
}

export interface FakeContext {
  req: RecordedRequest;
  res: ServerResponse;
  /** Shared, mutable switches and data of this server instance, by route module. */
  state: Record<string, unknown>;
  /** Every module's state, for routes that depend on another module's (the sign-in state). */
  states: Record<string, Record<string, unknown>>;
  json: (status: number, body: unknown) => void;
  ok: (data: unknown) => void;
  fail: (code: number, msg: string, status?: number) => void;
}

export interface FakeRoute {
  method: string;
  /** Exact path under the server root, or a pattern. */
  path: string | RegExp;
  handle: (ctx: FakeContext, match: RegExpMatchArray | null) => void | Promise<void>;
}

/** A route module: a name (for its state) and its routes. Register it in routes/index.ts. */
export interface FakeRouteModule {
  name: string;
  initialState?: () => Record<string, unknown>;
  routes: FakeRoute[];
}
