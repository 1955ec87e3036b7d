// A render failure anywhere below replaces the whole page with a way back ("Try again").
import { Component, type ErrorInfo, type ReactNode } from 'react';

interface State {
  error: Error | null;
}

export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: Error, info: ErrorInfo): void {
    console.error('[error-boundary]', error, info.componentStack);
  }

  render(): ReactNode {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div className="flex min-h-screen flex-col items-center justify-center gap-3 bg-app-bg p-6 text-center">
        <h1 className="text-xl font-bold text-app-text">Something went wrong</h1>
        <p className="text-app-text-secondary">{error.message}</p>
        <button
          type="button"
          className="rounded-lg bg-app-primary px-5 py-2 font-semibold text-white hover:bg-app-primary-dark"
          onClick={() => this.setState({ error: null })}
        >
          Try again
        </button>
      </div>
    );
  }
}
