// Moved to the storage layer; kept so that existing importers keep working.
export * from "./storage/modeFlags";
