export function App() {
  return <div className="kelbo-app" />;
}
