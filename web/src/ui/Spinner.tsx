export function Spinner({ size = 18, className = '' }: { size?: number; className?: string }) {
  return (
    <span
      role="progressbar"
      aria-label="Loading"
      className={'inline-block animate-spin rounded-full border-2 border-current border-t-transparent ' + className}
      style={{ width: size, height: size }}
    />
  );
}
