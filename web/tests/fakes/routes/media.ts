// GET /media/<name>: the small pictures and recordings the provider fakes answer with, so that a
// run's download finds a real file.
import type { FakeRouteModule } from "../routeTypes";
import { mediaBytes } from "../proxy/studioMedia";

export const mediaRoutes: FakeRouteModule = {
  name: "media",
  routes: [
    {
      method: "GET",
      path: /^\/media\/[\w.-]+$/,
      handle: ({ req, res, json }) => {
        const bytes = mediaBytes(`http://127.0.0.1${req.path}`);
        if (!bytes) return json(404, { code: 404, data: null, msg: "not found" });
        const type = req.path.endsWith(".wav") ? "audio/wav" : "image/png";
        res.writeHead(200, { "Content-Type": type, "Content-Length": String(bytes.length) });
        res.end(Buffer.from(bytes));
      },
    },
  ],
};
