// The frame's phone settings and reconnect reach the data service through the canvas's link.
export {
  REMOTE_PROJECT_DIR_KEY,
  getRemoteProjectDir,
  resetDataServicesForTests,
  setRemoteProjectDir,
  startDataService,
  startDataTunnel,
  stopDataService,
  stopDataTunnel,
} from "../../canvas/dataLink";
