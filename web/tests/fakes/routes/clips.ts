// Video files served by the fake maker's server, as a provider's storage would: a real MP4 made
// by ffmpeg from a test pattern, made once per length and kept for the server's life.
import type { FakeRouteModule } from "../routeTypes";
import { makeClip } from "../videoClip";

export interface ClipFakeState {
  /** Length of every served clip, in seconds. */
  seconds: number;
  served: string[];
}

const made = new Map<number, Promise<Uint8Array>>();

export const clipRoutes: FakeRouteModule = {
  name: "clips",
  initialState: () => ({ seconds: 6, served: [] }),
  routes: [
    {
      method: "GET",
      path: /^\/files\/clips\/([\w-]+)\.mp4$/,
      handle: async ({ res, state }, match) => {
        const s = state as unknown as ClipFakeState;
        s.served.push(match?.[1] ?? "");
        if (!made.has(s.seconds)) made.set(s.seconds, makeClip(s.seconds));
        const bytes = await made.get(s.seconds)!;
        res.writeHead(200, { "Content-Type": "video/mp4", "Content-Length": bytes.byteLength });
        res.end(Buffer.from(bytes));
      },
    },
  ],
};
