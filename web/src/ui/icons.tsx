// Inline icons that the stroke icon set does not offer in the form the screens need.
import type { SVGProps } from 'react';

type IconProps = Omit<SVGProps<SVGSVGElement>, 'width' | 'height'> & { size?: number };

// The stroke icons share the icon set's look: 24-unit box, current colour, round 2-unit strokes.
function Stroke({ size, children, ...rest }: IconProps & { size: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2}
      strokeLinecap="round" strokeLinejoin="round" aria-hidden="true" {...rest}>
      {children}
    </svg>
  );
}

export function MailIcon({ size = 48, ...rest }: IconProps) {
  return (
    <Stroke size={size} {...rest}>
      <rect x="2" y="4" width="20" height="16" rx="2" />
      <path d="m22 7-10 6L2 7" />
    </Stroke>
  );
}

export function BackArrowIcon({ size = 24, ...rest }: IconProps) {
  return (
    <Stroke size={size} {...rest}>
      <path d="M19 12H5" />
      <path d="m12 19-7-7 7-7" />
    </Stroke>
  );
}

export function CheckCircleIcon({ size = 20, ...rest }: IconProps) {
  return (
    <Stroke size={size} {...rest}>
      <path d="M21.8 10A10 10 0 1 1 17 3.3" />
      <path d="m9 11 3 3L22 4" />
    </Stroke>
  );
}

export function GoogleLogo({ size = 18, ...rest }: IconProps) {
  return (
    <svg width={size} height={size} viewBox="0 0 48 48" aria-hidden="true" {...rest}>
      <path fill="#4285F4" d="M45.1 24.5c0-1.6-.1-3.1-.4-4.5H24v8.5h11.8c-.5 2.7-2 5-4.4 6.6v5.5h7.1c4.2-3.8 6.6-9.5 6.6-16.1z" />
      <path fill="#34A853" d="M24 46c5.9 0 10.9-2 14.5-5.3l-7.1-5.5c-2 1.3-4.5 2.1-7.4 2.1-5.7 0-10.6-3.8-12.3-9H4.4v5.7C8 41.1 15.4 46 24 46z" />
      <path fill="#FBBC05" d="M11.7 28.3c-.4-1.3-.7-2.8-.7-4.3s.3-3 .7-4.3V14H4.4C2.9 17 2 20.4 2 24s.9 7 2.4 10l7.3-5.7z" />
      <path fill="#EA4335" d="M24 10.7c3.2 0 6.1 1.1 8.4 3.3l6.3-6.3C34.9 4.2 29.9 2 24 2 15.4 2 8 6.9 4.4 14l7.3 5.7c1.7-5.2 6.6-9 12.3-9z" />
    </svg>
  );
}

export function LanguageIcon({ size = 16, color = '#3064C5', ...rest }: IconProps) {
  return (
    <svg width={size} height={size} viewBox="0 0 16 16" fill={color} aria-hidden="true" {...rest}>
      <path d="M4.5 2h1.2l3 8H7.5l-.7-2H3.4l-.7 2H1.5l3-8zm-.7 5h2.6L5.1 3.4 3.8 7z" />
      <path d="M9 6h6v1h-1.1a7 7 0 0 1-1.7 3.6c.6.5 1.4.9 2.3 1.2l-.4 1a8 8 0 0 1-2.6-1.5A8 8 0 0 1 9 13.8l-.4-1a7 7 0 0 0 2.3-1.2A7 7 0 0 1 9.9 9h1.1c.2.6.6 1.2 1 1.8.7-.8 1.1-1.8 1.3-2.8H9V6zm2.5-1.5h1V6h-1V4.5z" />
    </svg>
  );
}

export function TranslateIcon({ size = 17, color = '#9CA3AF', ...rest }: IconProps) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill={color} aria-hidden="true" {...rest}>
      <path d="m12.9 15.1-2.5-2.5v-.1A17.6 17.6 0 0 0 14.1 6H17V4h-7V2H8v2H1v2h11.2A15.7 15.7 0 0 1 9 11.4 15.6 15.6 0 0 1 6.7 8h-2a17.5 17.5 0 0 0 3 4.5l-5.1 5 1.4 1.5L9 14l3.1 3.1.8-2zM18.5 10h-2L12 22h2l1.1-3h4.8l1.1 3h2l-4.5-12zm-2.6 7 1.6-4.3 1.6 4.3h-3.2z" />
    </svg>
  );
}

export function InfoIcon({ size = 16, ...rest }: IconProps) {
  return (
    <Stroke size={size} {...rest}>
      <circle cx="12" cy="12" r="10" />
      <path d="M12 16v-4" />
      <path d="M12 8h.01" />
    </Stroke>
  );
}

export function GoogleDriveLogo({ size = 20 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" aria-hidden="true">
      <path fill="#4285F4" d="M6.2 21.5 9.5 15.8H22l-3.3 5.7z" />
      <path fill="#34A853" d="M2 14.3 8.3 3.5l3.3 5.7-6.3 10.8z" />
      <path fill="#FBBC05" d="M8.9 2.5h6.6L22 14.3h-6.6z" />
    </svg>
  );
}
