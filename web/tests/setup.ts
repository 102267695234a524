import "@testing-library/jest-dom/vitest";
import { configure } from "@testing-library/react";
import { UNTIL } from "./waits";

// waitFor and the findBy queries wait 1 s by default, too little on a small, busy CI machine.
configure({ asyncUtilTimeout: UNTIL.timeout });
