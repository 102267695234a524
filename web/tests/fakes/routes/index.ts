import type { FakeRouteModule } from "../routeTypes";
import { configRoutes } from "./config";
import { accountRoutes } from "./account";
import { updateRoutes } from "./update";
import { pairingRoutes } from "./pairing";
import { workflowRoutes } from "./workflows";
import { proxyRoutes } from "./proxy";
import { pluginRoutes } from "./plugins";
import { studioRoutes } from "./studio";
import { mediaRoutes } from "./media";
import { clipRoutes } from "./clips";

// Every route module of the fake maker's server, in matching order.
export const ROUTE_MODULES: FakeRouteModule[] = [
  configRoutes,
  accountRoutes,
  updateRoutes,
  pairingRoutes,
  workflowRoutes,
  proxyRoutes,
  pluginRoutes,
  studioRoutes,
  mediaRoutes,
  clipRoutes,
];
