// The studio's step configuration as the maker's server sends it (and local storage keeps it):
// the steps with their skill groups, models and fields.
export interface FlowSkill {
  id: number;
  name: string;
  description?: string;
  category?: string;
  default?: boolean;
  required?: boolean;
  [key: string]: unknown;
}
export interface FlowStep {
  key: string;
  skillGroups?: { code: string; label: string; selection: string; skills: FlowSkill[] }[];
  models?: { id: string; name: string; provider?: string; mediaType?: string; default?: boolean }[];
  fields?: { key: string; label: string; default?: string }[];
}
export interface StudioFlow {
  version?: string;
  steps: FlowStep[];
}
