// Stands in for a screen that this build does not have yet: it says so and shows nothing else.
export function Placeholder({ title }: { title: string }) {
  return (
    <section data-testid="placeholder" className="flex h-full flex-col items-center justify-center gap-2 text-center">
      <h1 className="text-xl font-bold text-app-text">{title}</h1>
      <p className="text-app-text-secondary">This screen is not available in this build yet.</p>
    </section>
  );
}
