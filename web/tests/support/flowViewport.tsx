// React Flow's stores for a test that renders inside a `ReactFlowProvider` without a flow: put
// `<FlowStores />` in the provider, then move the viewport as a pan and a zoom do.
import { act } from "@testing-library/react";
import { useReactFlowStoreApi } from "@xyflow/react";

let stores: ReturnType<typeof useReactFlowStoreApi> | null = null;

export function FlowStores() {
  stores = useReactFlowStoreApi();
  return null;
}

/** Two pan steps and a zoom step; the last leaves the viewport at x 80, y 30, zoom 1.5. */
export function panAndZoom() {
  for (const transform of [
    [40, 10, 1],
    [80, 30, 1],
    [80, 30, 1.5],
  ] as [number, number, number][])
    act(() => stores!.viewportStore.setState({ transform }));
}
/** React Flow's pane set up, as it is just after the flow's first commit (its zoom in place). */
export function paneReady() {
  const panZoom = { update: () => {}, destroy: () => {} };
  act(() =>
    stores!.optionsStore.setState({
      panZoom: panZoom as unknown as ReturnType<
        NonNullable<typeof stores>["optionsStore"]["getState"]
      >["panZoom"],
    }),
  );
}
