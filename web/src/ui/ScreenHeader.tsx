// The header bar of secondary screens: a back button and the screen's title.
import { ArrowLeft } from 'react-feather';
import { useNavigate } from 'react-router';

export interface ScreenHeaderProps {
  title: string;
  size?: 22 | 28;
  onBack?: () => void;
}

export function ScreenHeader({ title, size = 22, onBack }: ScreenHeaderProps) {
  const navigate = useNavigate();
  return (
    <header className="flex items-center gap-2 border-b border-app-border bg-app-card p-4">
      <button
        type="button"
        aria-label="Back"
        className="-ml-2 flex h-9 w-9 items-center justify-center rounded-lg text-app-text hover:bg-app-hover"
        onClick={() => (onBack ? onBack() : navigate(-1))}
      >
        <ArrowLeft size={24} />
      </button>
      <h1 className="font-bold text-app-text" style={{ fontSize: size === 28 ? 28 : 22 }}>
        {title}
      </h1>
    </header>
  );
}
