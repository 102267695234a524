import type { FakeRouteModule } from "../fakeServer";
import { configRoutes } from "./config";

// Every route module of the fake maker's server, in matching order.
export const ROUTE_MODULES: FakeRouteModule[] = [configRoutes];
