// React Flow alone over its own dots background in the view's colours (see bareFlow.tsx).
import { mountBare } from "./bareFlow";

mountBare(true);
