// React Flow alone (see bareFlow.tsx).
import { mountBare } from "./bareFlow";

mountBare(false);
