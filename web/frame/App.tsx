export function App() {
  return (
    <div className="kelbo-app">
      <header className="kelbo-titlebar">Kelbo</header>
      <main className="kelbo-main" />
    </div>
  );
}
