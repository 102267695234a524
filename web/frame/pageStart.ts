// The page module's first steps, before any store is made: the phone's storage is taken over
// and the phone data channel is set up, so that the stores see them when they are created.
import "./logging/logStore";
import { migrateMobileTokens } from "./bootSteps";
import { setupRelayDataChannel } from "../canvas/relayDataChannel";

migrateMobileTokens();
setupRelayDataChannel();
