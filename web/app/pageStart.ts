// The page module's first steps. The account store's starting state is read before the phone's
// storage is taken over; the phone data channel is set up next, before the other stores are
// made, so that they see it when they are created.
import "../frame/logging/logStore";
import "../frame/account/accountStart";
import { migrateMobileTokens } from "./bootSteps";
import { setupRelayDataChannel } from "../canvas/storage/relayDataChannel";

migrateMobileTokens();
setupRelayDataChannel();
